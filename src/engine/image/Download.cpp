#include "engine/image/Download.h"

#include "engine/base/InstallLog.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

class Download::Watchdog : public juce::Thread
{
public:
    explicit Watchdog(Download& toWatch) : juce::Thread("downloadWatchdog"), download(toWatch) {}
    ~Watchdog() override { stopThread(-1); }

    void run() override
    {
        juce::int64 reported = 0;

        for (int tick = 0; !threadShouldExit() && !download.stopped(); ++tick)
        {
            wait(50);
            auto idle = juce::Time::getMillisecondCounter() - download.lastActivity.load();

            if (idle > (juce::uint32)juce::jmax(0, download.limits.silence))
                download.stalled = true;

            if (download.shouldStop != nullptr && download.shouldStop())
                download.cancelled = true;

            if (download.stopped())
                download.cancelStream();

            auto received = download.bytesReceived.load();

            if (tick % 2 == 1 && received != reported)
            {
                download.report(received, download.bytesExpected.load());
                reported = received;
            }
        }
    }

private:
    Download& download;
};

Download::Download(DownloadLimits limitsToUse, ProgressCallback progressToReport, StopCheck stopCheck)
    : limits(limitsToUse), progress(std::move(progressToReport)), shouldStop(std::move(stopCheck)),
      watchdog(std::make_unique<Watchdog>(*this))
{
}

Download::~Download()
{
    watchdog = nullptr;
}

void Download::cancel()
{
    cancelled = true;
    cancelStream();
}

void Download::noteActivity()
{
    lastActivity = juce::Time::getMillisecondCounter();
}

void Download::report(juce::int64 received, juce::int64 total)
{
    if (progress != nullptr)
        progress({received, total});
}

juce::File Download::partialFileFor(const juce::File& image)
{
    return image.getSiblingFile("." + image.getFileName() + ".partial");
}

void Download::removePartialDownloads(const juce::File& folder)
{
    auto pattern = partialFileFor(folder.getChildFile(InstallerImage::imageName)).getFileName() + "*";

    for (auto& file : folder.findChildFiles(juce::File::findFiles, false, pattern))
        file.deleteFile();
}

void Download::setRequest(WebRequest* request)
{
    const juce::ScopedLock lock(requestLock);
    currentRequest = request;
}

void Download::cancelStream()
{
    const juce::ScopedLock lock(requestLock);

    if (currentRequest != nullptr)
        currentRequest->cancel();
}

bool Download::stopped() const
{
    return cancelled || stalled;
}

DownloadOutcome::Kind Download::whyStopped() const
{
    return cancelled ? DownloadOutcome::Kind::cancelled : DownloadOutcome::Kind::stalled;
}

juce::URL Download::getAddress()
{
    auto address = getPlatform().getDownloadAddress();
    return address.isEmpty() ? InstallerImage::getDefaultDownloadAddress() : address;
}

DownloadOutcome Download::saveTo(const juce::File& target)
{
    auto address = getAddress();
    auto outcome = download(address, target);

    // Each download leaves its line in the install log, so that a failure's cause can be found later.
    InstallLog log(InstallLog::getDefaultFile(), "download");
    log.note("Downloading " + address.toString(false) + " into " + target.getFullPathName());

    if (outcome.address != address.toString(false))
        log.note("Answered by " + outcome.address);

    log.result(outcome.describe());
    return outcome;
}

DownloadOutcome Download::download(const juce::URL& address, const juce::File& target)
{
    stalled = false;
    noteActivity();
    bytesReceived = 0;
    bytesExpected = -1;
    watchdog->startThread();

    DownloadOutcome outcome;
    outcome.silenceLimitMs = limits.silence;
    outcome.address = address.toString(false);

    if (auto request = open(address, outcome))
        outcome = save(*request, target, outcome);

    setRequest(nullptr);
    watchdog->stopThread(-1);

    // Whatever failed once the download was stopped failed because it was stopped.
    if (!outcome.succeeded() && stopped())
        outcome.kind = whyStopped();

    outcome.received = juce::jmax(outcome.received, bytesReceived.load());
    return outcome;
}

namespace
{
/** The outcome of a download whose file cannot be written: why, and in which folder. */
DownloadOutcome couldNotSave(DownloadOutcome& outcome, const juce::String& reason, const juce::File& folder)
{
    outcome.kind = DownloadOutcome::Kind::couldNotSave;
    outcome.reason = reason + " (in " + folder.getFullPathName() + ")";
    return outcome;
}

/** A write that the system cuts short (a disk that has just filled up) gives no reason; the rest is
    written again, and the system then says why it cannot be. */
bool writeAll(juce::FileOutputStream& out, const char* data, size_t size)
{
    while (size > 0)
    {
        auto before = out.getPosition();

        if (out.write(data, size))
            return true;

        auto written = out.getPosition() - before;

        if (written <= 0 || out.getStatus().failed())
            return false;

        data += written;
        size -= (size_t)written;
    }

    return true;
}

juce::String writeProblem(juce::FileOutputStream& out, const juce::File& folder)
{
    if (out.getStatus().failed())
        return out.getStatus().getErrorMessage();

    return "the system wrote nothing more; " + juce::String(folder.getBytesFreeOnVolume()) +
           " bytes are free on its disk";
}
} // namespace

DownloadOutcome Download::save(WebRequest& request, const juce::File& target, DownloadOutcome outcome)
{
    using Kind = DownloadOutcome::Kind;
    auto folder = target.getParentDirectory();
    auto madeFolder = folder.createDirectory();

    // Written beside the target under a hidden name, and moved into place only when complete: a failed
    // download never destroys an earlier image, and no partial file stands under the final name.
    juce::TemporaryFile partial(target, partialFileFor(target));
    partial.getFile().deleteFile();

    if (madeFolder.failed())
        return couldNotSave(outcome, "the folder cannot be made: " + madeFolder.getErrorMessage(), folder);

    if (!receive(request, partial.getFile(), folder, outcome))
        return outcome;

    // Whatever arrived whole but is not a disk image (an error or sign-in page served as a success)
    // must not replace the image.
    if (!InstallerImage::isDiskImage(partial.getFile()))
    {
        outcome.kind = Kind::notDiskImage;
        return outcome;
    }

    if (!partial.overwriteTargetFileWithTemporary())
        return couldNotSave(outcome, "the finished download could not be moved into place", folder);

    outcome.kind = Kind::saved;
    return outcome;
}

bool Download::receive(WebRequest& request, const juce::File& partial, const juce::File& folder,
                       DownloadOutcome& outcome)
{
    // Unbuffered: each piece goes to the file as it is (they are large when the link is fast).
    auto out = getPlatform().createDownloadFile(partial);

    if (out == nullptr || out->failedToOpen())
    {
        couldNotSave(outcome,
                     out != nullptr ? out->getStatus().getErrorMessage()
                                    : juce::String("the file cannot be made"),
                     folder);
        return false;
    }

    auto total = request.getTotalLength();
    juce::int64 received = 0;
    outcome.total = bytesExpected = total;

    // Each read returns with whatever has arrived: every byte counts as a sign of life.
    constexpr int chunkSize = 1024 * 1024;
    juce::HeapBlock<char> buffer(chunkSize);
    auto failed = false;

    for (;;)
    {
        auto got = request.readSome(buffer, chunkSize);

        if (got < 0 || stopped())
            failed = true;

        if (got <= 0 || failed)
            break;

        noteActivity();

        if (!writeAll(*out, buffer, (size_t)got))
        {
            couldNotSave(outcome, writeProblem(*out, folder), folder);
            return false;
        }

        // The first bytes are shown at once; the watchdog reports the rest as they come.
        if (received == 0)
            report(got, total);

        received += got;
        bytesReceived = received;
    }

    outcome.received = received;

    // Cut short, broken off, or nothing at all: not an image.
    if (failed || (total >= 0 && received != total))
    {
        outcome.kind = DownloadOutcome::Kind::brokenOff;
        outcome.reason = request.describeError();
        return false;
    }

    report(received, total);
    out->flush();

    if (out->getStatus().failed())
    {
        couldNotSave(outcome, writeProblem(*out, folder), folder);
        return false;
    }

    return true;
}
