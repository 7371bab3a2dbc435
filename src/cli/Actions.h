#pragma once

#include "cli/CommandLine.h"
#include "engine/status/DriverStatus.h"

/** The bodies of the command line's actions: each does its work on the calling thread, prints what it
    does to the console and returns the exit status. The table that names them, the parsing and the usage
    are CommandLine's. */
namespace CommandLine
{
/** The values that go with an action, as the command line gave them. */
struct ActionOptions
{
    bool json = false, yes = false;
    bool ifNeeded = false; // --if-needed: install only what is not there whole, in the image's version
    bool allowUnsupportedMacOS = false; // --allow-unsupported-macos: install on macOS 26 all the same
    bool allowUntrusted = false;        // --allow-untrusted: an unsigned or untrusted package all the same
    juce::String sha256;                // --sha256 HEX: the image must have this hash (lower case)
    juce::String image;                 // --image PATH
    juce::String path;                  // --profile PATH, --report PATH
};

namespace Actions
{
/** The exit status of --status for the driver's state. */
int exitStatusFor(const DriverStatus& status);

/** --status: the findings (text, or JSON with --json); the exit status says the driver's state. */
int status(const ActionOptions& options, Console& console);

/** --install: downloads the disk image (or takes --image), mounts it out of sight, installs as
    administrator and reports macOS's answer to the load request. */
int install(const ActionOptions& options, Console& console, const juce::String& programName);

/** --ask-again: asks macOS once more, as administrator, to load the installed driver (the window's "Ask
    Again"), and reports its answer as --install does. */
int askAgain(Console& console);

/** --version: the program's version; with --json, also the macOS versions this build installs on. */
int version(const ActionOptions& options, Console& console);

/** --remove: lists what is installed, asks (unless --yes) and removes it as administrator. */
int remove(const ActionOptions& options, Console& console, const juce::String& programName);

/** --profile: writes a configuration profile that allows exactly this driver's kext, from the kext in
    the image (--image, else the installed kext, else the downloaded image): its team identifier from its
    signature, its bundle identifier from its Info.plist. Standard output gets only the profile; what it
    reads and finds goes to standard error. */
int profile(const ActionOptions& options, Console& console);

/** --report: reads what this Mac says of the driver into a diagnostic report (DiagnosticReport), lists
    what it holds and saves it at the path given (a folder: a file of its own in it), else on the Desktop. */
int report(const ActionOptions& options, Console& console);
} // namespace Actions
} // namespace CommandLine
