#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** The command line's exit statuses and what each means after each action: --help prints them from the
    table below, and README.md's tables of exit statuses say the same, cell for cell (a test compares
    them). */
namespace CommandLine
{
/** Exit statuses, one per class of outcome. --status uses 0 to 6 for the driver's state
    (Actions::exitStatusFor). --help and --version always end with 0. */
enum ExitStatus
{
    success = 0,
    statusWaiting = 1,
    statusPartlyInstalled = 2,
    notInstalled = 3,
    statusUnknown = 4,
    statusDamaged = 5,
    statusUnsupportedMacOS = 6,
    systemNotSupported = 10,
    downloadFailed = 11,
    notADiskImage = 12,
    mountFailed = 13,
    approvalNotGiven = 14,
    installationFailed = 15,
    waitingForApproval = 16,
    couldNotLoad = 17,
    notConfirmed = 18,
    anotherCopyRunning = 19,
    removalFailed = 20,
    kextNotSigned = 21,
    kextUnreadable = 22,
    profileNotWritten = 23,
    kextNoTeamIdentifier = 24,
    packageNotTrusted = 25,
    packageSignatureBroken = 26,
    imageHashMismatch = 27,
    reportNotWritten = 28,
    packageTooLarge = 29,
    usage = 64,                // EX_USAGE
    noDisplay = 69,            // EX_UNAVAILABLE
    stoppedByInterrupt = 130,  // 128 + SIGINT, as a shell reports it (StopRequest::exitStatusFor)
    stoppedByTermination = 143 // 128 + SIGTERM
};

/** What an exit status means when one action ends with it. */
struct ExitStatusMeaning
{
    ExitStatus status;
    const char* action;   // "--install"; "" for what any action, or none, ends with
    const char* sentence; // as README.md's table has it (--help prints it without the backticks)
};

namespace ExitSentences
{
// The sentences that several statuses share.
inline constexpr const char* stoppedInstalling =
    "stopped by SIGINT (Ctrl-C) or SIGTERM before the administrator step: nothing installed (once that "
    "step has begun, it is finished)";
inline constexpr const char* stoppedAskingAgain =
    "stopped by SIGINT (Ctrl-C) or SIGTERM before macOS was asked";
inline constexpr const char* stoppedRemoving =
    "stopped by SIGINT (Ctrl-C) or SIGTERM before the administrator step";
inline constexpr const char* stoppedProfile =
    "stopped by SIGINT (Ctrl-C) or SIGTERM while it downloads the disk image";
inline constexpr const char* asInstall = "as `--install`";
} // namespace ExitSentences

/** Every exit status that an action ends with, and what it means there; in the order of the statuses. */
inline constexpr ExitStatusMeaning exitStatusMeanings[] = {
    {success, "--install",
     "installed: loaded, or loaded after a restart; `--if-needed`: nothing needed, working, ready or waiting "
     "for the restart"},
    {success, "--ask-again", "loaded, or loaded after the restart"},
    {success, "--status", "working (loaded), or ready (loaded when the interface is connected)"},
    {success, "--remove", "removed (a restart finishes it), or nothing to remove"},
    {success, "--profile", "written"},
    {success, "--report", "saved"},
    {statusWaiting, "--status", "waiting for approval, waiting for the restart, or connected but not loaded"},
    {statusPartlyInstalled, "--status", "partly installed"},
    {notInstalled, "--ask-again", "no kext installed: nothing to load"},
    {notInstalled, "--status", "not installed"},
    {statusUnknown, "--install",
     "`--if-needed`: the installed driver's state could not be told (a tool did not answer): nothing "
     "installed"},
    {statusUnknown, "--status",
     "unknown: a query failed, or a tool did not answer within its time limit (the output says which)"},
    {statusDamaged, "--status", "damaged: the kext lacks its `Info.plist` or its executable"},
    {statusUnsupportedMacOS, "--status",
     "macOS 26 or later, which has no FireWire (the interface cannot work there)"},
    {systemNotSupported, "--install",
     "system not supported (not macOS 10.15 or later on Intel; macOS 26 and later unless "
     "`--allow-unsupported-macos`)"},
    {downloadFailed, "--install", "download failed"},
    {downloadFailed, "--profile", ExitSentences::asInstall},
    {notADiskImage, "--install",
     "not a disk image, or it cannot be read (or no such file: `--image` names nothing)"},
    {notADiskImage, "--profile", ExitSentences::asInstall},
    {mountFailed, "--install", "the disk image could not be mounted"},
    {mountFailed, "--profile", ExitSentences::asInstall},
    {approvalNotGiven, "--install", "administrator approval not given"},
    {approvalNotGiven, "--ask-again", "administrator approval not given"},
    {approvalNotGiven, "--remove", "administrator approval not given"},
    {installationFailed, "--install", "installation failed"},
    {waitingForApproval, "--install",
     "installed, but macOS waits for the user's approval (`--if-needed` too)"},
    {waitingForApproval, "--ask-again", "macOS waits for the user's approval"},
    {couldNotLoad, "--install",
     "installed, but macOS could not load the driver (a missing part of the system included); "
     "`--if-needed`: installed, not loaded"},
    {couldNotLoad, "--ask-again", "macOS could not load the driver"},
    {notConfirmed, "--install", "not confirmed (answered no, or no terminal and no `--yes`)"},
    {notConfirmed, "--remove", "not confirmed"},
    {anotherCopyRunning, "--install", "another copy is downloading, installing or removing"},
    {anotherCopyRunning, "--ask-again", "another copy is busy"},
    {anotherCopyRunning, "--remove", "another copy is busy"},
    {anotherCopyRunning, "--profile", "another copy is busy"},
    {removalFailed, "--remove", "the removal failed"},
    {kextNotSigned, "--profile", "the kext is not signed by a developer team (unsigned, or signed ad hoc)"},
    {kextUnreadable, "--profile",
     "the kext could not be read, or its bundle identifier holds a character that a property list cannot "
     "hold"},
    {profileNotWritten, "--profile", "the profile could not be written (a folder at PATH is never replaced)"},
    {kextNoTeamIdentifier, "--profile",
     "the kext is signed, but its signature names no team identifier: codesign reports "
     "`TeamIdentifier=not set`, as signatures older than team identifiers do"},
    {packageNotTrusted, "--install",
     "the package is not signed, or macOS does not trust its signer, or its certificate expired without a "
     "timestamp (and no `--allow-untrusted`): nothing installed"},
    {packageSignatureBroken, "--install",
     "the package's signature is broken or could not be checked: nothing installed"},
    {imageHashMismatch, "--install", "the image's SHA-256 is not the one `--sha256` gave: nothing installed"},
    {reportNotWritten, "--report", "the report could not be written"},
    {packageTooLarge, "--install",
     "the installer package is 4 GiB or more, whose signature macOS up to 13.0 checks on other bytes than "
     "it installs (CVE-2022-42841): nothing installed"},
    {usage, "",
     "an unknown option, an option given without an action it goes with, two actions, an empty path after "
     "`--image`, `--profile` or `--report`, or `--sha256` without 64 hexadecimal digits (the usage is "
     "printed)"},
    {noDisplay, "", "no action, and no display to show the window on"},
    {stoppedByInterrupt, "--install", ExitSentences::stoppedInstalling},
    {stoppedByInterrupt, "--ask-again", ExitSentences::stoppedAskingAgain},
    {stoppedByInterrupt, "--remove", ExitSentences::stoppedRemoving},
    {stoppedByInterrupt, "--profile", ExitSentences::stoppedProfile},
    {stoppedByTermination, "--install", ExitSentences::stoppedInstalling},
    {stoppedByTermination, "--ask-again", ExitSentences::stoppedAskingAgain},
    {stoppedByTermination, "--remove", ExitSentences::stoppedRemoving},
    {stoppedByTermination, "--profile", ExitSentences::stoppedProfile},
};

/** One line of the exit statuses that --help lists for an action: the statuses ("0", "11 to 13",
    "130, 143": those that follow each other in the table with the same sentence) and their sentence. */
struct ExitStatusLine
{
    juce::String statuses, sentence;
};

/** The exit statuses that action ends with ("" for any action, or none), in the table's order. */
std::vector<ExitStatusLine> exitStatusLinesOf(const juce::String& action);
} // namespace CommandLine
