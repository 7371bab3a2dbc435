#pragma once

#include "engine/InstallStep.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/LoadAnswer.h"

#include <functional>

/** How an installation (or a load request) ended. */
struct InstallResult
{
    enum class Outcome
    {
        installed,     // the files are in place and macOS was asked to load the driver (load says how)
        notAuthorized, // the administrator approval was refused: nothing was installed
        anotherRun,    // another installation or removal was at work (otherProcess): nothing was changed
        stopped,       // a stop was requested (StopRequest) before the administrator step: nothing installed
        failed         // a step failed (lastStep; failure and message say how)
    };

    Outcome outcome = Outcome::failed;

    bool succeeded() const { return outcome == Outcome::installed; }

    /** For people. On failure: the failure's own text ("Failed to install driver"), then what the failing
        step wrote last, then where the log is. On success: "success". */
    juce::String message;

    /** The failure's own text alone ("Failed to install driver"); empty on success. */
    juce::String failure;

    /** The process of the other run (anotherRun). */
    int otherProcess = 0;

    /** The step that was running when it ended. */
    InstallStep lastStep = InstallStep::copying;

    /** macOS's answer to the load request (after a success). */
    LoadAnswer load;

    /** The install log, and whether everything reached it. */
    juce::File log;
    bool logWritten = false;
};

/** Installs the driver from the mounted installer volume, on the calling thread: copies the installer
    package into the work folder, expands it, extracts its payload, checks the payload for links, runs the
    install script as administrator (which ends by asking macOS to load the driver), reads macOS's answer,
    and removes the work folder. A stop requested before the administrator step (StopRequest) ends it
    there; once that step has begun, it runs to its end. Each run is written to the install log. Blocks for as
   long as the administrator dialog is up: never call it on the message thread. */
namespace Installation
{
/** Called on the installing thread as each step begins. */
using StepCallback = std::function<void(InstallStep)>;

/** volume, when given, is the installer volume to use (the command line mounts the image itself);
    otherwise it is found in the volumes folder. */
InstallResult run(const StepCallback& onStep = {}, const juce::File& volume = {});

/** Asks macOS again, as administrator, to load the installed driver (the Allow button in the security
    settings comes back only after a new request). Written to the install log. The outcome is notAuthorized
   when the approval was refused; load is then notAsked. */
InstallResult requestLoad();

/** Writes into the install log that the installation goes on although the system check said no
    (verdict, whose message is kept), and why ("the user chose Install Anyway"). */
void noteGoingOnAnyway(const SystemVerdict& verdict, const juce::String& why);
} // namespace Installation
