#pragma once

#include "BackgroundJob.h"
#include "WebRequest.h"

#include <atomic>

/** How long a download waits for each thing, in milliseconds. */
struct DownloadLimits
{
    int connect = 30000; // to connect to the server
    int silence = 30000; // without receiving anything, at any point
    int mount = 120000;  // for the volume to appear once the image was opened
};

/** What a download job does besides downloading. */
struct DownloadTask
{
    /** When set, nothing is downloaded: this file, which the user chose, must be a disk image, and is
        opened in its place. */
    juce::File chosenImage;

    /** When false, the job ends once the image is saved (the command line mounts it itself). */
    bool openImage = true;
};

/** Downloads the driver disk image into the temporary folder, has the system open (mount) it and waits
    for the installer volume; reports an empty text on success, else a message for the user.

    The image is written beside its final name as its bytes arrive; it replaces an earlier image only
    when it arrived whole and is a disk image. Redirects are followed only while they stay on https.
    A download that cannot connect, or receives nothing for a while, ends as failed. Deleting the job
    stops a download or the wait for the volume at once, and waits only for that. */
class DownloadJob : public BackgroundJob<juce::String>, private juce::Thread::Listener
{
public:
    /** Where the job is, for the page to show (until the first bytes arrive, it is connecting). */
    struct Progress
    {
        enum class Phase
        {
            receiving, // received bytes of total (-1 when unknown)
            opening    // the image is handed to the system; waiting for its volume
        };

        Phase phase = Phase::receiving;
        juce::int64 received = 0;
        juce::int64 total = -1;
    };

    /** Called on the job's thread. */
    using ProgressCallback = std::function<void(const Progress&)>;

    using Limits = DownloadLimits;

    DownloadJob(Callback callback, ProgressCallback progress = {}, Limits limits = Limits(),
                DownloadTask task = {}, Delivery delivery = Delivery::messageThread);
    ~DownloadJob() override;

    void run() override;

    void ok() { post({}); }
    void fail(const juce::String& message) { post(message); }

    /** Redirects followed at most. */
    static constexpr int maxRedirects = 5;

    /** The name of a partial download in folder: hidden, beside the image. */
    static juce::File partialFileFor(const juce::File& image);

    /** Removes partial downloads that an earlier run left behind in folder (it was ended mid-download). */
    static void removePartialDownloads(const juce::File& folder);

private:
    enum class Outcome
    {
        saved,
        downloadFailed,
        saveFailed
    };

    class Watchdog;

    Outcome download(const juce::File& target);
    Outcome save(WebRequest& request, const juce::File& target);
    std::unique_ptr<WebRequest> open(juce::URL address);
    std::unique_ptr<WebRequest> connect(std::unique_ptr<WebRequest> request);
    void setRequest(WebRequest* request);
    bool stopped() const;
    void report(Progress::Phase phase, juce::int64 received = 0, juce::int64 total = -1);
    void noteActivity();
    void cancelStream();
    void exitSignalSent() override;

    void openAndWait(const juce::File& image);

    const ProgressCallback progress;
    const Limits limits;
    const DownloadTask task;
    juce::CriticalSection requestLock;
    WebRequest* currentRequest = nullptr;
    std::atomic<juce::uint32> lastActivity{0};
    std::atomic<juce::int64> bytesReceived{0}, bytesExpected{-1};
    std::atomic<bool> stalled{false};
    std::unique_ptr<Watchdog> watchdog;
};
