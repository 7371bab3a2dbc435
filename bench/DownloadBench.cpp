// Downloads a 256 MiB image from the local HTTPS server through the program's own download, then fetches the
// same file with curl, twice, and prints wall time, throughput and peak resident memory of each run, the
// ratio of each round and that of the best of two.

#include "engine/InertSystem.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"
#include "support/LocalHttpsServer.h"
#include "support/UdifTrailer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <juce_events/juce_events.h>
#include <optional>
#include <sys/resource.h>

namespace
{
constexpr juce::int64 imageSize = 256ll * 1024 * 1024;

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

/** Runs a command under /usr/bin/time and returns whether it exited with 0; peakKiB receives the
    command's own peak resident memory. (The rusage of a spawned child would include this process's
    memory from before the exec.) */
bool runMeasured(juce::StringArray command, long& peakKiB)
{
    auto report = juce::File::createTempFile(".time");
    command.insert(0, "/usr/bin/time");
    command.insert(1, "-f");
    command.insert(2, "%M");
    command.insert(3, "-o");
    command.insert(4, report.getFullPathName());

    auto done = runProcess(command);
    peakKiB = report.loadFileAsString().getIntValue();
    report.deleteFile();
    return done;
}

void report(const char* name, double seconds, long peakKiB)
{
    auto mib = (double)imageSize / (1024.0 * 1024.0);
    std::printf("%-14s wall %7.3f s   throughput %8.1f MiB/s   peak RSS %8.1f MiB\n", name, seconds,
                mib / seconds, (double)peakKiB / 1024.0);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    BenchPlatform system;
    system.folder = juce::File::getCurrentWorkingDirectory().getChildFile("bench-sandbox");
    system.folder.deleteRecursively();
    auto temporary = system.getTemporaryFolder();
    temporary.createDirectory();

    auto served = system.folder.getChildFile("served");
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

    system.address = server.url("/files/big.dmg");
    ScopedPlatform scope(system);

    auto baselineKiB = peakResidentKiB(RUSAGE_SELF);
    std::printf("Download of %lld MiB from https://127.0.0.1 (same server, same run), two rounds\n",
                (long long)(imageSize >> 20));

    double bestJob = 1.0e9, bestCurl = 1.0e9;

    for (int round = 1; round <= 2; ++round)
    {
        temporary.getChildFile(InstallerImage::imageName).deleteFile();
        auto started = juce::Time::getMillisecondCounterHiRes();
        auto outcome = Download().saveTo(temporary.getChildFile(InstallerImage::imageName));
        auto jobSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        auto jobPeakKiB = peakResidentKiB(RUSAGE_SELF);

        if (!outcome.succeeded() || temporary.getChildFile(InstallerImage::imageName).getSize() != imageSize)
        {
            std::fprintf(stderr, "download failed: %s\n", outcome.describe().toRawUTF8());
            return 1;
        }

        started = juce::Time::getMillisecondCounterHiRes();
        long curlPeakKiB = 0;
        auto curlDone = runMeasured({"/usr/bin/curl", "-sS", "--cacert", VANTREL_TEST_CERTS_DIR "/ca.pem",
                                     "-o", system.folder.getChildFile("curl.dmg").getFullPathName(),
                                     system.address.toString(false)},
                                    curlPeakKiB);
        auto curlSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        std::printf("round %d\n", round);
        report("download job", jobSeconds, jobPeakKiB);
        std::printf("%-14s peak RSS before the download %.1f MiB, growth %.1f MiB\n", "",
                    baselineKiB / 1024.0, (jobPeakKiB - baselineKiB) / 1024.0);

        if (!curlDone)
        {
            std::printf("curl failed\n");
            return 1;
        }

        report("curl", curlSeconds, curlPeakKiB);
        std::printf("%-14s ratio job/curl wall time: %.2f\n", "", jobSeconds / curlSeconds);
        bestJob = std::min(bestJob, jobSeconds);
        bestCurl = std::min(bestCurl, curlSeconds);
    }

    std::printf("best of two: job %.3f s, curl %.3f s, ratio job/curl %.2f; the job's peak RSS %.1f MiB\n",
                bestJob, bestCurl, bestJob / bestCurl, peakResidentKiB(RUSAGE_SELF) / 1024.0);

    system.folder.deleteRecursively();
    return 0;
}
