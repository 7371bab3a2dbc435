#pragma once

#include "engine/image/DownloadOutcome.h"
#include "platform/WebRequest.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

/** Downloads the driver disk image on the calling thread.

    The image is written beside its final name as its bytes arrive, and replaces an earlier image only
    when it arrived whole and is a disk image. Redirects are followed only while they stay on https. A
    download that cannot connect, or receives nothing for the silence limit, ends. cancel() (from any
    thread), or the stop check returning true, ends it at once. Each download is written to the install
    log with its outcome. */
class Download
{
public:
    struct Progress
    {
        juce::int64 received = 0;
        juce::int64 total = -1; // -1 while unknown
    };

    /** The address a redirect's Location header names, resolved against the address that answered with
        it (absolute, from the root of its host, protocol-relative, or relative to its folder). */
    static juce::URL resolveLocation(const juce::URL& base, juce::String location);

    /** Called on the downloading thread, or on the thread that watches it. */
    using ProgressCallback = std::function<void(const Progress&)>;

    /** Asked every few milliseconds while the download runs; true ends it as cancelled. */
    using StopCheck = std::function<bool()>;

    explicit Download(DownloadLimits limits = {}, ProgressCallback progress = {}, StopCheck shouldStop = {});
    ~Download();

    /** Downloads the platform's download address into target. */
    DownloadOutcome saveTo(const juce::File& target);

    /** The address a download fetches: the system's own (getPlatform().getDownloadAddress()) where it
        serves the image itself, else the vendor's (InstallerImage::getDefaultDownloadAddress). */
    static juce::URL getAddress();

    /** Ends a download in progress; callable from any thread. */
    void cancel();

    /** Redirects followed at most. */
    static constexpr int maxRedirects = 5;

    /** The name of a partial download: hidden, beside the image. */
    static juce::File partialFileFor(const juce::File& image);

    /** Removes partial downloads that an earlier run left behind in folder (it was ended mid-download). */
    static void removePartialDownloads(const juce::File& folder);

private:
    class Watchdog;

    DownloadOutcome download(const juce::URL& address, const juce::File& target);
    DownloadOutcome save(WebRequest& request, const juce::File& target, DownloadOutcome outcome);
    /** Writes the request's bytes into partial as they arrive; false (with the outcome saying why, a
        file that cannot be written named with its folder) when they did not all arrive or could not all be
        written. */
    bool receive(WebRequest& request, const juce::File& partial, const juce::File& folder,
                 DownloadOutcome& outcome);
    std::unique_ptr<WebRequest> open(juce::URL address, DownloadOutcome& outcome);
    std::unique_ptr<WebRequest> connect(std::unique_ptr<WebRequest> request, DownloadOutcome& outcome);
    void setRequest(WebRequest* request);
    bool stopped() const;
    DownloadOutcome::Kind whyStopped() const;
    void report(juce::int64 received, juce::int64 total);
    void noteActivity();
    void cancelStream();

    const DownloadLimits limits;
    const ProgressCallback progress;
    const StopCheck shouldStop;
    juce::CriticalSection requestLock;
    WebRequest* currentRequest = nullptr;
    std::atomic<juce::uint32> lastActivity{0};
    std::atomic<juce::int64> bytesReceived{0}, bytesExpected{-1};
    std::atomic<bool> stalled{false}, cancelled{false};
    std::unique_ptr<Watchdog> watchdog;
};
