// The installation benchmark: vantrel-demo's `--install --image IMAGE --yes` of a package whose payload
// holds 300 MiB (incompressible), against the same work done by hand on the same image: mount it (the
// simulated Mac's stand-in for hdiutil unpacks it), copy the package, expand it, extract its payload and
// copy the driver's items into place. Each timed run starts from the same page cache (Rounds.h); the two
// take turns going first. It prints each round, then for each side its rounds, median, best and spread,
// and the ratio of the medians beside that of the best. It asserts nothing; it is not part of the tests.
//
//   install_bench [ROUNDS]     ROUNDS rounds of each (at least 3; 5 unless given)

#include "Rounds.h"
#include "engine/base/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"

#include <iostream>

namespace
{
constexpr int payloadMiB = 300;

/** More than either side writes in a run (the program about 1.5 GiB: the mounted image, its copy of the
    package, root's copy, the expansion and the extraction). */
constexpr int pageCacheMiB = 2048;

double secondsSince(juce::uint32 start)
{
    return (juce::Time::getMillisecondCounter() - start) / 1000.0;
}

bool run(const juce::StringArray& command)
{
    auto ran = runTool(command);

    if (!ran.succeeded())
        std::cerr << command.joinIntoString(" ") << ": " << ran.describe() << "\n" << ran.output << std::endl;

    return ran.succeeded();
}

/** The demo installs the image on a fresh simulated Mac; its wall time, or a negative one when it failed. */
double installWithTheProgram(const juce::File& image, const juce::File& cache)
{
    cache.createDirectory();
    startFromTheSamePageCache(cache.getParentDirectory(), pageCacheMiB);
    auto start = juce::Time::getMillisecondCounter();
    auto ran =
        runTool({"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.getFullPathName(),
                 VANTREL_DEMO_BINARY, "--fresh", "--install", "--image", image.getFullPathName(), "--yes"});
    auto seconds = secondsSince(start);

    // 16: installed, and macOS (simulated) waits for the user's approval.
    if (ran.outcome != ToolRun::Outcome::exited || ran.status != 16)
    {
        std::cerr << "the installation failed: " << ran.describe() << "\n" << ran.output << std::endl;
        return -1;
    }

    return seconds;
}

/** The same by hand, with the same tools; its wall time, or a negative one when a step failed. */
double installByHand(const juce::File& image, const juce::File& folder)
{
    auto mount = folder.getChildFile("mount"), work = folder.getChildFile("work"),
         root = folder.getChildFile("root");

    for (auto& made : {mount, work, root})
        made.createDirectory();

    auto package = work.getChildFile("package.pkg");
    auto payload = work.getChildFile("payload");
    startFromTheSamePageCache(folder.getParentDirectory(), pageCacheMiB);
    auto start = juce::Time::getMillisecondCounter();
    auto done = run({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mount.getFullPathName()}) &&
                run({"/bin/cp", mount.getChildFile(InstallerImage::packageName).getFullPathName(),
                     package.getFullPathName()}) &&
                work.getChildFile("pkg").createDirectory() &&
                run({"/usr/bin/bsdtar", "-xf", package.getFullPathName(), "-C",
                     work.getChildFile("pkg").getFullPathName()}) &&
                payload.createDirectory() &&
                run({"/usr/bin/bsdtar", "-xf",
                     work.getChildFile("pkg")
                         .getChildFile(InstallerImage::componentName)
                         .getChildFile("Payload")
                         .getFullPathName(),
                     "-C", payload.getFullPathName()});

    for (auto& item : DriverFiles::getItems())
    {
        if (!done)
            break;

        auto target = root.getChildFile(item.path);
        target.getParentDirectory().createDirectory();
        done = run(
            {"/bin/cp", "-R", payload.getChildFile(item.path).getFullPathName(), target.getFullPathName()});
    }

    auto seconds = secondsSince(start);
    return done ? seconds : -1;
}
} // namespace

int main(int argc, char** argv)
{
    auto rounds = argc > 1 ? juce::jmax(3, juce::String(argv[1]).getIntValue()) : 5;
    auto scratch = juce::File::getCurrentWorkingDirectory().getChildFile("install-bench");
    scratch.deleteRecursively();
    auto fixture = scratch.getChildFile("fixture");

    std::cout << "Making an image whose payload holds " << payloadMiB << " MiB" << std::endl;

    if (!run({"/bin/bash", VANTREL_SOURCE_DIR "/scripts/make-fixture.sh", fixture.getFullPathName(),
              "--payload-mb", juce::String(payloadMiB)}))
        return 1;

    auto image = fixture.getChildFile(InstallerImage::imageName);
    std::cout << "Image: " << image.getSize() / (1024 * 1024) << " MiB; " << rounds
              << " rounds, load average " << loadAverage() << std::endl;
    Rounds installs, byHand;

    for (int round = 1; round <= rounds; ++round)
    {
        // Each run starts with neither side's files left from before (and the image, made once, cached).
        auto programFirst = round % 2 == 1;
        auto program = [&]
        {
            scratch.getChildFile("cache").deleteRecursively();
            scratch.getChildFile("by-hand").deleteRecursively();
            return installWithTheProgram(image, scratch.getChildFile("cache"));
        };
        auto hand = [&]
        {
            scratch.getChildFile("cache").deleteRecursively();
            scratch.getChildFile("by-hand").deleteRecursively();
            return installByHand(image, scratch.getChildFile("by-hand"));
        };
        double install = 0, manual = 0;

        if (programFirst)
        {
            install = program();
            manual = hand();
        }
        else
        {
            manual = hand();
            install = program();
        }

        if (install < 0 || manual < 0)
            return 1;

        installs.add(install, programFirst);
        byHand.add(manual, !programFirst);
        std::cout << "round " << round << " (" << (programFirst ? "install" : "by hand")
                  << " first): install " << juce::String(install, 3) << " s, by hand "
                  << juce::String(manual, 3) << " s" << std::endl;
    }

    std::cout << "install: " << installs.describe() << std::endl;
    std::cout << "by hand: " << byHand.describe() << std::endl;
    std::cout << "ratio install/by-hand wall time: medians "
              << juce::String(installs.median() / byHand.median(), 2) << ", best of each "
              << juce::String(installs.best() / byHand.best(), 2) << "; load average " << loadAverage()
              << std::endl;
    scratch.deleteRecursively();
    return 0;
}
