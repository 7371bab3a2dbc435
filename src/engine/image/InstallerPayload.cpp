#include "engine/image/InstallerPayload.h"

#include "engine/InstallLog.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

MountedImage::MountedImage(const juce::File& folder) : mountPoint(folder) {}

MountedImage::~MountedImage()
{
    detach();
}

void MountedImage::removeFolder(bool detachFirst)
{
    if (!mountPoint.exists() && !mountPoint.isSymbolicLink())
        return;

    if (detachFirst && mountPoint.isDirectory() && !mountPoint.isSymbolicLink())
        getPlatform().detachDiskImage(mountPoint);

    mountPoint.deleteRecursively();
}

bool MountedImage::attach(const juce::File& image)
{
    removeFolder(true);
    auto made = mountPoint.createDirectory();
    folderMade = made.wasOk();

    if (!folderMade)
    {
        run = {};
        run.reason =
            "the folder " + mountPoint.getFullPathName() + " cannot be made (" + made.getErrorMessage() + ")";
        return false;
    }

    run = getPlatform().attachDiskImage(image, mountPoint);
    attached = run.succeeded();
    return attached;
}

void MountedImage::detach()
{
    removeFolder(attached);
    attached = false;
}

InstallerPayload::Result InstallerPayload::extract(const juce::File& volume, const juce::File& work,
                                                   const std::function<void(InstallStep)>& onStep,
                                                   InstallLog* log, const std::function<bool()>& shouldStop)
{
    auto& system = getPlatform();
    Result result;

    auto enter = [&](InstallStep step)
    {
        if (onStep != nullptr)
            onStep(step);
    };

    auto note = [&](const juce::String& title, const ToolRun& run)
    {
        if (log != nullptr)
            log->step(title, run);
    };

    auto stopped = [&] { return shouldStop != nullptr && shouldStop(); };

    enter(InstallStep::copying);
    work.deleteRecursively();
    work.createDirectory();

    if (volume == juce::File() || !volume.isDirectory())
        return result;

    auto source = volume.getChildFile(InstallerImage::packageName);
    auto package = work.getChildFile(InstallerImage::packageName);
    auto copied = source.copyFileTo(package);

    if (log != nullptr)
        log->note("---- Copying the installer package\n" + source.getFullPathName() + " to " +
                  package.getFullPathName() + (copied ? ": done." : ": failed."));

    result.kind = !copied     ? Result::Kind::notCopied
                  : stopped() ? Result::Kind::stopped
                              : Result::Kind::extracted;

    if (!result.succeeded())
        return result;

    enter(InstallStep::expanding);
    auto expanded = system.expandPackage(package, work.getChildFile("pkg"));
    note("Expanding the package", expanded);

    if (auto stop = stopped(); stop || !expanded.succeeded())
    {
        result.kind = stop ? Result::Kind::stopped : Result::Kind::notExpanded;
        result.failedRun = expanded;
        return result;
    }

    enter(InstallStep::extracting);
    auto component = work.getChildFile("pkg").getChildFile(InstallerImage::componentName);
    auto payload = component.getChildFile("Payload2");
    payload.createDirectory();

    auto extracted = system.extractArchive(component.getChildFile("Payload"), payload);
    note("Extracting the driver files", extracted);

    if (auto stop = stopped(); stop || !extracted.succeeded())
    {
        result.kind = stop ? Result::Kind::stopped : Result::Kind::notExtracted;
        result.failedRun = extracted;
        return result;
    }

    result.payload = payload;
    return result;
}
