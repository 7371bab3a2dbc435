#include "engine/image/Download.h"

#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

// How a download reaches its bytes: a local file read as a request is, or an https address whose redirects
// are followed here, one by one, each checked to stay on https.

namespace
{
bool isHttps(const juce::URL& address)
{
    return address.getScheme().equalsIgnoreCase("https");
}

/** A local file (a file: address), read as a request is. */
class FileRequest final : public WebRequest
{
public:
    explicit FileRequest(std::unique_ptr<juce::InputStream> fileStream) : stream(std::move(fileStream)) {}

    bool connect() override { return stream != nullptr && !cancelled; }
    int getStatusCode() override { return 200; }
    juce::String getResponseHeader(const juce::String&) override { return {}; }
    juce::int64 getTotalLength() override { return stream->getTotalLength(); }

    int readSome(void* buffer, int size) override
    {
        if (cancelled)
            return -1;

        return juce::jmax(0, stream->read(buffer, juce::jmin(size, 64 * 1024)));
    }

    void cancel() override { cancelled = true; }

private:
    std::unique_ptr<juce::InputStream> stream;
    std::atomic<bool> cancelled{false};
};
} // namespace

std::unique_ptr<WebRequest> Download::connect(std::unique_ptr<WebRequest> request, DownloadOutcome& outcome)
{
    setRequest(request.get());

    if (!stopped() && request->connect() && !stopped())
        return request;

    outcome.kind = stopped() ? whyStopped() : DownloadOutcome::Kind::couldNotConnect;
    outcome.reason = request->describeError();
    setRequest(nullptr);
    return nullptr;
}

std::unique_ptr<WebRequest> Download::open(juce::URL address, DownloadOutcome& outcome)
{
    if (address.isLocalFile())
    {
        auto file = getPlatform().openDownloadFile(address.getLocalFile());

        if (file == nullptr)
        {
            outcome.kind = DownloadOutcome::Kind::couldNotConnect;
            outcome.reason = "cannot read " + address.getLocalFile().getFullPathName();
            return nullptr;
        }

        return connect(std::make_unique<FileRequest>(std::move(file)), outcome);
    }

    // Redirects are followed here, not by the network layer, so that each one can be checked: the image
    // comes over https or not at all.
    for (int redirects = 0;; ++redirects)
    {
        outcome.address = address.toString(false);

        if (!isHttps(address))
        {
            outcome.kind = DownloadOutcome::Kind::redirectRefused;
            outcome.reason = redirects == 0 ? "The download address is not https: " + outcome.address
                                            : "The server sent the download on to an address that is not "
                                              "https, which is refused: " +
                                                  outcome.address;
            return nullptr;
        }

        auto request = connect(getPlatform().openWebRequest(address, limits.connect), outcome);

        if (request == nullptr)
            return nullptr;

        auto status = request->getStatusCode();

        if (status >= 200 && status <= 299)
            return request;

        auto location = request->getResponseHeader("Location");
        setRequest(nullptr);

        // Anything but a redirect is an error page, not the image.
        if (status < 300 || status > 399 || location.isEmpty())
        {
            outcome.kind = DownloadOutcome::Kind::httpStatus;
            outcome.httpStatus = status;
            return nullptr;
        }

        if (redirects >= maxRedirects)
        {
            outcome.kind = DownloadOutcome::Kind::redirectRefused;
            outcome.reason = "The server sent the download on more than " + juce::String(maxRedirects) +
                             " times, which is refused";
            return nullptr;
        }

        address = Download::resolveLocation(address, location);
        noteActivity();
    }
}

juce::URL Download::resolveLocation(const juce::URL& base, juce::String location)
{
    location = location.trim();

    if (location.containsChar(':') && !location.startsWithChar('/') &&
        location.upToFirstOccurrenceOf(":", false, false)
            .containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return juce::URL(location); // absolute, with its own scheme

    auto text = base.toString(false);
    auto scheme = base.getScheme();
    auto afterScheme = text.fromFirstOccurrenceOf("://", false, false);
    auto origin = scheme + "://" + afterScheme.upToFirstOccurrenceOf("/", false, false);

    if (location.startsWith("//"))
        return juce::URL(scheme + ":" + location);

    if (location.startsWithChar('/'))
        return juce::URL(origin + location);

    // Relative to the folder of the answering address.
    auto path = afterScheme.fromFirstOccurrenceOf("/", true, false).upToFirstOccurrenceOf("?", false, false);
    return juce::URL(origin + path.upToLastOccurrenceOf("/", true, false) + location);
}
