// Test binaries are linked with --wrap=curl_easy_init: every curl handle JUCE makes trusts the test
// certificate authority, and only in these binaries. The system's trust store is not touched.

#include <curl/curl.h>

extern "C" CURL* __real_curl_easy_init();

extern "C" CURL* __wrap_curl_easy_init()
{
    auto* handle = __real_curl_easy_init();

    if (handle != nullptr)
        curl_easy_setopt(handle, CURLOPT_CAINFO, VANTREL_TEST_CERTS_DIR "/ca.pem");

    return handle;
}
