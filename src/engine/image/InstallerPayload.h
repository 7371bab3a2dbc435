#pragma once

#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>

/** The installer's disk image, attached for this program alone: out of sight (no Finder window),
    read-only, at a folder of the program's own; detached again, and the folder removed, when this goes.
    What an earlier run left at that folder (it was killed) is detached and removed first. The command
    line's installation and its profile open the image so; the wizard has the system open it where the
    user sees it. */
class MountedImage
{
public:
    explicit MountedImage(const juce::File& mountPoint);
    ~MountedImage();

    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    /** Attaches image; false when its folder could not be made or the system could not attach it
        (getRun says how the system answered). */
    bool attach(const juce::File& image);

    /** Detaches what attach() attached, and removes the folder. */
    void detach();

    /** The installer volume, once attached. */
    const juce::File& getVolume() const { return mountPoint; }

    /** How the system answered the attach request; when the folder could not be made, its reason says
        which folder and why. */
    const ToolRun& getRun() const { return run; }

    /** False when the folder to attach at could not be made. */
    bool madeFolder() const { return folderMade; }

private:
    void removeFolder(bool detachFirst);

    const juce::File mountPoint;
    ToolRun run;
    bool attached = false, folderMade = true;
};

/** The driver's files taken out of the installer volume as this user, for --profile, which reads the kext's
    signature and Info.plist from them: the installer package is found on the volume and copied into a work
    folder, expanded, and its payload extracted. (The installation leaves all of this to root, in a folder
    of root's own.) */
namespace InstallerPayload
{
struct Result
{
    enum class Kind
    {
        extracted,   // payload holds the items at their places
        noVolume,    // there is no installer volume
        notCopied,   // the package could not be copied from the volume
        notExpanded, // the package could not be expanded (failedRun says why)
        notExtracted // its payload could not be extracted (failedRun says why)
    };

    Kind kind = Kind::noVolume;
    juce::File payload;
    ToolRun failedRun;

    bool succeeded() const { return kind == Kind::extracted; }
};

/** Empties work, then takes the payload out of volume into it. The work folder is the caller's to remove. */
Result extract(const juce::File& volume, const juce::File& work);
} // namespace InstallerPayload
