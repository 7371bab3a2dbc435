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
    {
        juce::MemoryBlock block(1024 * 1024);
        juce::Random(7).fillBitsRandomly(block.getData(), block.getSize());
        juce::FileOutputStream out(served.getChildFile("big.dmg"));
        for (juce::int64 written = 0; written < imageSize; written += (juce::int64)block.getSize())
        {
            // The last block ends as a disk image does, with its trailer.
            if (written + (juce::int64)block.getSize() >= imageSize)
                writeUdifTrailer(static_cast<char*>(block.getData()) + block.getSize() - 512,
                                 (juce::uint64)(written + (juce::int64)block.getSize()));

            out.write(block.getData(), block.getSize());
        }
    }

    LocalHttpsServer server(served);
    if (!server.isRunning())
    {
        std::fprintf(stderr, "the local HTTPS server did not start\n");
        return 1;
    }

    auto address = server.url("/files/big.dmg").toString(false);
    auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    auto jobFolder = folder.getChildFile("job");
    auto jobFile = jobFolder.getChildFile("Caches/Vantrel").getChildFile(InstallerImage::imageName);
    auto curlFile = jobFolder.getChildFile("Caches/Vantrel/curl.dmg");
    std::printf(
        "Download of %lld MiB from https://127.0.0.1 (same server, same run), %d rounds, load average "
        "%s; each time includes its process's start and the TLS handshake\n",
        (long long)(imageSize >> 20), rounds, loadAverage().toRawUTF8());

    Rounds jobs, curls;
    long jobPeakKiB = 0;

    for (int round = 1; round <= rounds; ++round)
    {
        // Each run writes a new file, from the same page cache; neither finds the other's file there.
        auto jobFirst = round % 2 == 1;
        long peakKiB = 0, baselineKiB = 0;
        juce::String output;
        auto prepare = [&]
        {
            jobFolder.deleteRecursively();
            jobFile.getParentDirectory().createDirectory();
            startFromTheSamePageCache(folder, pageCacheMiB);
        };
        auto job = [&]
        {
            prepare();
            auto seconds =
                runMeasured({self, "--job", address, jobFolder.getFullPathName()}, peakKiB, output);
            baselineKiB = output.getIntValue();
            jobPeakKiB = std::max(jobPeakKiB, peakKiB);
            return seconds < 0 || jobFile.getSize() != imageSize ? -1.0 : seconds;
        };
        auto curl = [&]
        {
            prepare();
            auto seconds = runMeasured({"/usr/bin/curl", "-sS", "--cacert", VANTREL_TEST_CERTS_DIR "/ca.pem",
                                        "-o", curlFile.getFullPathName(), address},
                                       peakKiB, output);
            return seconds < 0 || curlFile.getSize() != imageSize ? -1.0 : seconds;
        };

        std::printf("round %d (%s first)\n", round, jobFirst ? "download job" : "curl");
        double jobSeconds = 0, curlSeconds = 0;
        long jobKiB = 0, curlKiB = 0;

        if (jobFirst)
        {
            jobSeconds = job(), jobKiB = peakKiB;
            curlSeconds = curl(), curlKiB = peakKiB;
        }
        else
        {
            curlSeconds = curl(), curlKiB = peakKiB;
            jobSeconds = job(), jobKiB = peakKiB;
        }

        if (jobSeconds < 0 || curlSeconds < 0)
        {
            std::fprintf(stderr, "%s failed\n", jobSeconds < 0 ? "the download job" : "curl");
            return 1;
        }

        report("download job", jobSeconds, jobKiB);
        std::printf("%-14s peak RSS before the download %.1f MiB, growth %.1f MiB\n", "",
                    baselineKiB / 1024.0, (jobKiB - baselineKiB) / 1024.0);
        report("curl", curlSeconds, curlKiB);
        jobs.add(jobSeconds, jobFirst);
        curls.add(curlSeconds, !jobFirst);
    }

    std::printf("download job: %s\ncurl: %s\n", jobs.describe().toRawUTF8(), curls.describe().toRawUTF8());
    std::printf(
        "ratio job/curl wall time: medians %.2f, best of each %.2f; the job's peak RSS %.1f MiB; load "
        "average %s\n",
        jobs.median() / curls.median(), jobs.best() / curls.best(), jobPeakKiB / 1024.0,
        loadAverage().toRawUTF8());

    folder.deleteRecursively();
    return 0;
}
