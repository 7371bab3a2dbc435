/*
 * Turns one driver status into output for two kinds of reader: a sentence or a checklist for
 * people, and a JSON object for programs. Findings are read straight from the status, while
 * conclusions such as the state and the approval come from decide, which the functions that need a
 * verdict call for themselves. Nothing is kept between calls, so they can be made in any order.
 * The text and the JSON share the word tables and the version and load-answer helpers, so both use
 * the same words. They differ on gaps: the checklist can leave a line out, while the JSON keeps
 * its top-level keys and writes null for what is not known.
 */
#include "engine/status/StatusWords.h"

#include "engine/text/JsonText.h"
#include "engine/text/Sentence.h"
#include "engine/text/TimeText.h"
#include "engine/text/VisibleText.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String StatusWords::stateName(DriverStatus::State state)
{
    return wordOf(stateWords, state);
}

juce::String StatusWords::stateName(const DriverStatus& status)
{
    return stateName(decide(status).state);
}

juce::String StatusWords::describeState(const DriverStatus& status)
{
    using State = DriverStatus::State;
    // The sentence follows the verdict, not single findings; status is read again only for details
    // such as the link's path or the count of parts.
    auto verdict = decide(status);

    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a state added without a sentence. The empty return after the switch serves a value outside
    // the enumeration.
    switch (verdict.state)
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
        // A symbolic link is named first because it is the more specific cause; the sentence about
        // lacking files is used only when findLink gives nothing.
        if (status.findLink().isNotEmpty())
            return "The driver is damaged: " + visibleText(status.findLink()) +
                   " is a symbolic link, not the driver's own file.";

        return "The driver is damaged: its kernel extension lacks files that it needs.";
    case State::partlyInstalled:
        // Missing parts are the total less those present: with 5 items of which 3 are present,
        // this reads "2 of its 5 parts are missing".
        return "The driver is only partly installed: " +
               juce::String((int)status.items.size() - status.countPresent()) + " of its " +
               juce::String((int)status.items.size()) + " parts are missing.";
    case State::notInstalled:
        return "The driver is not installed.";
    case State::unknown:
        return asSentence("The driver's state could not be told: " + visibleText(verdict.problem));
    case State::unsupportedMacOS:
        return "This Mac runs macOS 26 or later, which has no FireWire: the 003 / 002 cannot be used on it "
               "with "
               "any driver.";
    }

    return {};
}

juce::String StatusWords::toText(const DriverStatus& status)
{
    auto verdict = decide(status);
    juce::StringArray lines;
    lines.add("State: " + stateName(verdict.state) + " - " + describeState(status));

    if (status.macOSWithoutFireWire)
        lines.add("macOS: " + status.macOSVersion.toString() + ", which has no FireWire");

    for (auto& item : status.items)
        lines.add(juce::String(item.present ? "Installed: " : "Missing: ") + item.path +
                  (item.link ? " (a symbolic link)" : ""));

    // An unreadable identity is worth a line only when some part is present; with nothing
    // installed there is no kext to identify, and the line is left out.
    if (status.bundleIdentifier.isNotEmpty())
        lines.add("Kext: " + status.bundleIdentifier +
                  (describeVersion(status).isNotEmpty() ? ", version " + describeVersion(status) : ""));
    else if (status.countPresent() > 0)
        lines.add("Kext: its identity could not be read");

    if (status.teamIdentifier.isNotEmpty())
        lines.add("Team: " + status.teamIdentifier);

    // Left out when no part is present, whereas toJson gives the approval word in every case.
    if (status.countPresent() > 0)
        lines.add("Approval: " + wordOf(approvalWords, verdict.approval));

    // A known answer is printed even when no part is present, since a kext can stay loaded after
    // its files are gone. An unknown one is printed only when there is something installed to ask
    // about.
    if (status.loaded.has_value())
        lines.add(juce::String("Loaded: ") + (*status.loaded ? "yes" : "no"));
    else if (status.countPresent() > 0)
        lines.add("Loaded: unknown");

    if (status.lastAnswer.has_value())
        lines.add("Last load request: " + describeLastAnswer(status));

    // The order matters: bus is an optional, so it must be known to hold a value before it is
    // dereferenced, and the device list is looked at only once a bus is known to exist.
    if (!status.firewire.bus.has_value())
        lines.add("FireWire: unknown (" + status.firewire.problem + ")");
    else if (!*status.firewire.bus)
        lines.add("FireWire: no FireWire bus");
    else if (status.firewire.devices.isEmpty())
        lines.add("FireWire: a bus with no device on it");
    else
        lines.add("FireWire: " + status.firewire.devices.joinIntoString(", "));

    if (status.installation.has_value() && status.installation->noted("image-sha256").isNotEmpty())
        lines.add("Installed from: the disk image with SHA-256 " +
                  status.installation->noted("image-sha256"));

    if (status.lastRun.has_value())
        lines.add("Last administrator run: " + status.lastRun->describe());

    for (auto& tool : status.unanswered)
        lines.add("Unanswered: " + status.describeTool(tool) + " did not answer within " +
                  ToolTimeLimit::describe());
    if (status.recordProblem.isNotEmpty())
        lines.add("Administrator record: " + status.recordProblem);

    // Paths, names and tools' words as read: shown on a terminal or in the window, never acted on.
    return visibleText(lines.joinIntoString("\n"));
}

juce::String StatusWords::describeLastAnswer(const DriverStatus& status)
{
    if (!status.lastAnswer.has_value())
        return {};

    // Only the kind is copied, so the name is formed from that alone; the library and the restart
    // are added below, giving for example "NAME (LIBRARY was not found), before the last restart".
    LoadAnswer answer;
    answer.kind = status.lastAnswer->kind;
    auto text = answer.getName();

    if (status.lastAnswer->missingLibrary.isNotEmpty())
        text << " (" << status.lastAnswer->missingLibrary << " was not found)";

    if (status.lastAnswer->beforeLastStart)
        text << ", before the last restart";

    return text;
}

// Falls back to whichever version is present and gives an empty string when neither is, which the
// callers take as not known. Equal versions are written once: 11.1.5 and 11.1.5 give "11.1.5",
// while 11.1.5 and 11.1.5f2 give "11.1.5 (11.1.5f2)".
juce::String StatusWords::describeVersion(const DriverStatus& status)
{
    if (status.shortVersion.isEmpty())
        return status.bundleVersion;

    if (status.bundleVersion.isEmpty() || status.bundleVersion == status.shortVersion)
        return status.shortVersion;

    return status.shortVersion + " (" + status.bundleVersion + ")";
}

juce::var StatusWords::jsonSigner(const DriverStatus& status)
{
    if (!status.installedSignature.has_value())
        return {};

    auto& signature = *status.installedSignature;
    auto* signer = new juce::DynamicObject();
    // The var takes a counted reference to the new object and so owns it; the raw pointer is good
    // for filling it in only while json lives.
    juce::var json(signer);
    signer->setProperty("name", JsonText::orNull(signature.signerName()));
    signer->setProperty("team", JsonText::orNull(signature.teamIdentifier));
    signer->setProperty("expires", signature.expires.has_value()
                                       ? juce::var(TimeText::toIso8601(*signature.expires))
                                       : juce::var());
    // Null when the signature was not read in detail, so that an empty timestamp is not reported
    // as a definite false.
    signer->setProperty("timestamped",
                        status.signatureDetailed ? juce::var(signature.timestamp.isNotEmpty()) : juce::var());
    // Never null, unlike its neighbours: every kind other than trusted gives false.
    signer->setProperty("trusted", signature.kind == PackageSignature::Kind::trusted);
    return json;
}

juce::String StatusWords::toJson(const DriverStatus& status)
{
    auto verdict = decide(status);
    auto* object = new juce::DynamicObject();
    juce::var json(object);

    object->setProperty("state", stateName(verdict.state));
    object->setProperty("bundleIdentifier", JsonText::orNull(status.bundleIdentifier));
    object->setProperty("version", JsonText::orNull(describeVersion(status)));
    object->setProperty("teamIdentifier", JsonText::orNull(status.teamIdentifier));
    // Three outcomes are kept apart here: true, false, and null for not known.
    object->setProperty("loaded", JsonText::orNull(status.loaded));
    object->setProperty("approval", wordOf(approvalWords, verdict.approval));
    object->setProperty("interfaceConnected", JsonText::orNull(verdict.interfaceConnected));
    object->setProperty("restartPending", JsonText::orNull(verdict.restartPending));
    object->setProperty("macOSHasFireWire", !status.macOSWithoutFireWire);
    object->setProperty("lastLoadAnswer",
                        status.lastAnswer.has_value() ? juce::var(describeLastAnswer(status)) : juce::var());

    juce::Array<juce::var> itemList;

    for (auto& item : status.items)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("path", item.path);
        entry->setProperty("present", item.present);
        entry->setProperty("link", item.link);
        itemList.add(juce::var(entry));
    }

    // The var takes a copy of the array, so the list must be complete before it is set; an entry
    // added afterwards would not reach the JSON.
    object->setProperty("items", itemList);

    juce::Array<juce::var> tools;

    // Tools are listed by their stored identifiers, where toText puts them through describeTool
    // for people.
    for (auto& tool : status.unanswered)
        tools.add(tool);

    object->setProperty("unanswered", tools);

    auto* bus = new juce::DynamicObject();
    bus->setProperty("bus", JsonText::orNull(status.firewire.bus));
    juce::Array<juce::var> devices;

    for (auto& device : status.firewire.devices)
        devices.add(device);

    // The list is empty both when there is no device and when the bus is unknown; the "bus" value
    // tells the two apart.
    bus->setProperty("devices", devices);
    object->setProperty("firewire", juce::var(bus));

    // Which kext policies a profile installed is kept where only root may look (and SIP protects it); the
    // profiles tool's listing of device profiles needs root too, and its format was not confirmed.
    object->setProperty("kextPolicyProfile", juce::var());

    // Stays void when there was no run, so "lastRun" is still written, as null.
    juce::var run;

    if (status.lastRun.has_value())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("kind", status.lastRun->kind);
        entry->setProperty("started", JsonText::orNull(TimeText::isoFromOffsetText(status.lastRun->started)));
        entry->setProperty("result", ScriptResult::getName(status.lastRun->result.kind));
        entry->setProperty("description", status.lastRun->describe());
        run = juce::var(entry);
    }

    object->setProperty("lastRun", run);

    // What the installed driver came from, as the status.installation's record noted it: the fleet's pin.
    juce::var from;

    if (status.installation.has_value())
    {
        auto* entry = new juce::DynamicObject();
        // Turns an entry the record does not hold, read as empty text, into null instead of "".
        auto noted = [&](const char* name)
        {
            auto value = status.installation->noted(name);
            return value.isEmpty() ? juce::var() : juce::var(value);
        };

        entry->setProperty("started",
                           JsonText::orNull(TimeText::isoFromOffsetText(status.installation->started)));
        entry->setProperty("imageSha256", noted("image-sha256"));
        entry->setProperty("packageSha256", noted("package-sha256"));
        // Built from the status's installedSignature and not from the record, so it can be null
        // while "signerText" holds a line, or the reverse.
        entry->setProperty("signer", jsonSigner(status));

        // The record's own line, as earlier versions gave it in "signer": kept for one release.
        entry->setProperty("signerText", noted("signer"));
        from = juce::var(entry);
    }

    object->setProperty("installation", from);
    object->setProperty("recordProblem", JsonText::orNull(status.recordProblem));

    // Written on one line, the default of write. Unlike toText, the strings do not pass through
    // visibleText here, so a program gets paths and names as they were read.
    return JsonText::write(json);
}
