#pragma once

#include "engine/InstallStep.h"
#include "platform/ToolRun.h"

#include <functional>
#include <juce_core/juce_core.h>

class InstallLog;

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

/** The driver's files taken out of the installer volume, the same way for the wizard's installation (a
    volume that the system mounted), --install and --profile (a MountedImage): the installer package is
    found on the volume and copied into a work folder, expanded, and its payload extracted. */
namespace InstallerPayload
{
struct Result
{
    enum class Kind
    {
        extracted,    // payload holds the items at their places
        noVolume,     // there is no installer volume
        notCopied,    // the package could not be copied from the volume
        notExpanded,  // the package could not be expanded (failedRun says why)
        notExtracted, // its payload could not be extracted (failedRun says why)
        stopped       // shouldStop said so between two steps
    };

    Kind kind = Kind::noVolume;
    juce::File payload;
    ToolRun failedRun;

    bool succeeded() const { return kind == Kind::extracted; }
};

/** Empties work, then takes the payload out of volume into it. onStep, when given, is told of each step
    as it begins (copying, expanding, extracting); log, when given, gets what each step did; shouldStop,
    when given, is asked after each step. The work folder is the caller's to remove. */
Result extract(const juce::File& volume, const juce::File& work,
               const std::function<void(InstallStep)>& onStep = nullptr, InstallLog* log = nullptr,
               const std::function<bool()>& shouldStop = nullptr);
} // namespace InstallerPayload
