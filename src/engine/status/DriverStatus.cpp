#include "engine/status/DriverStatus.h"

#include "engine/base/InstallLog.h"
#include "engine/status/CodeSignature.h"
#include "engine/text/Sentence.h"
#include "engine/text/TimeText.h"
#include "engine/text/VisibleText.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
juce::var jsonOptional(const std::optional<bool>& value)
{
    return value.has_value() ? juce::var(*value) : juce::var();
}

/** JUCE writes BEL inside a string as \a, which JSON does not have: every JSON reader refuses it. It
    becomes \u0007; the other escapes JUCE writes are JSON's own. A backslash appears only inside
    strings, always escaping the character after it. */
juce::String withValidEscapes(const juce::String& json)
{
    if (!json.contains("\\a"))
        return json;

    juce::MemoryOutputStream result(json.getNumBytesAsUTF8() + 64);

    for (auto p = json.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            result.appendUTF8Char(c);
            continue;
        }

        auto escaped = p.getAndAdvance();

        if (escaped == 'a')
            result << "\\u0007";
        else
        {
            result.appendUTF8Char('\\');
            result.appendUTF8Char(escaped);
        }
    }

    return result.toUTF8();
}

juce::var jsonText(const juce::String& text)
{
    return text.isNotEmpty() ? juce::var(text) : juce::var();
}
} // namespace

DriverStatus DriverStatus::checkFiles()
{
    DriverStatus status;
    auto root = getPlatform().getSystemRoot();

    for (auto& item : DriverFiles::getItems())
    {
        auto file = root.getChildFile(item.path);
        status.items.push_back(
            {item.getInstalledPath(), file.exists() || file.isSymbolicLink(), file.isSymbolicLink()});
    }

    auto kext = root.getChildFile(DriverFiles::getKext().path);
    auto plist = kext.getChildFile("Contents/Info.plist");

    auto plistRead = OutsideFile::read(plist, StatusParsers::maxBundleInfoSize);

    if (plistRead.outcome == OutsideFile::Read::Outcome::refused)
        InstallLog::noteIgnored(plist, plistRead.problem);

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
    status.decide({});
    return status;
}

DriverStatus DriverStatus::check(const AnswerListener& listener)
{
    auto& system = getPlatform();
    ScopedToolTimeLimit limit;
    auto status = checkFiles();
    auto heard = [&listener, &status](const char* tool, ToolRun run)
    {
        if (run.timedOut)
            status.unanswered.addIfNotAlreadyThere(tool);

        if (listener != nullptr)
            listener(tool, run);

        return run;
    };
    auto record = AdministratorRecord::read();
    status.lastRun = AdministratorRecord::findLastRunIn(record.text);

    // What the record and macOS said of an installed driver: nothing, once none of it is there.
    if (status.countPresent() > 0)
    {
        status.installation = AdministratorRecord::findInstallationIn(record.text);
        status.lastAnswer = LastLoadAnswer::read();

        if (status.installation.has_value() && status.installation->noted("signer").isNotEmpty())
        {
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

    if (status.items[3].present)
    {
        auto kext = system.getSystemRoot().getChildFile(DriverFiles::getKext().path);
        status.teamIdentifier =
            CodeSignature::readTeamIdentifier(heard("codesign", system.readCodeSignature(kext)).output)
                .value_or(juce::String());
    }
    juce::String loadProblem;

    if (status.bundleIdentifier.isNotEmpty())
    {
        auto run =
            heard("loaded-kexts", system.queryLoadedKext(status.bundleIdentifier,
                                                         DriverFiles::getKextToolFor(status.macOSVersion)));
        auto command = ToolRun::quoteCommandLine(run.commandLine);

        if (!run.succeeded())
            loadProblem = command + ": " + run.describe();
        else if ((status.loaded = StatusParsers::parseLoaded(run.output, status.bundleIdentifier));
                 !status.loaded)
            loadProblem = command + " answered what this program cannot read: " +
                          ScriptOutput::lastLines(run.output, 2);
    }
    else if (status.items[3].present)
    {
        loadProblem = "the installed kext's Info.plist could not be read";
    }

    auto firewire = heard("firewire", system.queryFireWire());

    if (!firewire.succeeded())
        status.firewire.problem =
            ToolRun::quoteCommandLine(firewire.commandLine) + ": " + firewire.describe();
    else if (auto found = StatusParsers::parseFireWire(firewire.output))
        status.firewire = *found;
    else
        status.firewire.problem = "system_profiler answered what this program cannot read";

    status.decide(loadProblem);
    return status;
}

void DriverStatus::decide(const juce::String& loadProblem)
{
    auto present = countPresent();
    problem.clear();

    // What is known of the interface, the approval and a restart.
    interfaceConnected.reset();

    if (firewire.bus.has_value())
    {
        interfaceConnected = false;

        for (auto& device : firewire.devices)
            if (isInterfaceName(device))
                interfaceConnected = true;
    }

    using Kind = LoadAnswer::Kind;
    auto answered = [&](Kind kind) { return lastAnswer.has_value() && lastAnswer->kind == kind; };
    approval = loaded.value_or(false) || answered(Kind::loaded) || answered(Kind::restartNeeded)
                   ? Approval::granted
               : answered(Kind::approvalNeeded) ? Approval::needed
                                                : Approval::unknown;
    restartPending.reset();

    if (loaded.value_or(false))
        restartPending = false;
    else if (answered(Kind::restartNeeded))
        restartPending = true;

    if (macOSWithoutFireWire)
        state = State::unsupportedMacOS; // whatever is installed: nothing can make the interface work here
    else if (present == 0)
        state = State::notInstalled;
    else if (present < (int)items.size())
        state = State::partlyInstalled;
    else if (!kextWhole || findLink().isNotEmpty())
        state = State::damaged;
    else if (!loaded.has_value())
    {
        state = State::unknown;
        problem = loadProblem.isNotEmpty() ? loadProblem
                                           : juce::String("macOS was not asked whether it loaded the driver");
    }
    else if (*loaded)
        state = State::working;
    else if (approval == Approval::needed)
        state = State::waitingForApproval;
    else if (restartPending.value_or(false))
        state = State::waitingForRestart;
    else if (interfaceConnected.value_or(false))
        state = State::connectedNotLoaded;
    else
        state = State::ready; // macOS loads a device's driver when the device appears

    // Past the files, every state rests on the tools' answers: one that did not come leaves it untold.
    auto restsOnTools = state != State::unsupportedMacOS && state != State::notInstalled &&
                        state != State::partlyInstalled && state != State::damaged;

    if (restsOnTools && !unanswered.isEmpty())
    {
        juce::StringArray tools;

        for (auto& tool : unanswered)
            tools.add(describeTool(tool));

        state = State::unknown;
        problem = tools.joinIntoString(" and ") + " did not answer within " + ToolTimeLimit::describe();
    }
}

juce::String DriverStatus::describeTool(const juce::String& tool) const
{
    if (tool == "codesign")
        return "codesign (the driver's signature)";

    if (tool == "loaded-kexts")
        return juce::String(DriverFiles::getKextToolFor(macOSVersion) == KextTool::kmutil ? "kmutil"
                                                                                          : "kextstat") +
               " (whether macOS has loaded the driver)";

    if (tool == "firewire")
        return "system_profiler (the FireWire bus)";

    return tool;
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

    for (auto& item : items)
        count += item.present ? 1 : 0;

    return count;
}

juce::String DriverStatus::describeLastAnswer() const
{
    if (!lastAnswer.has_value())
        return {};

    LoadAnswer answer;
    answer.kind = lastAnswer->kind;
    auto text = answer.getName();

    if (lastAnswer->missingLibrary.isNotEmpty())
        text << " (" << lastAnswer->missingLibrary << " was not found)";

    if (lastAnswer->beforeLastStart)
        text << ", before the last restart";

    return text;
}

juce::String DriverStatus::describeVersion() const
{
    if (shortVersion.isEmpty())
        return bundleVersion;

    if (bundleVersion.isEmpty() || bundleVersion == shortVersion)
        return shortVersion;

    return shortVersion + " (" + bundleVersion + ")";
}

juce::String DriverStatus::getStateName() const
{
    switch (state)
    {
    case State::working:
        return "working";
    case State::ready:
        return "ready";
    case State::waitingForApproval:
        return "waiting-for-approval";
    case State::waitingForRestart:
        return "waiting-for-restart";
    case State::connectedNotLoaded:
        return "connected-not-loaded";
    case State::damaged:
        return "damaged";
    case State::partlyInstalled:
        return "partly-installed";
    case State::notInstalled:
        return "not-installed";
    case State::unknown:
        return "unknown";
    case State::unsupportedMacOS:
        return "unsupported-macos";
    }

    return {};
}

juce::String DriverStatus::describeState() const
{
    switch (state)
    {
    case State::working:
        return "The driver is installed and macOS has loaded it.";
    case State::ready:
        return "The driver is installed; macOS loads it when the 003 / 002 is connected and switched on.";
    case State::waitingForApproval:
        return "The driver is installed, but macOS waits for you to allow it.";
    case State::waitingForRestart:
        return "The driver is installed and allowed; macOS loads it after the next restart.";
    case State::connectedNotLoaded:
        return "The 003 / 002 is connected, but macOS has not loaded the driver.";
    case State::damaged:
        if (findLink().isNotEmpty())
            return "The driver is damaged: " + visibleText(findLink()) +
                   " is a symbolic link, not the driver's own file.";

        return "The driver is damaged: its kernel extension lacks files that it needs.";
    case State::partlyInstalled:
        return "The driver is only partly installed: " + juce::String((int)items.size() - countPresent()) +
               " of its " + juce::String((int)items.size()) + " parts are missing.";
    case State::notInstalled:
        return "The driver is not installed.";
    case State::unknown:
        return asSentence("The driver's state could not be told: " + visibleText(problem));
    case State::unsupportedMacOS:
        return "This Mac runs macOS 26 or later, which has no FireWire: the 003 / 002 cannot be used on it "
               "with "
               "any driver.";
    }

    return {};
}

juce::String DriverStatus::toText() const
{
    juce::StringArray lines;
    lines.add("State: " + getStateName() + " - " + describeState());

    if (macOSWithoutFireWire)
        lines.add("macOS: " + macOSVersion.toString() + ", which has no FireWire");

    for (auto& item : items)
        lines.add(juce::String(item.present ? "Installed: " : "Missing: ") + item.path +
                  (item.link ? " (a symbolic link)" : ""));

    if (bundleIdentifier.isNotEmpty())
        lines.add("Kext: " + bundleIdentifier +
                  (describeVersion().isNotEmpty() ? ", version " + describeVersion() : ""));
    else if (countPresent() > 0)
        lines.add("Kext: its identity could not be read");

    if (teamIdentifier.isNotEmpty())
        lines.add("Team: " + teamIdentifier);

    if (countPresent() > 0)
        lines.add(juce::String("Approval: ") + (approval == Approval::granted  ? "given"
                                                : approval == Approval::needed ? "needed"
                                                                               : "unknown"));

    if (loaded.has_value())
        lines.add(juce::String("Loaded: ") + (*loaded ? "yes" : "no"));
    else if (countPresent() > 0)
        lines.add("Loaded: unknown");

    if (lastAnswer.has_value())
        lines.add("Last load request: " + describeLastAnswer());

    if (!firewire.bus.has_value())
        lines.add("FireWire: unknown (" + firewire.problem + ")");
    else if (!*firewire.bus)
        lines.add("FireWire: no FireWire bus");
    else if (firewire.devices.isEmpty())
        lines.add("FireWire: a bus with no device on it");
    else
        lines.add("FireWire: " + firewire.devices.joinIntoString(", "));

    if (installation.has_value() && installation->noted("image-sha256").isNotEmpty())
        lines.add("Installed from: the disk image with SHA-256 " + installation->noted("image-sha256"));

    if (lastRun.has_value())
        lines.add("Last administrator run: " + lastRun->describe());

    for (auto& tool : unanswered)
        lines.add("Unanswered: " + describeTool(tool) + " did not answer within " +
                  ToolTimeLimit::describe());
    if (recordProblem.isNotEmpty())
        lines.add("Administrator record: " + recordProblem);

    // Paths, names and tools' words as read: shown on a terminal or in the window, never acted on.
    return visibleText(lines.joinIntoString("\n"));
}

juce::var DriverStatus::jsonSigner() const
{
    if (!installedSignature.has_value())
        return {};

    auto& signature = *installedSignature;
    auto* signer = new juce::DynamicObject();
    juce::var json(signer);
    signer->setProperty("name", jsonText(signature.signerName()));
    signer->setProperty("team", jsonText(signature.teamIdentifier));
    signer->setProperty("expires", signature.expires.has_value()
                                       ? juce::var(TimeText::toIso8601(*signature.expires))
                                       : juce::var());
    signer->setProperty("timestamped",
                        signatureDetailed ? juce::var(signature.timestamp.isNotEmpty()) : juce::var());
    signer->setProperty("trusted", signature.kind == PackageSignature::Kind::trusted);
    return json;
}

juce::String DriverStatus::toJson() const
{
    auto* object = new juce::DynamicObject();
    juce::var json(object);

    object->setProperty("state", getStateName());
    object->setProperty("bundleIdentifier", jsonText(bundleIdentifier));
    object->setProperty("version", jsonText(describeVersion()));
    object->setProperty("teamIdentifier", jsonText(teamIdentifier));
    object->setProperty("loaded", jsonOptional(loaded));
    object->setProperty("approval", approval == Approval::granted  ? "granted"
                                    : approval == Approval::needed ? "needed"
                                                                   : "unknown");
    object->setProperty("interfaceConnected", jsonOptional(interfaceConnected));
    object->setProperty("restartPending", jsonOptional(restartPending));
    object->setProperty("macOSHasFireWire", !macOSWithoutFireWire);
    object->setProperty("lastLoadAnswer",
                        lastAnswer.has_value() ? juce::var(describeLastAnswer()) : juce::var());

    juce::Array<juce::var> itemList;

    for (auto& item : items)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("path", item.path);
        entry->setProperty("present", item.present);
        entry->setProperty("link", item.link);
        itemList.add(juce::var(entry));
    }

    object->setProperty("items", itemList);

    juce::Array<juce::var> tools;

    for (auto& tool : unanswered)
        tools.add(tool);

    object->setProperty("unanswered", tools);

    auto* bus = new juce::DynamicObject();
    bus->setProperty("bus", jsonOptional(firewire.bus));
    juce::Array<juce::var> devices;

    for (auto& device : firewire.devices)
        devices.add(device);

    bus->setProperty("devices", devices);
    object->setProperty("firewire", juce::var(bus));

    // Which kext policies a profile installed is kept where only root may look (and SIP protects it); the
    // profiles tool's listing of device profiles needs root too, and its format was not confirmed.
    object->setProperty("kextPolicyProfile", juce::var());

    juce::var run;

    if (lastRun.has_value())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("kind", lastRun->kind);
        entry->setProperty("started", jsonText(TimeText::isoFromOffsetText(lastRun->started)));
        entry->setProperty("result", ScriptResult::getName(lastRun->result.kind));
        entry->setProperty("description", lastRun->describe());
        run = juce::var(entry);
    }

    object->setProperty("lastRun", run);

    // What the installed driver came from, as the installation's record noted it: the fleet's pin.
    juce::var from;

    if (installation.has_value())
    {
        auto* entry = new juce::DynamicObject();
        auto noted = [&](const char* name)
        {
            auto value = installation->noted(name);
            return value.isEmpty() ? juce::var() : juce::var(value);
        };

        entry->setProperty("started", jsonText(TimeText::isoFromOffsetText(installation->started)));
        entry->setProperty("imageSha256", noted("image-sha256"));
        entry->setProperty("packageSha256", noted("package-sha256"));
        entry->setProperty("signer", jsonSigner());

        // The record's own line, as earlier versions gave it in "signer": kept for one release.
        entry->setProperty("signerText", noted("signer"));
        from = juce::var(entry);
    }

    object->setProperty("installation", from);
    object->setProperty("recordProblem", jsonText(recordProblem));

    return withValidEscapes(juce::JSON::toString(json, true));
}
