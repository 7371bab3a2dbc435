/*
 * Answers the simulated Mac's questions out of a diagnostic report. The constructor parses
 * system.json once and sets the version from it; prepare then rebuilds the sandbox from the
 * report's list of items. System values are looked up in the parsed JSON, tool runs in the report
 * itself by a short key. Questions noted as unanswered collect in one list behind a mutex, which
 * starts filling during construction and is not emptied by prepare.
 */
#include "simulation/ReplayedPlatform.h"

#include "engine/administrator/AdministratorScript.h"
#include "engine/text/JsonText.h"

#include <sys/stat.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The member report must stay declared before system, which is parsed from it here. Without a
// system.json the text is "{}", so later lookups find no property instead of failing.
ReplayedPlatform::ReplayedPlatform(const juce::File& sandbox, const juce::URL& downloadAddress,
                                   DiagnosticReport replayed)
    : SimulatedPlatform(sandbox, downloadAddress), report(std::move(replayed)),
      system(JsonText::read(report.text("system.json").value_or("{}")))
{
    // What the simulation decides from the version (kextstat or kmutil, the scripts' stand-ins) follows
    // the reported one.
    juce::String kernelRelease;
    // The result is not checked: a missing value leaves kernelRelease empty and is already noted
    // as unanswered.
    readSystemText("kern.osrelease", kernelRelease);
    auto reported =
        SystemVersion::fromSystem(getOperatingSystemName(), getOperatingSystemType(), kernelRelease.trim());

    // Otherwise the version stays as SimulatedPlatform set it.
    if (reported.isKnown())
        version = reported;

    firewire = FireWire::none;
}

// Only the entry's presence counts: an items.txt that is there but empty passes, and prepare then
// makes none of the driver's files.
juce::String ReplayedPlatform::whyNotReplayable(const DiagnosticReport& report)
{
    // Which of the driver's files are there is what every state rests on: without it, any state would be
    // made up.
    if (report.find("files/items.txt") != nullptr)
        return {};

    auto why = report.whyUnreadable("files/items.txt");
    return "the report has no answer for the driver's items (" +
           (why.isNotEmpty() ? why : juce::String("it has no files/items.txt")) + ")";
}

void ReplayedPlatform::prepare()
{
    // Must come first, since everything below writes into the sandbox that this clears.
    reset(true);
    auto root = getInstallRoot();
    root.createDirectory();

    // The places the driver's files can be, each as the report found it; nothing else is made.
    juce::StringArray known;

    for (auto& item : DriverFiles::getItems())
        known.add(item.getInstalledPath());

    auto kext = DriverFiles::getKext().getInstalledPath();
    known.add(kext + "/Contents/Info.plist");
    auto executables = kext + "/Contents/MacOS/";

    // Each line is a kind, one space and a path, as in "folder /Library/A b". Splitting at the
    // first space keeps "/Library/A b" whole.
    for (auto& line : juce::StringArray::fromLines(report.text("files/items.txt").value_or("")))
    {
        auto kind = line.upToFirstOccurrenceOf(" ", false, false);
        auto path = line.fromFirstOccurrenceOf(" ", false, false);
        auto executable =
            path.startsWith(executables) ? path.substring(executables.length()) : juce::String();
        // Executables are not in the known list, so they are accepted by place: exactly one name
        // directly inside Contents/MacOS. "MacOS/x" passes, while "MacOS/a/x" and "MacOS/.." do
        // not, so no line can lead out of that folder this way.
        auto isExecutable = executable.isNotEmpty() && !executable.containsAnyOf("/\\") &&
                            executable != "." && executable != "..";

        if (!known.contains(path) && !isExecutable)
            continue;

        // The leading slash has to go: getChildFile takes an absolute path as it is, which would
        // name the real system's file instead of the sandbox's.
        auto file = root.getChildFile(path.substring(1));

        // A line may come before the one for its folder, so the parents are made here. Any other
        // kind makes nothing.
        if (kind == "folder" || kind == "file" || kind == "link")
            file.getParentDirectory().createDirectory();

        auto isInfo = path == kext + "/Contents/Info.plist";

        // A kext's Info.plist that the report has not (the Mac could not read it, or the report cannot) is
        // an empty one: the status says it cannot be read, as it would have on that Mac.
        if (kind == "file" && isInfo && report.find("files/Info.plist") == nullptr)
            noteUnanswered("the kext's Info.plist (" + whyNoEntry("files/Info.plist") + ")");

        // Apart from Info.plist, files are recreated empty: only their presence is replayed, not
        // their contents.
        if (kind == "folder")
            file.createDirectory();
        else if (kind == "file")
            file.replaceWithText(isInfo ? report.text("files/Info.plist").value_or("") : juce::String());
        else if (kind == "link")
            juce::File("/nonexistent").createSymbolicLink(file, true); // a link, wherever it led
    }

    // What the administrator scripts and the program kept (and what the report holds of them but cannot
    // read: no answer).
    for (auto [entry, what] :
         {std::pair<const char*, const char*>{"administrator-record.log", "the administrator record"},
          {"last-load-answer", "macOS's last load answer"}})
        if (auto why = report.whyUnreadable(entry); why.isNotEmpty())
            noteUnanswered(juce::String(what) + " (" + why + ")");

    if (auto record = report.text("administrator-record.log"))
    {
        auto folder = root.getChildFile(AdministratorScript::recordFolder.substring(1));
        folder.createDirectory();
        // Set explicitly, so that the modes here and below do not depend on this process's umask.
        chmod(folder.getFullPathName().toRawUTF8(), 0755);
        auto file = folder.getChildFile(AdministratorScript::recordName);
        file.replaceWithText(*record);
        chmod(file.getFullPathName().toRawUTF8(), 0644);
    }

    if (auto answer = report.text("last-load-answer"))
    {
        getSupportFolder().createDirectory();
        getSupportFolder().getChildFile("last-load-answer").replaceWithText(*answer);
    }
}

int ReplayedPlatform::getOperatingSystemType()
{
    auto type = JsonText::intValue(system["osType"]);

    // The comma operator notes the question first, then returns the simulated Mac's value.
    if (!type.has_value())
        return noteUnanswered("JUCE's system type"), SimulatedPlatform::getOperatingSystemType();

    return *type;
}

juce::String ReplayedPlatform::getOperatingSystemName()
{
    if (!system["osName"].isString())
        return noteUnanswered("JUCE's system name"), SimulatedPlatform::getOperatingSystemName();

    return system["osName"].toString();
}

// A name missing from the report is noted; one that is there without a number is itself an answer,
// so it fails without a note. On failure value is left untouched.
bool ReplayedPlatform::readSystemValue(const char* name, int32_t& value)
{
    auto values = system["values"];

    if (!values.hasProperty(name))
    {
        noteUnanswered(juce::String("sysctl ") + name);
        return false;
    }

    auto reported = JsonText::intValue(values[name]);

    if (!reported.has_value())
        return false; // the reported Mac could not read it either (or the report holds no number)

    value = (int32_t)*reported;
    return true;
}

bool ReplayedPlatform::readSystemText(const char* name, juce::String& value)
{
    auto texts = system["texts"];

    if (!texts.hasProperty(name))
    {
        noteUnanswered(juce::String("sysctl ") + name);
        return false;
    }

    auto reported = texts[name];

    // A JSON null parses to a void var: the name was asked about, but had no value.
    if (reported.isVoid())
        return false;

    value = reported.toString();
    return true;
}

std::optional<juce::Time> ReplayedPlatform::getBootTime()
{
    auto reported = system["bootTime"];

    if (!reported.isString())
        return {};

    auto time = juce::Time::fromISO8601(reported.toString());
    // fromISO8601 gives time zero for text it cannot parse, so zero milliseconds means no boot
    // time.
    return time.toMilliseconds() != 0 ? std::optional<juce::Time>(time) : std::nullopt;
}

// The report is searched by tool alone; commandLine only serves the note and the substitute run.
// So readCodeSignature gets the same reported answer for any path, but without one, two different
// paths leave two notes.
ToolRun ReplayedPlatform::answer(const juce::String& tool, const juce::StringArray& commandLine)
{
    if (auto run = report.toolAnswer(tool))
        return *run;

    auto why = report.whyNoToolAnswer(tool);
    noteUnanswered(tool + " (" + ToolRun::quoteCommandLine(commandLine) + ")" +
                   (why.isNotEmpty() ? ": " + why : juce::String()));
    ToolRun run;
    run.commandLine = commandLine;
    run.reason = "the report has no answer of this tool";
    return run;
}

ToolRun ReplayedPlatform::queryLoadedKext(const juce::String& bundleIdentifier, KextTool tool)
{
    return answer("loaded-kexts", loadedKextCommand(bundleIdentifier, tool));
}

ToolRun ReplayedPlatform::queryFireWire()
{
    return answer("firewire", {"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"});
}

ToolRun ReplayedPlatform::readCodeSignature(const juce::File& path)
{
    return answer("codesign", {"/usr/bin/codesign", "--display", "--verbose", path.getFullPathName()});
}

ToolRun ReplayedPlatform::querySystemIntegrity()
{
    return answer("csrutil", {"/usr/bin/csrutil", "status"});
}

// Does not go through answer, whose fallback is a run that never started.
ToolRun ReplayedPlatform::checkPackageSignature(const juce::File& package)
{
    if (auto run = report.toolAnswer("pkgutil"))
        return *run;

    auto why = report.whyNoToolAnswer("pkgutil");
    noteUnanswered("pkgutil (--check-signature: the simulated Mac's answer is given)" +
                   (why.isNotEmpty() ? ": " + why : juce::String()));
    return SimulatedPlatform::checkPackageSignature(package);
}

int ReplayedPlatform::getConsoleUserId()
{
    return JsonText::intValue(system["consoleUser"]).value_or(-1);
}

// Tries the reasons from the most specific: the entry is held but unreadable, then a "name:
// reason" line in unread.txt, then plain absence. The colon in the match keeps a longer name with
// the same beginning from being taken for this one.
juce::String ReplayedPlatform::whyNoEntry(const juce::String& name) const
{
    auto why = report.whyUnreadable(name);

    if (why.isNotEmpty())
        return why;

    for (auto& line : juce::StringArray::fromLines(report.text("unread.txt").value_or(juce::String())))
        if (line.startsWith(name + ": "))
            return "the Mac could not read it: " + line.fromFirstOccurrenceOf(": ", false, false);

    return "the report has no " + name;
}

void ReplayedPlatform::noteUnanswered(const juce::String& what)
{
    std::lock_guard<std::mutex> held(lock);
    unanswered.addIfNotAlreadyThere(what);
}

juce::StringArray ReplayedPlatform::getUnanswered() const
{
    // Held while the list is copied, so the caller's copy is unaffected by later notes.
    std::lock_guard<std::mutex> held(lock);
    return unanswered;
}
