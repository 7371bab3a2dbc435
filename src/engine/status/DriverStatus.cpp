/*
 * Collects what this Mac says of the driver into one DriverStatus, leaving its meaning to decide.
 * checkFiles looks only at the disk and the system's version. check starts from its result, adds
 * what the administrator record tells, then asks codesign, the kext tool and system_profiler in
 * turn. The order matters: the bundle identifier and macOS version found by checkFiles shape the
 * later questions, and a failed step leaves its finding empty, with a problem text for the load
 * and bus queries, instead of ending the check.
 */
#include "engine/status/DriverStatus.h"

#include "engine/base/InstallLog.h"
#include "engine/status/CodeSignature.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

DriverStatus DriverStatus::checkFiles()
{
    DriverStatus status;
    auto root = getPlatform().getSystemRoot();

    for (auto& item : DriverFiles::getItems())
    {
        // exists() follows a link, so a link whose target is gone is caught only by
        // isSymbolicLink(): it counts as present, and decide then reports damage rather than a
        // missing item.
        auto file = root.getChildFile(item.path);
        status.items.push_back(
            {item.getInstalledPath(), file.exists() || file.isSymbolicLink(), file.isSymbolicLink()});
    }

    auto kext = root.getChildFile(DriverFiles::getKext().path);
    auto plist = kext.getChildFile("Contents/Info.plist");

    auto plistRead = OutsideFile::read(plist, StatusParsers::maxBundleInfoSize);

    if (plistRead.outcome == OutsideFile::Read::Outcome::refused)
        InstallLog::noteIgnored(plist, plistRead.problem);

    // Without a parsed Info.plist the identity stays empty and kextWhole false. An executable name
    // holding a slash, such as "../x", is never looked up, which keeps the lookup inside
    // Contents/MacOS; a plist that names no executable passes as whole.
    if (auto info = StatusParsers::parseBundleInfo(plistRead.text))
    {
        status.bundleIdentifier = info->identifier;
        status.shortVersion = info->shortVersion;
        status.bundleVersion = info->version;

        // A kext whose executable is missing (an interrupted copy, a disk error) cannot load.
        status.kextWhole =
            info->executable.isEmpty() ||
            (!info->executable.containsChar('/') &&
             kext.getChildFile("Contents/MacOS").getChildFile(info->executable).existsAsFile());
    }

    status.macOSVersion = getMacOSVersion();
    status.macOSWithoutFireWire = lacksFireWire(status.macOSVersion, getKernelRelease());
    return status;
}

DriverStatus DriverStatus::check(const AnswerListener& listener)
{
    auto& system = getPlatform();
    // Has to live until the return, as the tools below run under it.
    ScopedToolTimeLimit limit;
    auto status = checkFiles();
    // Each tool's run passes through here before it is parsed, so a timeout is noted and the
    // listener hears even an answer that cannot be read. The run is handed back for use in the
    // same expression.
    auto heard = [&listener, &status](AppleTool tool, ToolRun run)
    {
        if (run.timedOut)
            status.unanswered.addIfNotAlreadyThere(nameOf(tool));

        if (listener != nullptr)
            listener(tool, run);

        return run;
    };
    auto record = AdministratorRecord::read();
    // Looked up even when no item is present, since a removal leaves a last run but no driver.
    status.lastRun = AdministratorRecord::findLastRunIn(record.text);

    // What the record and macOS said of an installed driver: nothing, once none of it is there.
    if (status.countPresent() > 0)
    {
        status.installation = AdministratorRecord::findInstallationIn(record.text);
        status.lastAnswer = LastLoadAnswer::read();

        if (status.installation.has_value() && status.installation->noted("signer").isNotEmpty())
        {
            // Must come before complete, which works on this signature.
            status.installedSignature = PackageSignature::fromRecord(status.installation->noted("signer"));
            status.signatureDetailed = InstalledSignature::complete(
                status.installation->noted("package-sha256"), *status.installedSignature);
        }
    }

    // What the record could not tell is said; a cut record's end is said only where it lacks something.
    if (record.problem.isNotEmpty() ||
        (record.leftOut > 0 &&
         (!status.lastRun.has_value() || (status.countPresent() > 0 && !status.installation.has_value()))))
        status.recordProblem = record.describeGap();

    if (status.kext().present)
    {
        auto kext = system.getSystemRoot().getChildFile(DriverFiles::getKext().path);
        status.teamIdentifier = CodeSignature::readTeamIdentifier(
                                    heard(AppleTool::codesign, system.readCodeSignature(kext)).output)
                                    .value_or(juce::String());
    }

    if (status.bundleIdentifier.isNotEmpty())
    {
        auto run = heard(AppleTool::loadedKexts,
                         system.queryLoadedKext(status.bundleIdentifier,
                                                DriverFiles::getKextToolFor(status.macOSVersion)));
        // Three ends: a failed run or an unreadable answer leaves loaded empty and sets
        // loadProblem; otherwise loaded holds true or false. The test below asks whether the
        // optional has a value, so a plain "not loaded" is no problem.
        auto command = ToolRun::quoteCommandLine(run.commandLine);

        if (!run.succeeded())
            status.loadProblem = command + ": " + run.describe();
        else if ((status.loaded = StatusParsers::parseLoaded(run.output, status.bundleIdentifier));
                 !status.loaded)
            status.loadProblem = command + " answered what this program cannot read: " +
                                 ScriptOutput::lastLines(run.output, 2);
    }
    else if (status.kext().present)
    {
        status.loadProblem = "the installed kext's Info.plist could not be read";
    }

    // Asked whatever is installed.
    auto firewire = heard(AppleTool::firewire, system.queryFireWire());

    if (!firewire.succeeded())
        status.firewire.problem =
            ToolRun::quoteCommandLine(firewire.commandLine) + ": " + firewire.describe();
    else if (auto found = StatusParsers::parseFireWire(firewire.output))
        status.firewire = *found;
    else
        status.firewire.problem = "system_profiler answered what this program cannot read";

    return status;
}

juce::String DriverStatus::describeTool(AppleTool tool) const
{
    switch (tool)
    {
    case AppleTool::codesign:
        return "codesign (the driver's signature)";
    case AppleTool::loadedKexts:
        return juce::String(DriverFiles::getKextToolFor(macOSVersion) == KextTool::kmutil ? "kmutil"
                                                                                          : "kextstat") +
               " (whether macOS has loaded the driver)";
    case AppleTool::firewire:
        return "system_profiler (the FireWire bus)";
    case AppleTool::csrutil:
    case AppleTool::pkgutil:
        break;
    }

    return nameOf(tool);
}

juce::String DriverStatus::describeTool(const juce::String& name) const
{
    // Turns a name kept in unanswered back into its tool.
    auto tool = valueOf(appleToolWords, name);
    return tool.has_value() ? describeTool(*tool) : name;
}

juce::String DriverStatus::findLink() const
{
    for (auto& item : items)
        if (item.link)
            return item.path;

    return {};
}

int DriverStatus::countPresent() const
{
    int count = 0;

    // Links count too; with one of three items missing this gives 2, which decide reads as partly
    // installed.
    for (auto& item : items)
        count += item.present ? 1 : 0;

    return count;
}

const DriverStatus::Item& DriverStatus::kext() const
{
    // Static, so the returned reference stays valid; its present is false, so callers need no null
    // check.
    static const Item none{DriverFiles::getKext().getInstalledPath()};

    for (auto& item : items)
        if (item.path == none.path)
            return item;

    return none; // (a status made by hand, without the items)
}
