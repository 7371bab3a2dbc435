/*
 * Attaches a disk image at a folder of its own, and takes the driver's payload out of an installer
 * volume. The two parts share no state: a MountedImage pairs each successful attach with a detach,
 * while extract works on whatever volume folder it is given. The system calls go through
 * getPlatform(), and their ToolRun answers are kept for the caller to explain a failure.
 */
#include "engine/image/InstallerPayload.h"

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
    // A symbolic link whose target is gone does not count as existing, so links are asked about
    // separately.
    if (!mountPoint.exists() && !mountPoint.isSymbolicLink())
        return;

    // Detaching comes before deleting, or the deletion would descend into the mounted volume.
    if (detachFirst && mountPoint.isDirectory() && !mountPoint.isSymbolicLink())
        getPlatform().detachDiskImage(mountPoint);

    mountPoint.deleteRecursively();
}

bool MountedImage::attach(const juce::File& image)
{
    // Whatever is at the folder now was not attached by this call, so a detach is tried regardless
    // of the attached flag.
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
    // After a failed attach only the folder is removed. A second call, such as the destructor's
    // after an explicit detach, finds no folder and does nothing.
    removeFolder(attached);
    attached = false;
}

InstallerPayload::Result InstallerPayload::extract(const juce::File& volume, const juce::File& work)
{
    auto& system = getPlatform();
    Result result;
    work.deleteRecursively();
    work.createDirectory();

    // The result still has its initial kind, noVolume; the work folder has been emptied by then.
    if (volume == juce::File() || !volume.isDirectory())
        return result;

    auto package = work.getChildFile(InstallerImage::packageName);

    if (!volume.getChildFile(InstallerImage::packageName).copyFileTo(package))
    {
        result.kind = Result::Kind::notCopied;
        return result;
    }

    auto expanded = system.expandPackage(package, work.getChildFile("pkg"));

    if (!expanded.succeeded())
    {
        result.kind = Result::Kind::notExpanded;
        result.failedRun = expanded;
        return result;
    }

    auto component = work.getChildFile("pkg").getChildFile(InstallerImage::componentName);
    auto payload = component.getChildFile("Payload2");
    payload.createDirectory();
    auto extracted = system.extractArchive(component.getChildFile("Payload"), payload);

    if (!extracted.succeeded())
    {
        result.kind = Result::Kind::notExtracted;
        result.failedRun = extracted;
        return result;
    }

    result.kind = Result::Kind::extracted;
    result.payload = payload;
    return result;
}
