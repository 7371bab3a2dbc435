/*
 * Performs one HTTPS GET with libcurl's multi interface, without a thread of its own: curl works
 * only while connect() or readSome() calls step(). From there curl calls receiveHeader and
 * receiveBody, which leave the status, the headers and the body bytes in the object's fields.
 * connect() must succeed before the body is read, and body bytes that arrive along with the
 * headers wait in a buffer for the first read. Only cancel() is meant to come from another thread,
 * so its flag is atomic.
 */
#include "platform/linux/CurlWebRequest.h"

#include "platform/ToolRun.h"

#include <atomic>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
class CurlWebRequest final : public WebRequest
{
public:
    CurlWebRequest(const juce::URL& url, int connectTimeoutMs)
        : address(url.toString(true).toStdString()), connectTimeout(connectTimeoutMs)
    {
        // Global initialisation happens once per process; call_once makes requests constructed at
        // the same time on other threads wait until it is done.
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

        easy = curl_easy_init();
        multi = curl_multi_init();
    }

    ~CurlWebRequest() override
    {
        // The order matters: the easy handle leaves the multi handle before either is cleaned up,
        // and the header list goes last because curl keeps a pointer to it instead of a copy.
        if (multi != nullptr && easy != nullptr && added)
            curl_multi_remove_handle(multi, easy);

        if (easy != nullptr)
            curl_easy_cleanup(easy);

        if (multi != nullptr)
            curl_multi_cleanup(multi);

        curl_slist_free_all(requestHeaders);
    }

    bool connect() override
    {
        if (easy == nullptr || multi == nullptr || cancelled)
            return false;

        requestHeaders = curl_slist_append(requestHeaders, "Accept-Encoding: identity");

        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, (long)connectTimeout);
        // Keeps curl from using signals for its timeouts, which would affect the whole
        // multithreaded process.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT,
                         JUCE_APPLICATION_NAME_STRING "/" JUCE_APPLICATION_VERSION_STRING);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlWebRequest::receiveBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlWebRequest::receiveHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            return false;

        added = true;

        // A short answer can be finished in the same step that completes its headers; that still
        // counts as connected, and readSome() then serves the body from the buffer.
        while (!headersDone && !finished && !cancelled)
            step();

        return headersDone && !cancelled && statusCode > 0;
    }

    int getStatusCode() override { return statusCode; }

    juce::String getResponseHeader(const juce::String& name) override { return responseHeaders[name]; }

    juce::int64 getTotalLength() override
    {
        curl_off_t length = -1;

        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            return -1;

        return (juce::int64)length;
    }

    int readSome(void* destination, int size) override
    {
        for (;;)
        {
            if (cancelled)
                return -1;

            // Buffered bytes go out before finished is looked at, so what arrived ahead of a
            // failure is still delivered and only a later read returns -1.
            if (readFrom < received.size())
            {
                auto taken = juce::jmin((size_t)size, received.size() - readFrom);
                std::memcpy(destination, received.data() + readFrom, taken);
                readFrom += taken;
                return (int)taken;
            }

            // All read: the buffer starts again from its front (nothing is moved).
            received.clear();
            readFrom = 0;

            if (finished)
                return result == CURLE_OK ? 0 : -1;

            // What curl receives now goes straight to the caller, as far as it fits; the rest waits in the
            // buffer for the next read.
            direct = static_cast<char*>(destination);
            directSize = (size_t)size;
            directFilled = 0;
            step();
            // The caller's buffer is valid only during this call, so no later callback may find
            // the pointer.
            direct = nullptr;

            if (directFilled > 0)
                return (int)directFilled;
        }
    }

    juce::String describeError() override
    {
        auto text = errorText[0] != 0    ? juce::String::fromUTF8(errorText).trim()
                    : result != CURLE_OK ? juce::String::fromUTF8(curl_easy_strerror(result))
                                         : juce::String();

        // The system's own word for a failed connection ("Connection refused"), which curl keeps apart.
        long systemError = 0;

        if (text.isNotEmpty() && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK &&
            systemError != 0)
            text << " (" << std::strerror((int)systemError) << ")";

        return text;
    }

    void cancel() override
    {
        // The flag is set before the wakeup, so the woken loop sees it. curl_multi_wakeup may be
        // called from another thread, and a wakeup sent before the poll begins makes that poll
        // return at once.
        cancelled = true;

        if (multi != nullptr)
            curl_multi_wakeup(multi);
    }

private:
    /** Lets curl work, waiting at most a second for the network (or a cancel). */
    void step()
    {
        int running = 0;

        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            finished = true;
            // The transfer itself reported no result here, so an error code is put in its place;
            // otherwise readSome() would take the end for a complete body.
            result = CURLE_FAILED_INIT;
            return;
        }

        int left = 0;

        while (auto* message = curl_multi_info_read(multi, &left))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            {
                finished = true;
                result = message->data.result;
            }
        }

        // Nothing new yet: wait for the network, a cancel, or a second.
        if (!finished && received.size() == readFrom && directFilled == 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    static size_t receiveBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlWebRequest*>(user);

        // Taking fewer bytes than offered makes curl abort the transfer with a write error.
        if (self->cancelled)
            return 0;

        auto length = size * count;
        // With a read of 1000 bytes and a piece of 1500, 1000 go to the caller and 500 into the
        // buffer. One step can bring several pieces, so the room left shrinks by what is already
        // filled.
        auto direct =
            self->direct != nullptr ? juce::jmin(length, self->directSize - self->directFilled) : (size_t)0;

        if (direct > 0)
        {
            std::memcpy(self->direct + self->directFilled, data, direct);
            self->directFilled += direct;
        }

        self->received.insert(self->received.end(), data + direct, data + length);
        return length;
    }

    static size_t receiveHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlWebRequest*>(user);
        auto line = textFromBytes(data, size * count).trimEnd();

        if (line.startsWith("HTTP/"))
        {
            // A new answer (after an interim one): its own headers only.
            self->responseHeaders.clear();
            // "HTTP/1.1 200 OK" leaves "200 OK" after the first space, which is read as 200.
            self->statusCode = line.fromFirstOccurrenceOf(" ", false, false).getIntValue();
        }
        else if (line.isEmpty())
        {
            // An empty line ends a header block. After an interim answer such as 100 the wait goes
            // on, since the final answer's block is still to come.
            self->headersDone = self->statusCode >= 200;
        }
        else if (line.containsChar(':'))
        {
            // Split at the first colon only, so a value keeps its own: "X: a:b" gives "X" and
            // "a:b".
            self->responseHeaders.set(line.upToFirstOccurrenceOf(":", false, false).trim(),
                                      line.fromFirstOccurrenceOf(":", false, false).trim());
        }

        return size * count;
    }

    const std::string address;
    const int connectTimeout;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* requestHeaders = nullptr;
    bool added = false;

    juce::StringPairArray responseHeaders; // names without regard to case
    int statusCode = 0;
    bool headersDone = false;

    // Body bytes that did not fit a read; those before readFrom have already been handed out.
    std::vector<char> received;
    size_t readFrom = 0;
    char* direct = nullptr; // the caller's buffer, during a read
    size_t directSize = 0, directFilled = 0;
    bool finished = false;
    // Meaningful only once finished is set.
    CURLcode result = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};
    std::atomic<bool> cancelled{false};
};
} // namespace

std::unique_ptr<WebRequest> makeCurlWebRequest(const juce::URL& address, int connectTimeoutMs)
{
    return std::make_unique<CurlWebRequest>(address, connectTimeoutMs);
}
