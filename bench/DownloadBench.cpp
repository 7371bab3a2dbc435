// Downloads a 256 MiB image from the local HTTPS server through the program's own download (Download), and
// fetches the same file with curl, in turns, five rounds each; it prints wall time, throughput and peak
// resident memory of each run, then each side's median, best and spread, and the ratios of the medians and
// of the best. Both are measured alike: each is a process of its own, started and timed by this one (the
// download runs in a copy of this program started with --job), so both times include the process's start,
// the connection and its TLS handshake; each writes a new file in the same folder, from the same page
// cache (Rounds.h). It asserts nothing; it is not part of the tests.
//
//   download_bench [ROUNDS]    ROUNDS rounds of each (at least 3; 5 unless given)

#include "engine/InertSystem.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"
#include "support/LocalHttpsServer.h"
#include "support/UdifTrailer.h"

#include "Rounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <juce_events/juce_events.h>
#include <optional>
#include <sys/resource.h>

namespace
{
constexpr juce::int64 imageSize = 256ll * 1024 * 1024;

/** More than a run writes. */
constexpr int pageCacheMiB = 1024;

/** The download's only questions go to the network; the rest of the system does nothing. */
struct BenchPlatform : InertSystem
{
    std::unique_ptr<WebRequest> openWebRequest(const juce::URL& url, int timeoutMs) override
    {
        return getNativePlatform().openWebRequest(url, timeoutMs);
    }
};

long peakResidentKiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

/** Runs a command under /usr/bin/time; its wall time in seconds, or a negative one when it did not end
    with 0. peakKiB receives the command's own peak resident memory, output what it wrote. */
double runMeasured(juce::StringArray command, long& peakKiB, juce::String& output)
{
    auto report = juce::File::createTempFile(".time");
    command.insert(0, "/usr/bin/time");
    command.insert(1, "-f");
    command.insert(2, "%M");
    command.insert(3, "-o");
    command.insert(4, report.getFullPathName());

    auto started = juce::Time::getMillisecondCounterHiRes();
    auto ran = runTool(command);
    auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    peakKiB = report.loadFileAsString().getIntValue();
    report.deleteFile();
    output = ran.output;

    if (!ran.succeeded())
    {
        std::fprintf(stderr, "%s: %s\n%s\n", command.joinIntoString(" ").toRawUTF8(),
                     ran.describe().toRawUTF8(), ran.output.toRawUTF8());
        return -1;
    }

    return seconds;
}

void report(const char* name, double seconds, long peakKiB)
{
    auto mib = (double)imageSize / (1024.0 * 1024.0);
    std::printf("%-14s wall %7.3f s   throughput %8.1f MiB/s   peak RSS %8.1f MiB\n", name, seconds,
                mib / seconds, (double)peakKiB / 1024.0);
}

/** The copy started with --job ADDRESS FOLDER: the program's download of ADDRESS into FOLDER's temporary
    folder, as the wizard's job does it. Prints the peak resident memory before the download, in KiB. */
int downloadOnce(const juce::String& address, const juce::File& folder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchPlatform system;
    system.folder = folder;
    system.address = juce::URL(address);
    ScopedPlatform scope(system);
    auto target = system.getTemporaryFolder().getChildFile(InstallerImage::imageName);
    std::printf("%ld\n", peakResidentKiB(RUSAGE_SELF));
    auto outcome = Download().saveTo(target);

    if (!outcome.succeeded() || target.getSize() != imageSize)
    {
        std::fprintf(stderr, "download failed: %s\n", outcome.describe().toRawUTF8());
        return 1;
    }

    return 0;
}
/** The served image: random bytes, the last block ending as a disk image does, with its trailer. */
void writeServedImage(const juce::File& file)
{
    juce::MemoryBlock block(1024 * 1024);
    juce::Random(7).fillBitsRandomly(block.getData(), block.getSize());
    juce::FileOutputStream out(file);

    for (juce::int64 written = 0; written < imageSize; written += (juce::int64)block.getSize())
    {
        if (written + (juce::int64)block.getSize() >= imageSize)
            writeUdifTrailer(static_cast<char*>(block.getData()) + block.getSize() - 512,
                             (juce::uint64)(written + (juce::int64)block.getSize()));

        out.write(block.getData(), block.getSize());
    }
}

/** What one round measured of each side: wall time and peak resident memory, and the job's before its
    download. */
struct Round
{
    double jobSeconds = 0, curlSeconds = 0;
    long jobKiB = 0, curlKiB = 0, baselineKiB = 0;
};

/** The two runs that each round times: the program's download (a copy of this one with --job) and curl,
    each writing a new file of its own under folder. */
class Runs
{
public:
    Runs(const juce::File& benchFolder, const juce::String& imageAddress)
        : folder(benchFolder), address(imageAddress)
    {
    }

    /** One round, the job first in odd rounds; nothing when a run failed, having said which. */
    std::optional<Round> measure(int round)
    {
        auto jobFirst = round % 2 == 1;
        std::printf("round %d (%s first)\n", round, jobFirst ? "download job" : "curl");
        Round measured;

        if (jobFirst)
        {
            measured.jobSeconds = job(measured.jobKiB, measured.baselineKiB);
            measured.curlSeconds = curl(measured.curlKiB);
        }
        else
        {
            measured.curlSeconds = curl(measured.curlKiB);
            measured.jobSeconds = job(measured.jobKiB, measured.baselineKiB);
        }

        if (measured.jobSeconds < 0 || measured.curlSeconds < 0)
        {
            std::fprintf(stderr, "%s failed\n", measured.jobSeconds < 0 ? "the download job" : "curl");
            return std::nullopt;
        }

        return measured;
    }

    /** The highest peak resident memory of the job's runs so far. */
    long getJobPeakKiB() const { return jobPeakKiB; }

private:
    // Each run writes a new file, from the same page cache; neither finds the other's file there.
    void prepare()
    {
        jobFolder.deleteRecursively();
        jobFile.getParentDirectory().createDirectory();
        startFromTheSamePageCache(folder, pageCacheMiB);
    }

    double job(long& peakKiB, long& baselineKiB)
    {
        prepare();
        juce::String output;
        auto seconds = runMeasured({self, "--job", address, jobFolder.getFullPathName()}, peakKiB, output);
        baselineKiB = output.getIntValue();
        jobPeakKiB = std::max(jobPeakKiB, peakKiB);
        return seconds < 0 || jobFile.getSize() != imageSize ? -1.0 : seconds;
    }

    double curl(long& peakKiB)
    {
        prepare();
        juce::String output;
        auto seconds = runMeasured({"/usr/bin/curl", "-sS", "--cacert", VANTREL_TEST_CERTS_DIR "/ca.pem",
                                    "-o", curlFile.getFullPathName(), address},
                                   peakKiB, output);
        return seconds < 0 || curlFile.getSize() != imageSize ? -1.0 : seconds;
    }

    const juce::File folder;
    const juce::String address;
    const juce::String self =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    const juce::File jobFolder = folder.getChildFile("job");
    const juce::File jobFile =
        jobFolder.getChildFile("Caches/Vantrel").getChildFile(InstallerImage::imageName);
    const juce::File curlFile = jobFolder.getChildFile("Caches/Vantrel/curl.dmg");
    long jobPeakKiB = 0;
};

/** A round's figures: each side's, and how the job's memory grew over its download. */
void printRound(const Round& measured)
{
    report("download job", measured.jobSeconds, measured.jobKiB);
    std::printf("%-14s peak RSS before the download %.1f MiB, growth %.1f MiB\n", "",
                measured.baselineKiB / 1024.0, (measured.jobKiB - measured.baselineKiB) / 1024.0);
    report("curl", measured.curlSeconds, measured.curlKiB);
}

/** Each side's median, best and spread, and the ratios of the medians and of the best. */
void printSummary(const Rounds& jobs, const Rounds& curls, long jobPeakKiB)
{
    std::printf("download job: %s\ncurl: %s\n", jobs.describe().toRawUTF8(), curls.describe().toRawUTF8());
    std::printf(
        "ratio job/curl wall time: medians %.2f, best of each %.2f; the job's peak RSS %.1f MiB; load "
        "average %s\n",
        jobs.median() / curls.median(), jobs.best() / curls.best(), jobPeakKiB / 1024.0,
        loadAverage().toRawUTF8());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--job") == 0)
        return downloadOnce(argv[2], juce::File(argv[3]));

    auto rounds = argc > 1 ? juce::jmax(3, juce::String(argv[1]).getIntValue()) : 5;
    juce::ScopedJuceInitialiser_GUI juce;

    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("bench-sandbox");
    folder.deleteRecursively();
    auto served = folder.getChildFile("served");
    served.createDirectory();
    writeServedImage(served.getChildFile("big.dmg"));

    LocalHttpsServer server(served);
    if (!server.isRunning())
    {
        std::fprintf(stderr, "the local HTTPS server did not start\n");
        return 1;
    }

    Runs runs(folder, server.url("/files/big.dmg").toString(false));
    std::printf(
        "Download of %lld MiB from https://127.0.0.1 (same server, same run), %d rounds, load average "
        "%s; each time includes its process's start and the TLS handshake\n",
        (long long)(imageSize >> 20), rounds, loadAverage().toRawUTF8());

    Rounds jobs, curls;

    for (int round = 1; round <= rounds; ++round)
    {
        auto measured = runs.measure(round);

        if (!measured.has_value())
            return 1;

        printRound(*measured);
        auto jobFirst = round % 2 == 1;
        jobs.add(measured->jobSeconds, jobFirst);
        curls.add(measured->curlSeconds, !jobFirst);
    }

    printSummary(jobs, curls, runs.getJobPeakKiB());
    folder.deleteRecursively();
    return 0;
}
