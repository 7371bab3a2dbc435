#pragma once

#include <functional>
#include <iosfwd>
#include <juce_core/juce_core.h>
#include <optional>

/** The program's command line: with an action it opens no window (and needs no display), does the
    same work as the wizard, prints what it does and ends with a documented exit status. */
namespace CommandLine
{
/** Exit statuses, one per class of outcome. --status uses 0 to 6 for the driver's state
    (Actions::exitStatusFor). */
enum ExitStatus
{
    success = 0,                // --status: working, or ready (loaded when the interface is connected)
    statusWaiting = 1,          // --status: waiting for approval or the restart, or connected but not loaded
    statusPartlyInstalled = 2,  // --status: some of the driver's items are missing
    notInstalled = 3,           // --status: none of the driver is installed; --ask-again: no kext to load
    statusUnknown = 4,          // --status: a query failed
    statusDamaged = 5,          // --status: the kext lacks files that it needs
    statusUnsupportedMacOS = 6, // --status: macOS 26 or later, which has no FireWire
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
    kextNotSigned = 21,        // --profile: the kext is not signed by a developer team (unsigned or ad hoc)
    kextUnreadable = 22,       // --profile: the kext could not be read from the image or the system
    profileNotWritten = 23,    // --profile: the file could not be written
    kextNoTeamIdentifier = 24, // --profile: signed, but the signature names no team identifier
    packageNotTrusted = 25, // --install: the package is unsigned, untrusted or expired (no --allow-untrusted)
    packageSignatureBroken = 26, // --install: the package's signature is broken or could not be checked
    imageHashMismatch = 27,      // --install: the image's SHA-256 is not the one --sha256 gave
    reportNotWritten = 28,       // --report: the file could not be written
    packageTooLarge = 29,        // --install: the package is 4 GiB or more, which is never installed
    usage = 64,                  // EX_USAGE: an option this program does not know
    noDisplay = 69               // EX_UNAVAILABLE: no action given, and no display to show the window on
};

/** Where the command line reads and writes. */
struct Console
{
    std::ostream& out;
    std::ostream& err;

    /** Reads a line that the user typed; empty when there is no terminal to ask on (or it ended). */
    std::function<std::optional<juce::String>()> readLine;
};

/** True when the arguments ask for something other than the window: any option at all (an unknown one
    gets the usage). macOS's own "-psn_…" argument is not an option of ours. */
bool hasAction(const juce::StringArray& args);

/** The arguments after argv[0], as text (textFromBytes: bytes that are no valid UTF-8, as in a path
    written in another encoding, are replaced). */
juce::StringArray readArguments(int argc, const char* const argv[]);

/** What is wrong with the arguments, as the first line of the usage that follows says it ("unknown
    option: --x"); empty when they name one action with options that go with it, or ask for help. */
juce::String checkArguments(const juce::StringArray& args);

/** Runs the action the arguments name and returns the exit status. programName is used in messages. */
int run(const juce::StringArray& args, Console& console, const juce::String& programName);

/** What --help prints. */
juce::String getUsage(const juce::String& programName);

/** The program's entry: with an action, runs it on this thread with no message loop and no window;
    otherwise starts the JUCE application (juce::JUCEApplicationBase::createInstance must be set) when a
    display can be reached, else says that one is needed. args are argv without argv[0]. */
int main(int argc, char* argv[]);
} // namespace CommandLine
