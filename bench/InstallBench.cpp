// The installation benchmark: vantrel-demo's `--install --image IMAGE --yes` of a package whose payload
// holds 300 MiB (incompressible), against the same work done by hand on the same image: mount it (the
// simulated Mac's stand-in for hdiutil unpacks it), copy the package, expand it, extract its payload and
// copy the driver's items into place. Two rounds; each prints its wall times, then the ratio of the best
// of two. It asserts nothing; it is not part of the tests.

#include "engine/administrator/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"

#include <iostream>

namespace
{
constexpr int payloadMiB = 300;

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
    cache.deleteRecursively();
    cache.createDirectory();
    run({"/bin/sync"}); // what the round before wrote is not written back during this one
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
    folder.deleteRecursively();
    auto mount = folder.getChildFile("mount"), work = folder.getChildFile("work"),
         root = folder.getChildFile("root");

    for (auto& made : {mount, work, root})
        made.createDirectory();

    auto package = work.getChildFile("package.pkg");
    auto payload = work.getChildFile("payload");
    run({"/bin/sync"});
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

int main()
{
    auto scratch = juce::File::getCurrentWorkingDirectory().getChildFile("install-bench");
    scratch.deleteRecursively();
    auto fixture = scratch.getChildFile("fixture");

    std::cout << "Making an image whose payload holds " << payloadMiB << " MiB" << std::endl;

    if (!run({"/bin/bash", VANTREL_SOURCE_DIR "/scripts/make-fixture.sh", fixture.getFullPathName(),
              "--payload-mb", juce::String(payloadMiB)}))
        return 1;

    auto image = fixture.getChildFile(InstallerImage::imageName);
    std::cout << "Image: " << image.getSize() / (1024 * 1024) << " MiB" << std::endl;
    double bestInstall = -1, bestByHand = -1;

    for (int round = 1; round <= 2; ++round)
    {
        // Each goes first once: neither always finds the image in the page cache after the other.
        double install = 0, byHand = 0;

        if (round == 1)
        {
            install = installWithTheProgram(image, scratch.getChildFile("cache"));
            byHand = installByHand(image, scratch.getChildFile("by-hand"));
        }
        else
        {
            byHand = installByHand(image, scratch.getChildFile("by-hand"));
            install = installWithTheProgram(image, scratch.getChildFile("cache"));
        }

        if (install < 0 || byHand < 0)
            return 1;

        std::cout << "round " << round << ": install " << juce::String(install, 3) << " s, by hand "
                  << juce::String(byHand, 3) << " s, ratio " << juce::String(install / byHand, 2)
                  << std::endl;
        bestInstall = bestInstall < 0 ? install : juce::jmin(bestInstall, install);
        bestByHand = bestByHand < 0 ? byHand : juce::jmin(bestByHand, byHand);
    }

    std::cout << "best of two: install " << juce::String(bestInstall, 3) << " s, by hand "
              << juce::String(bestByHand, 3) << " s" << std::endl;
    std::cout << "ratio install/by-hand wall time: " << juce::String(bestInstall / bestByHand, 2)
              << std::endl;
    scratch.deleteRecursively();
    return 0;
}
