#include "simulation/SimulatedPlatform.h"

#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"

#include <algorithm>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The simulated Mac's disk images: the stand-in image is an archive of the volume's contents, mounted by
// unpacking it under the sandbox's Volumes, and the images attached now are listed in a file of the
// sandbox's, a line each.

std::vector<SimulatedDiskImages::Attached> SimulatedPlatform::readAttached() const
{
    // A line each: the image, a tab, the mount point.
    std::vector<SimulatedDiskImages::Attached> attached;

    for (auto& line : juce::StringArray::fromLines(attachedList().loadFileAsString()))
        if (line.contains("\t"))
            attached.push_back({juce::File(line.upToFirstOccurrenceOf("\t", false, false)),
                                juce::File(line.fromFirstOccurrenceOf("\t", false, false))});

    return attached;
}

void SimulatedPlatform::writeAttached(const std::vector<SimulatedDiskImages::Attached>& attached) const
{
    juce::String text;

    for (auto& image : attached)
        text << image.image.getFullPathName() << "\t" << image.mountPoint.getFullPathName() << "\n";

    attachedList().replaceWithText(text, false, false, "\n");
}

bool SimulatedPlatform::mount(const juce::File& image, const juce::File& listedAs)
{
    // The stand-in disk image is an archive of the volume's contents. An image that is mounted already is
    // shown again where it is (its contents made afresh); another one gets the first free name.
    std::lock_guard<std::mutex> lock(mountLock);
    auto attached = readAttached();
    juce::File volume;

    for (auto it = attached.begin(); it != attached.end();)
    {
        if (it->image == listedAs && it->mountPoint.isDirectory())
            volume = it->mountPoint;

        it = it->image == listedAs ? attached.erase(it) : it + 1;
    }

    for (int n = 0; volume == juce::File(); ++n)
    {
        auto name =
            juce::String(InstallerImage::volumeName) + (n > 0 ? " " + juce::String(n) : juce::String());

        if (!getVolumesFolder().getChildFile(name).exists())
            volume = getVolumesFolder().getChildFile(name);
    }

    auto mounting = getVolumesFolder().getChildFile(".mounting");
    mounting.deleteRecursively();

    if (!mounting.createDirectory() ||
        !runProcess({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mounting.getFullPathName()}))
    {
        mounting.deleteRecursively();
        return false;
    }

    volume.deleteRecursively();

    if (!mounting.moveFileTo(volume))
        return false;

    attached.push_back({listedAs, volume});
    writeAttached(attached);
    return true;
}

bool SimulatedPlatform::mountForeignVolume(const juce::File& image)
{
    return mount(image, foreignImage);
}

ToolRun SimulatedPlatform::listAttachedImages()
{
    // What is still mounted (a volume that a restart, or the demo's start, took away is no longer listed).
    std::vector<SimulatedDiskImages::Attached> mounted;

    for (auto& image : readAttached())
        if (image.mountPoint.isDirectory())
            mounted.push_back(image);

    return SimulatedDiskImages::info(mounted);
}

ToolRun SimulatedPlatform::attachDiskImage(const juce::File& image, const juce::File& mountPoint)
{
    // The stand-in disk image is an archive of the volume's contents: "attaching" it unpacks it there.
    pause(1500);
    auto run =
        runTool({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mountPoint.getFullPathName()});

    if (run.succeeded())
    {
        std::lock_guard<std::mutex> lock(mountLock);
        auto attached = readAttached();
        attached.push_back({image, mountPoint});
        writeAttached(attached);
    }

    run.commandLine = {"hdiutil",
                       "attach",
                       "-nobrowse",
                       "-readonly",
                       "-noautoopen",
                       "-mountpoint",
                       mountPoint.getFullPathName(),
                       image.getFullPathName()};
    return run;
}

ToolRun SimulatedPlatform::detachDiskImage(const juce::File& mountPoint)
{
    {
        std::lock_guard<std::mutex> lock(mountLock);
        auto attached = readAttached();
        attached.erase(std::remove_if(attached.begin(), attached.end(),
                                      [&](auto& image) { return image.mountPoint == mountPoint; }),
                       attached.end());
        writeAttached(attached);
    }

    ToolRun run;
    run.commandLine = {"hdiutil", "detach", mountPoint.getFullPathName()};
    run.outcome = ToolRun::Outcome::exited;
    run.status = mountPoint.deleteRecursively() && mountPoint.createDirectory() ? 0 : 1;
    return run;
}
