#pragma once

#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/AppleTool.h"
#include "engine/base/DriverFiles.h"
#include "engine/image/PackageSignature.h"
#include "engine/status/StatusParsers.h"

#include <functional>
#include <optional>
#include <vector>

/** What this Mac says of the driver, its findings: which of its items are installed, the installed kext's
    identity, whether macOS has loaded it, what it answered last and what is on the FireWire bus. Checked
    without administrator rights. What they mean is decided from them, afresh each time (decide,
    StatusDecision.h: nothing decided is kept beside them to go stale), and said in words by StatusWords. */
struct DriverStatus
{
    enum class State
    {
        working, // installed and loaded
        ready,   // installed whole, not loaded, no 003 / 002 on the bus: loaded when it is connected
        waitingForApproval, // macOS is known to wait for the user's approval (no restart gives it)
        waitingForRestart,  // approved and built for the next start, not yet restarted
        connectedNotLoaded, // the interface is on the bus, the driver not loaded, nothing known of approval
        partlyInstalled,    // some items are missing
        damaged,      // the kext lacks its Info.plist or the executable that it names, or an item is a link
        notInstalled, // none is there
        unknown,      // a query failed: the verdict's problem says which
        unsupportedMacOS // macOS 26 or later, which has no FireWire: the interface cannot work here
    };

    /** Whether the user's approval is known to be given or still needed. */
    enum class Approval
    {
        unknown,
        granted,
        needed
    };

    struct Item
    {
        juce::String path; // "/Library/Extensions/Avid00Family.kext"
        bool present = false;
        bool link = false; // a symbolic link stands at its place: not the driver's own file
    };

    using FireWire = StatusParsers::FireWire;

    std::vector<Item> items;
    juce::String bundleIdentifier, shortVersion, bundleVersion; // empty when unknown
    std::optional<bool> loaded;                                 // empty: unknown (or not asked)
    juce::String loadProblem; // why whether macOS loaded it could not be told, when it could not
    FireWire firewire;

    /** The installed kext's team identifier, from its code signature; empty when it has none or it could
        not be read. */
    juce::String teamIdentifier;

    /** Whether the kext bundle is whole: its Info.plist and the executable that it names are there. */
    bool kextWhole = false;

    /** What macOS answered to the last load request since the system started, or, when that was that it
        waits for the user's approval, at any time before (LastLoadAnswer). */
    std::optional<LastLoadAnswer::Kept> lastAnswer;

    /** Whether this Mac's macOS has no FireWire (26 and later), and the version it was told from. */
    bool macOSWithoutFireWire = false;
    SystemVersion macOSVersion;

    /** The last run of an administrator script on this Mac (installation, load request or removal), as
        its record tells it; empty when there was none. It tells what a run did even when the program that
        started it was closed or killed before the end. */
    std::optional<AdministratorRecord::Run> lastRun;

    /** The tools that did not answer within the time limit (ToolTimeLimit) and were ended, by their names
        (nameOf: "codesign", "loaded-kexts" or "firewire"). Wherever the state depends on them it is unknown,
        the verdict's problem naming them.
     */
    juce::StringArray unanswered;

    /** The run that installed the driver that is there (its record notes the disk image's SHA-256, the
        package's and who signed it); empty when the record does not tell it, or nothing is installed. */
    std::optional<AdministratorRecord::Run> installation;

    /** Who signed the package that installation installed, as its record notes it, with the certificate's
        end and the timestamp when this program kept them for that package (signatureDetailed). */
    std::optional<PackageSignature> installedSignature;
    bool signatureDetailed = false;

    /** Why the record may not tell the last run or the installation although it has them: it could not be
        read ("not read: it is a FIFO, not a file"), or only its end was ("only its last 4.0 MB of 60.0 MB
       were read", said when the last run or the installation is not found there); empty when nothing stood in
       the way. */
    juce::String recordProblem;

    /** Hears each tool's answer that check reads, as it came: codesign's, the loaded kexts' (kextstat or
        kmutil) and the FireWire bus's (system_profiler). */
    using AnswerListener = std::function<void(AppleTool tool, const ToolRun& run)>;

    /** Runs every check: the files, the kext's Info.plist, the loaded kexts and the FireWire bus, telling
        listener, when given, each tool's answer. Each tool runs under the program's time limit
        (ToolTimeLimit), so it takes a moment (system_profiler) and at most that limit a tool: not on the
        message thread. */
    static DriverStatus check(const AnswerListener& listener = nullptr);

    /** The files alone, at once: which items are present, and the kext's identity. */
    static DriverStatus checkFiles();

    int countPresent() const;

    /** The kext's item, the one the loaded kexts and codesign are asked about (DriverFiles::getKext()). */
    const Item& kext() const;

    /** The first item at whose place a symbolic link stands; empty when none does. */
    juce::String findLink() const;

    /** Whether tool did not answer within the time limit (it is among unanswered). */
    bool didNotAnswer(AppleTool tool) const { return unanswered.contains(nameOf(tool)); }

    /** A tool that check asks, for people: "system_profiler (the FireWire bus)"; a name that is no tool's
        as it is. */
    juce::String describeTool(AppleTool tool) const;
    juce::String describeTool(const juce::String& name) const;
};
