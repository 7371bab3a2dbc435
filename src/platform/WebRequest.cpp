#include "platform/WebRequest.h"

#include "platform/Network.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
class JuceWebRequest final : public WebRequest
{
public:
    JuceWebRequest(const juce::URL& address, int connectTimeoutMs) : stream(address, false)
    {
        stream.withNumRedirectsToFollow(0)
            .withConnectionTimeout(connectTimeoutMs)
            .withExtraHeaders("Accept-Encoding: identity");
    }

    // A stream that reached no server still "connects", with no status: that is no answer.
    bool connect() override
    {
        return !cancelled && stream.connect(nullptr) && !cancelled && stream.getStatusCode() > 0;
    }
    int getStatusCode() override { return stream.getStatusCode(); }
    juce::String getResponseHeader(const juce::String& name) override
    {
        return stream.getResponseHeaders()[name];
    }
    juce::int64 getTotalLength() override { return stream.getTotalLength(); }

    int readSome(void* buffer, int size) override
    {
        if (cancelled)
            return -1;

        auto started = juce::Time::getMillisecondCounter();
        auto got = stream.read(buffer, juce::jmin(size, chunk));
        auto took = juce::Time::getMillisecondCounter() - started;

        if (cancelled || stream.isError())
            return -1;

        // A read that filled quickly asks for more next time; one that took long, for less.
        if (got == chunk && took < 20)
            chunk = juce::jmin(chunk * 2, maxChunk);
        else if (took > 500)
            chunk = juce::jmax(chunk / 2, minChunk);

        return juce::jmax(0, got);
    }

    void cancel() override
    {
        cancelled = true;
        stream.cancel();
    }

private:
    // JUCE 7.0.5's macOS read waits until the whole request has arrived: a read of at most 64 KiB lasts
    // under the 30-second silence limit down to about 2 KB/s, so a live slow link is never cut.
    static constexpr int minChunk = 256, maxChunk = 64 * 1024;

    juce::WebInputStream stream;
    std::atomic<bool> cancelled{false};
    int chunk = minChunk;
};
} // namespace

std::unique_ptr<WebRequest> makeJuceWebRequest(const juce::URL& address, int connectTimeoutMs)
{
    return std::make_unique<JuceWebRequest>(address, connectTimeoutMs);
}

namespace
{
/** The inert network's request: it never reaches a server, and says so. */
class UnreachedRequest final : public WebRequest
{
public:
    bool connect() override { return false; }
    int getStatusCode() override { return 0; }
    juce::String getResponseHeader(const juce::String&) override { return {}; }
    juce::int64 getTotalLength() override { return -1; }
    int readSome(void*, int) override { return -1; }
    void cancel() override {}
    juce::String describeError() override { return "this system has no network"; }
};
} // namespace

std::unique_ptr<WebRequest> Network::openWebRequest(const juce::URL&, int)
{
    return std::make_unique<UnreachedRequest>();
}
