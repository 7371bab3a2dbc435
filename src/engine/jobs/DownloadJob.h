#pragma once

#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "engine/jobs/BackgroundJob.h"

/** How getting the installer's disk image opened ended: downloaded (or chosen) and mounted, or why not. */
struct ImageOutcome
{
    enum class Kind
    {
        opened,         // the image is there and its volume is mounted
        downloadFailed, // the download did not bring the image (download says why)
        notADiskImage,  // the file the user chose is no disk image, or cannot be read (imageCheck)
        notMounted,     // the image was opened, and no volume appeared in time
        cancelled
    };

    Kind kind = Kind::opened;
    DownloadOutcome download; // when the image was downloaded
    juce::File image;
    InstallerImage::ImageCheck imageCheck; // for the file the user chose

    bool succeeded() const { return kind == Kind::opened; }

    /** What the user is told first; empty on success or when cancelled. */
    juce::String headline() const;

    /** More for people, under the headline: the download's cause; may be empty. */
    juce::String details() const;
};

/** What a download job does besides downloading. */
struct DownloadTask
{
    /** When set, nothing is downloaded: this file, which the user chose, must be a disk image, and is
        opened in its place. */
    juce::File chosenImage;
};

/** Gets the driver disk image for the wizard on a thread of its own: downloads it into the temporary
    folder (Download), or takes the file the user chose, has the system open (mount) it and waits for the
    installer volume; reports an ImageOutcome. Deleting the job stops a download or the wait for the
    volume at once, and waits only for that. */
class DownloadJob : public BackgroundJob<ImageOutcome>, private juce::Thread::Listener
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

private:
    void exitSignalSent() override;
    void report(Progress::Phase phase, juce::int64 received = 0, juce::int64 total = -1);
    ImageOutcome openAndWait(ImageOutcome outcome);

    const ProgressCallback progress;
    const Limits limits;
    const DownloadTask task;
    Download download;
};
