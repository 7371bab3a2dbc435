#pragma once

#include "engine/SystemCheck.h"
#include "platform/Platform.h"

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/** One of the five things the driver installs. Its place in the package's payload mirrors its place in
    the system: the payload's "Library/Extensions/Avid00Family.kext" goes to
    "/Library/Extensions/Avid00Family.kext". */
struct DriverItem
{
    /** Relative to the payload's top and to the system's root: "Library/Extensions/Avid00Family.kext". */
    juce::String path;

    /** True for a folder (a bundle), false for a single file. */
    bool isFolder = true;

    /** "Avid00Family.kext". */
    juce::String getName() const { return path.fromLastOccurrenceOf("/", false, false); }

    /** "/Library/Extensions/Avid00Family.kext". */
    juce::String getInstalledPath() const { return "/" + path; }

    /** "/Library/Extensions". */
    juce::String getDestinationFolder() const { return "/" + path.upToLastOccurrenceOf("/", false, false); }
};

/** How macOS answered the request to load the driver's kext. */
struct LoadAnswer
{
    enum class Kind
    {
        notAsked,       // the request was not made (or its answer was lost)
        loaded,         // the driver runs now
        approvalNeeded, // macOS waits for the user to allow the driver's developer
        restartNeeded,  // it will be loaded after the restart
        couldNotLoad    // anything else
    };

    Kind kind = Kind::notAsked;
    int status = -1;      // the load command's exit status
    juce::String output;  // what it wrote
    juce::String command; // the command, as a shell would read it

    /** Decides from the command's status and what it wrote. */
    static LoadAnswer classify(int status, const juce::String& output);

    /** "loaded", "approval needed", "restart needed", "could not load" or "not asked". */
    juce::String getName() const;
};

/** How an administrator script ended, from its one result line ("@vantrel result installed",
    "… lock-held 123", "… link-refused PATH", "… failed STEP STATUS"). */
struct ScriptResult
{
    enum class Kind
    {
        none,        // no result line: the script was ended before it could write one
        installed,   // the items are in place (the load answer is read separately)
        asked,       // the load request was made
        removed,     // the items are gone
        lockHeld,    // another administrator script runs: nothing was changed
        linkRefused, // a symbolic link where a driver file should be: nothing was changed
        failed       // a command failed at step; every item was left whole
    };

    Kind kind = Kind::none;
    int pid = 0;       // lockHeld: the other script's process
    juce::String path; // linkRefused: the link
    juce::String step; // failed: "staging", "swapping", …
    int status = -1;   // failed: the failing command's status

    /** The last result line in a script's output. */
    static ScriptResult read(const juce::String& output);

    /** For people: "the driver files were installed", "another run was at work; nothing was changed" … */
    juce::String describe() const;

    /** The result line's word: "installed", "lock-held", …; "unfinished" for none. */
    static juce::String getName(Kind kind);

    /** For lockHeld, the message for people: "Another installation or removal of the driver is running
        (process N); nothing was <notDone>. Wait until it has finished, then try again." */
    juce::String describeOtherRun(const juce::String& notDone) const;

    /** details (what the script wrote last), followed, when the script said at which step it failed, by
        a line that says so. */
    juce::String withEnding(const juce::String& details) const;
};

/** The driver's files: what is installed where, and the scripts that install and remove them as
    administrator. The scripts are plain /bin/sh, run with -p -e (shellArguments), set their own search
    path first, and report to the program in lines that begin with "@vantrel ": a run line, step lines,
    and one result line (ScriptResult). They also keep everything they and their tools write in the
    record, a root-owned log that the program reads after each run and at its next start. */
namespace DriverFiles
{
/** Where the scripts keep their record: a folder that root makes and owns, readable by everyone. */
inline const juce::String recordFolder = "/Library/Logs/Vantrel";
inline const juce::String recordName = "administrator.log";

/** A record that has grown past this is moved aside (to "administrator.log.1") at the next run. */
constexpr int recordRotationSize = 256 * 1024;

/** The scripts' lock: in a folder that only root can write. */
inline const juce::String lockPath = "/private/var/run/vantrel.lock";

/** Where the scripts stage the items: root's own folders below it, on the items' volume. */
inline const juce::String stagingFolder = "/Library";

/** The five items, in the order they are installed. */
const std::vector<DriverItem>& getItems();

/** The kernel extension among them. */
const DriverItem& getKext();

using KextTool = ::KextTool;

/** The kext tool for that version: kextload up to 10.15, kmutil from 11 on (where kextload only hands
    over to kmutil). */
KextTool getKextToolFor(const SystemVersion& version);

/** The command that asks macOS to load the installed kext. */
juce::StringArray getLoadCommand(KextTool tool);

/** text with the characters that a shell still reads inside double quotes (", $, ` and \) escaped. */
juce::String escapeInDoubleQuotes(const juce::String& text);

/** text in double quotes, escaped. */
juce::String quoted(const juce::String& text);

/** The first symbolic link among the items below payload, the folders on their way and everything
    inside them, as a path relative to payload; empty when there is none. */
juce::String findLink(const juce::File& payload);

/** The install script: takes the lock, finishes what interrupted runs left, copies the items from
    payload once into a staging folder that only root can change (on the items' own volume), refuses a
    staged copy that holds a link, gives the copies to root with modes 755/644, puts each in place by a
    rename (the earlier version set aside first, and put back if the run stops between the two), tells
    the kext cache that /Library/Extensions changed, and as its last command asks macOS to load the kext
    (whose answer never fails the script). runId names the run in the record. */
juce::String buildInstallScript(const juce::File& payload, KextTool tool, const juce::String& runId = "test");

/** A script that only asks macOS to load the installed kext (again). */
juce::String buildLoadScript(KextTool tool, const juce::String& runId = "test");

/** The removal script: first stops, before anything is removed, when one of the given installed items
    is a symbolic link; then asks macOS to unload the kext (by bundle identifier, or by path when that is
    not known) and, for a console user (consoleUserId above 0), to stop the LaunchAgent in that user's
    session, neither of which can fail the script (a driver in use goes at the restart); then removes
    exactly the given items (each by a rename out of its place, then deleted), tells the kext cache that
    /Library/Extensions changed, and clears the copy that macOS staged (kextcache --clear-staging on 10.15,
    kmutil clear-staging from 11 on; never fatal). */
juce::String buildRemovalScript(const std::vector<DriverItem>& present, const juce::String& bundleIdentifier,
                                KextTool tool, int consoleUserId, const juce::String& runId = "test");

/** The arguments with which the root shell runs script. -p: the shell keeps the effective user (root)
    that the privileged start gives it, though the real user is still the one logged in. -e: the first
    failing command ends the script. -c: the script is passed as text, so that no file that the user's
    programs could rewrite is run as root. */
juce::StringArray shellArguments(const juce::String& script);

/** What a script's output says of its load request: the command's status and output, classified; empty
    when the script did not get as far as the request. */
std::optional<LoadAnswer> readLoadAnswer(const juce::String& scriptOutput);

/** The line with which a script announces the load request, so that the program can show that step. */
bool isLoadRequestLine(const juce::String& line);

/** At most count last non-empty lines of text, leaving out the lines a script writes for the program. */
juce::String lastLines(const juce::String& text, int count = 6);
} // namespace DriverFiles
