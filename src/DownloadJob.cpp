#include "DownloadJob.h"

#include "InstallerImage.h"
#include "Platform.h"

namespace
{
bool isHttps(const juce::URL& address)
{
    return address.getScheme().equalsIgnoreCase("https");
}

/** The address a redirect's Location names, resolved against the address that answered with it. */
juce::URL resolveLocation(const juce::URL& base, juce::String location)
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

/** Watches the download from beside it: reports what has arrived every 100 ms, and ends the download when
    nothing has arrived for the silence limit (before the answer's headers, after them, or in the middle of
    the body), by cancelling the request so that a read or connect waiting on a silent server returns. */
class DownloadJob::Watchdog : public juce::Thread
{
public:
    explicit Watchdog(DownloadJob& jobToWatch) : juce::Thread("downloadWatchdog"), job(jobToWatch) {}
    ~Watchdog() override { stopThread(-1); }

    void run() override
    {
        juce::int64 reported = 0;

        for (int tick = 0; !threadShouldExit() && !job.stalled; ++tick)
        {
            wait(50);
            auto idle = juce::Time::getMillisecondCounter() - job.lastActivity.load();

            if (idle > (juce::uint32)juce::jmax(0, job.limits.silence))
            {
                job.stalled = true;
                job.cancelStream();
            }

            auto received = job.bytesReceived.load();

            if (tick % 2 == 1 && received != reported)
            {
                job.report(Progress::Phase::receiving, received, job.bytesExpected.load());
                reported = received;
            }
        }
    }

private:
    DownloadJob& job;
};

DownloadJob::DownloadJob(Callback callback, ProgressCallback progressToReport, Limits limitsToUse,
                         DownloadTask taskToDo, Delivery delivery)
    : BackgroundJob("downloadJob", std::move(callback), delivery), progress(std::move(progressToReport)),
      limits(limitsToUse), task(std::move(taskToDo)), watchdog(std::make_unique<Watchdog>(*this))
{
    addListener(this);
}

DownloadJob::~DownloadJob()
{
    // Stopping cancels a read that is waiting for the server (exitSignalSent), then waits for run().
    stopThread(-1);
    removeListener(this);
    watchdog = nullptr;
}

void DownloadJob::exitSignalSent()
{
    cancelStream();
}

void DownloadJob::noteActivity()
{
    lastActivity = juce::Time::getMillisecondCounter();
}

void DownloadJob::report(Progress::Phase phase, juce::int64 received, juce::int64 total)
{
    if (progress != nullptr)
        progress({phase, received, total});
}

juce::File DownloadJob::partialFileFor(const juce::File& image)
{
    return image.getSiblingFile("." + image.getFileName() + ".partial");
}

void DownloadJob::removePartialDownloads(const juce::File& folder)
{
    auto pattern = partialFileFor(folder.getChildFile(InstallerImage::imageName)).getFileName() + "*";

    for (auto& file : folder.findChildFiles(juce::File::findFiles, false, pattern))
        file.deleteFile();
}

void DownloadJob::run()
{
    if (task.chosenImage != juce::File())
    {
        // The user's own copy is opened where it is, once it has proved to be a disk image.
        if (!InstallerImage::isDiskImage(task.chosenImage))
            return fail("This file is not a disk image: " + task.chosenImage.getFileName() +
                        ".\n\nChoose the driver installer's disk image, " + InstallerImage::imageName + ".");

        return openAndWait(task.chosenImage);
    }

    auto& system = getPlatform();
    auto target = system.getTemporaryFolder().getChildFile(InstallerImage::imageName);
    target.getParentDirectory().createDirectory();
    removePartialDownloads(target.getParentDirectory());

    switch (download(target))
    {
    case Outcome::downloadFailed:
        return fail("Unable to download driver.");
    case Outcome::saveFailed:
        return fail("Failed saving driver.");
    case Outcome::saved:
        break;
    }

    if (!task.openImage)
        return ok();

    openAndWait(target);
}

void DownloadJob::openAndWait(const juce::File& target)
{
    auto& system = getPlatform();

    // Opening hands the image to the system's disk-image service, which verifies it (seconds for a
    // large image) and may ask the user to accept a licence before the volume appears.
    report(Progress::Phase::opening);

    if (target.exists())
        system.openDocument(target);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax(0, limits.mount);

    while (!threadShouldExit() && (juce::int32)(deadline - juce::Time::getMillisecondCounter()) > 0)
    {
        if (isDMGMounted())
            break;

        wait(100);
    }

    if (isDMGMounted())
        ok();
    else
        fail("Unable to mount driver DMG.");
}

void DownloadJob::setRequest(WebRequest* request)
{
    const juce::ScopedLock lock(requestLock);
    currentRequest = request;
}

void DownloadJob::cancelStream()
{
    const juce::ScopedLock lock(requestLock);

    if (currentRequest != nullptr)
        currentRequest->cancel();
}

bool DownloadJob::stopped() const
{
    return threadShouldExit() || stalled;
}

std::unique_ptr<WebRequest> DownloadJob::connect(std::unique_ptr<WebRequest> request)
{
    setRequest(request.get());

    if (!stopped() && request->connect() && !stopped())
        return request;

    setRequest(nullptr);
    return nullptr;
}

std::unique_ptr<WebRequest> DownloadJob::open(juce::URL address)
{
    if (address.isLocalFile())
    {
        auto file = getPlatform().openDownloadFile(address.getLocalFile());
        return file != nullptr ? connect(std::make_unique<FileRequest>(std::move(file))) : nullptr;
    }

    // Redirects are followed here, not by the network layer, so that each one can be checked: the image
    // comes over https or not at all.
    for (int redirects = 0; isHttps(address); ++redirects)
    {
        auto request = connect(getPlatform().openWebRequest(address, limits.connect));

        if (request == nullptr)
            return nullptr;

        auto status = request->getStatusCode();

        if (status >= 200 && status <= 299)
            return request;

        auto location = request->getResponseHeader("Location");
        setRequest(nullptr);

        // Anything but a redirect is an error page, not the image.
        if (status < 300 || status > 399 || location.isEmpty() || redirects >= maxRedirects)
            return nullptr;

        address = resolveLocation(address, location);
        noteActivity();
    }

    return nullptr;
}

DownloadJob::Outcome DownloadJob::download(const juce::File& target)
{
    stalled = false;
    noteActivity();
    watchdog->startThread();

    auto request = open(getPlatform().getDownloadAddress());
    auto outcome = request == nullptr ? Outcome::downloadFailed : save(*request, target);

    setRequest(nullptr);
    watchdog->stopThread(-1);
    return outcome;
}

DownloadJob::Outcome DownloadJob::save(WebRequest& request, const juce::File& target)
{
    // Written beside the target under a hidden name, and moved into place only when complete: a failed
    // download never destroys an earlier image, and no partial file stands under the final name.
    juce::TemporaryFile partial(target, partialFileFor(target));
    partial.getFile().deleteFile();

    {
        // Unbuffered: each piece goes to the file as it is (they are large when the link is fast).
        juce::FileOutputStream out(partial.getFile(), 0);

        if (out.failedToOpen())
            return Outcome::saveFailed;

        auto total = request.getTotalLength();
        juce::int64 received = 0;
        bytesExpected = total;
        bytesReceived = 0;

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

            if (!out.write(buffer, (size_t)got))
                return Outcome::saveFailed;

            // The first bytes are shown at once; the watchdog reports the rest as they come.
            if (received == 0)
                report(Progress::Phase::receiving, got, total);

            received += got;
            bytesReceived = received;
        }

        // Cut short, broken off, or nothing at all: not an image.
        if (failed || received == 0 || (total >= 0 && received != total))
            return Outcome::downloadFailed;

        report(Progress::Phase::receiving, received, total);
        out.flush();

        if (out.getStatus().failed())
            return Outcome::saveFailed;
    }

    // Whatever arrived whole but is not a disk image (an error or sign-in page served as a success)
    // must not replace the image.
    if (!InstallerImage::isDiskImage(partial.getFile()))
        return Outcome::downloadFailed;

    return partial.overwriteTargetFileWithTemporary() ? Outcome::saved : Outcome::saveFailed;
}
