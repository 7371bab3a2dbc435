#include "engine/image/Download.h"

#include "engine/base/InstallLog.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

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

DownloadOutcome Download::save(WebRequest& request, const juce::File& target, DownloadOutcome outcome)
{
    using Kind = DownloadOutcome::Kind;
    auto folder = target.getParentDirectory();
    auto madeFolder = folder.createDirectory();

    // Written beside the target under a hidden name, and moved into place only when complete: a failed
    // download never destroys an earlier image, and no partial file stands under the final name.
    juce::TemporaryFile partial(target, partialFileFor(target));
    partial.getFile().deleteFile();

    auto couldNotSave = [&](const juce::String& reason)
    {
        outcome.kind = Kind::couldNotSave;
        outcome.reason = reason + " (in " + folder.getFullPathName() + ")";
        return outcome;
    };

    if (madeFolder.failed())
        return couldNotSave("the folder cannot be made: " + madeFolder.getErrorMessage());

    {
        // Unbuffered: each piece goes to the file as it is (they are large when the link is fast).
        auto out = getPlatform().createDownloadFile(partial.getFile());

        // A write that the system cuts short (a disk that has just filled up) gives no reason; the rest
        // is written again, and the system then says why it cannot be.
        auto writeAll = [&out](const char* data, size_t size)
        {
            while (size > 0)
            {
                auto before = out->getPosition();

                if (out->write(data, size))
                    return true;

                auto written = out->getPosition() - before;

                if (written <= 0 || out->getStatus().failed())
                    return false;

                data += written;
                size -= (size_t)written;
            }

            return true;
        };
        auto writeProblem = [&out, &folder]
        {
            if (out->getStatus().failed())
                return out->getStatus().getErrorMessage();

            return "the system wrote nothing more; " + juce::String(folder.getBytesFreeOnVolume()) +
                   " bytes are free on its disk";
        };

        if (out == nullptr || out->failedToOpen())
            return couldNotSave(out != nullptr ? out->getStatus().getErrorMessage()
                                               : juce::String("the file cannot be made"));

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

            if (!writeAll(buffer, (size_t)got))
                return couldNotSave(writeProblem());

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
            outcome.kind = Kind::brokenOff;
            outcome.reason = request.describeError();
            return outcome;
        }

        report(received, total);
        out->flush();

        if (out->getStatus().failed())
            return couldNotSave(writeProblem());
    }

    // Whatever arrived whole but is not a disk image (an error or sign-in page served as a success)
    // must not replace the image.
    if (!InstallerImage::isDiskImage(partial.getFile()))
    {
        outcome.kind = Kind::notDiskImage;
        return outcome;
    }

    if (!partial.overwriteTargetFileWithTemporary())
        return couldNotSave("the finished download could not be moved into place");

    outcome.kind = Kind::saved;
    return outcome;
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
