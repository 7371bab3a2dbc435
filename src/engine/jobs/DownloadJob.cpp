#include "engine/jobs/DownloadJob.h"

#include "engine/Guidance.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String ImageOutcome::headline() const
{
    switch (kind)
    {
    case Kind::opened:
    case Kind::cancelled:
        return {};
    case Kind::downloadFailed:
        return download.headline();
    case Kind::notADiskImage:
        return Guidance::forImageCheck(image, imageCheck);
    case Kind::notMounted:
        return Guidance::mountFailed();
    }

    return {};
}

juce::String ImageOutcome::details() const
{
    return kind == Kind::downloadFailed ? download.cause() : juce::String();
}

DownloadJob::DownloadJob(Callback callback, ProgressCallback progressToReport, Limits limitsToUse,
                         DownloadTask taskToDo, Delivery delivery)
    : BackgroundJob("downloadJob", std::move(callback), delivery), progress(std::move(progressToReport)),
      limits(limitsToUse), task(std::move(taskToDo)),
      download(limitsToUse, [this](const Download::Progress& p)
               { report(Progress::Phase::receiving, p.received, p.total); })
{
    addListener(this);
}

DownloadJob::~DownloadJob()
{
    // Stopping cancels a download that waits for the server (exitSignalSent), then waits for run().
    stopThread(-1);
    removeListener(this);
}

void DownloadJob::exitSignalSent()
{
    download.cancel();
}

void DownloadJob::report(Progress::Phase phase, juce::int64 received, juce::int64 total)
{
    if (progress != nullptr)
        progress({phase, received, total});
}

void DownloadJob::run()
{
    ImageOutcome outcome;

    if (task.chosenImage != juce::File())
    {
        // The user's own copy is opened where it is, once it has proved to be a disk image.
        outcome.image = task.chosenImage;

        outcome.imageCheck = InstallerImage::checkDiskImage(task.chosenImage);

        if (!outcome.imageCheck.isDiskImage())
        {
            outcome.kind = ImageOutcome::Kind::notADiskImage;
            return post(outcome);
        }

        return post(openAndWait(outcome));
    }

    auto folder = getPlatform().getTemporaryFolder();
    outcome.image = folder.getChildFile(InstallerImage::imageName);
    Download::removePartialDownloads(folder);
    outcome.download = download.saveTo(outcome.image);

    if (!outcome.download.succeeded())
    {
        outcome.kind = outcome.download.kind == DownloadOutcome::Kind::cancelled
                           ? ImageOutcome::Kind::cancelled
                           : ImageOutcome::Kind::downloadFailed;
        return post(outcome);
    }

    post(openAndWait(outcome));
}

ImageOutcome DownloadJob::openAndWait(ImageOutcome outcome)
{
    auto& system = getPlatform();

    // Opening hands the image to the system's disk-image service, which verifies it (seconds for a
    // large image) and may ask the user to accept a licence before the volume appears.
    report(Progress::Phase::opening);

    if (outcome.image.exists())
        system.openDocument(outcome.image);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax(0, limits.mount);

    // Its own volume, as the system lists the image's mount points: a volume of the same name that
    // someone else mounted is not it.
    auto mounted = [&] { return findInstallerVolume(outcome.image) != juce::File(); };

    while (!threadShouldExit() && (juce::int32)(deadline - juce::Time::getMillisecondCounter()) > 0)
    {
        if (mounted())
            break;

        wait(100);
    }

    if (mounted())
        outcome.kind = ImageOutcome::Kind::opened;
    else
        outcome.kind = threadShouldExit() ? ImageOutcome::Kind::cancelled : ImageOutcome::Kind::notMounted;

    return outcome;
}
