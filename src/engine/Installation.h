#pragma once

#include "engine/SystemCheck.h"
#include "engine/administrator/LoadAnswer.h"
#include "engine/base/InstallStep.h"
#include "engine/image/PackageSignature.h"

#include <functional>

/** How an installation (or a load request) ended. */
struct InstallResult
{
    enum class Outcome
    {
        installed, // the files are in place and macOS was asked to load the driver (load says how)
        asked,     // a load request (requestLoad) asked macOS to load the installed driver (load says how)
        notAuthorized, // the administrator approval was refused: nothing was installed
        anotherRun,    // another installation or removal was at work (otherProcess): nothing was changed
        untrusted,     // the package is unsigned, or its signer is not trusted or expired, and the user did
                       // not choose to go on (signature says which): nothing was installed
        refused,       // the package's signature is broken or could not be checked: nothing was installed
        tooLarge,      // the package is 4 GiB or more (InstallerImage::largestPackage), whose signature macOS
                       // before 13.1 checks on other bytes than it installs: nothing was installed
        stopped,       // a stop was requested (StopRequest) before the administrator step: nothing installed
        failed         // a step failed (lastStep; failure and message say how)
    };

    Outcome outcome = Outcome::failed;

    bool succeeded() const { return outcome == Outcome::installed || outcome == Outcome::asked; }

    /** For people, on failure: the failure's own text ("Failed to install driver"), then what the failing
        step wrote last, then where the log is. Empty on success (outcome says what was done). */
    juce::String message;

    /** The failure's own text alone ("Failed to install driver"); empty on success. */
    juce::String failure;

    /** The process of the other run (anotherRun). */
    int otherProcess = 0;

    /** No installer volume was found (the disk image was neither downloaded nor opened): nothing was done. */
    bool volumeMissing = false;

    /** The step that was running when it ended. */
    InstallStep lastStep = InstallStep::checking;

    /** What pkgutil said of the package's signature, once it was checked. */
    std::optional<PackageSignature> signature;

    /** macOS's answer to the load request (after a success). */
    LoadAnswer load;

    /** The install log, and whether everything reached it. */
    juce::File log;
    bool logWritten = false;
};

/** What an installation is given besides its steps' callback. */
struct InstallOptions
{
    /** The installer volume (the command line mounts the image itself at a folder of its own); by default
        it is the mount point of image, as the system lists it (findInstallerVolume). */
    juce::File volume;

    /** The disk image this program had the system open (the wizard's download, or the file the user
        chose): its own mount point is the installer volume, whatever other volume of that name another
        user mounted. Unknown (a volume the user opened by hand): findInstallerVolume's rule for that. */
    juce::File image;

    /** The disk image's SHA-256, when its file is known: kept in the log and the administrator record. */
    juce::String imageSha256;

    /** Go on with a package that is not signed, or whose signer macOS does not trust or whose certificate
        expired without a timestamp (the user chose to). A broken signature is never installed. */
    bool allowUntrusted = false;

    /** Told what the package's signature is, once it was checked, before the administrator is asked. */
    std::function<void(const PackageSignature&)> onChecked;
};

/** Installs the driver from the mounted installer volume, on the calling thread. The program reads the
    installer package once for its SHA-256 and asks pkgutil who signed it: a broken signature ends it there,
    and so does a missing or untrusted one unless the options allow it. Then the install script runs as
    administrator: it copies the package into a folder of root's own, goes on only when that copy has the
    hash and signature the program checked, expands and extracts it there, installs the driver's files
    from there and ends by asking macOS to load the driver; the program reads macOS's answer. A stop
    requested before the administrator step (StopRequest) ends it there; once that step has begun, it runs
    to its end. Each run is written to the install log. Blocks for as long as the administrator dialog is
    up: never call it on the message thread. */
namespace Installation
{
/** Called on the installing thread as each step begins. */
using StepCallback = std::function<void(InstallStep)>;

InstallResult run(const StepCallback& onStep = {}, const InstallOptions& options = {});

/** Asks macOS again, as administrator, to load the installed driver (the Allow button in the security
    settings comes back only after a new request). Written to the install log. The outcome is notAuthorized
   when the approval was refused; load is then notAsked. On success the outcome is asked. */
InstallResult requestLoad();

/** Writes into the install log that the installation goes on although the system check said no
    (verdict, whose message is kept), and why ("the user chose Install Anyway"). */
void noteGoingOnAnyway(const SystemVerdict& verdict, const juce::String& why);
} // namespace Installation
