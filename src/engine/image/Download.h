#pragma once

#include "platform/WebRequest.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

/** How long a download waits for each thing, in milliseconds. */
struct DownloadLimits
{
    int connect = 30000; // to connect to the server
    int silence = 30000; // without receiving anything, at any point
    int mount = 120000;  // for the volume to appear once the image was opened
};

/** How a download ended, and why. */
struct DownloadOutcome
{
    enum class Kind
    {
        saved,           // the image arrived whole and is in place
        notDiskImage,    // what arrived whole is not a disk image (an error or sign-in page)
        couldNotConnect, // no answer: reason says what the network layer said, when it said anything
        httpStatus,      // the server answered with an error status (httpStatus)
        stalled,         // nothing arrived for the silence limit
        brokenOff,       // the transfer ended before the whole image had arrived
        redirectRefused, // a redirect left https, or there were too many
        couldNotSave,    // the image could not be written (reason: the system's words)
        cancelled        // stopped by the caller
    };

    Kind kind = Kind::saved;
    int httpStatus = 0;
    juce::String reason;
    juce::String address; // the address that answered last
    juce::int64 received = 0, total = -1;
    int silenceLimitMs = 0;

    bool succeeded() const { return kind == Kind::saved; }

    /** What the user is told first: "Unable to download driver." or "Failed saving driver."; empty when
        the image was saved or the download was cancelled. */
    juce::String headline() const;

    /** Why, in a sentence for people: "The server answered 404 (Not Found)." and so on. */
    juce::String cause() const;

    /** The headline and the cause, for a message box, the command line and the log. */
    juce::String describe() const;
};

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

    /** Called on the downloading thread, or on the thread that watches it. */
    using ProgressCallback = std::function<void(const Progress&)>;

    /** Asked every few milliseconds while the download runs; true ends it as cancelled. */
    using StopCheck = std::function<bool()>;

    explicit Download(DownloadLimits limits = {}, ProgressCallback progress = {}, StopCheck shouldStop = {});
    ~Download();

    /** Downloads the platform's download address into target. */
    DownloadOutcome saveTo(const juce::File& target);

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
