/*
 * Gathers what a Mac says about the 003 / 002 driver into named in-memory entries, and reads those
 * entries back as tool runs and as a list of oddities. collect first stores system values, then
 * each tool's run, then files, logs and the status. After that it passes the entries through
 * Privacy, and last it puts a summary in front. The summary draws on findOddities, which works
 * only from the stored entries, so it has to be made once the rest is in place. Entry names are
 * the link between writing and reading: toolAnswer and findOddities look up the same names that
 * collect stores.
 */
#include "engine/report/DiagnosticReport.h"

#include "engine/Guidance.h"
#include "engine/InstallLog.h"
#include "engine/JsonText.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/InstallerImage.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The most of a log or record that a report keeps: its end, where the latest runs are. */
constexpr juce::int64 maxLogKept = 256 * 1024;

// Indexed by the value of ToolRun::Outcome, so the order here has to follow the order of its
// enumerators. The names are also what a report's .json entries hold: with a name changed,
// toolAnswer no longer accepts descriptions written with the earlier one.
const char* const outcomeNames[] = {"not-authorized", "not-started", "exited", "signalled", "lost"};

juce::String outcomeName(ToolRun::Outcome outcome)
{
    return outcomeNames[(int)outcome];
}

// The reverse of outcomeName: the position of the matching name is cast back to the enumerator. An
// unknown name, or the empty text that a missing "outcome" gives, yields nothing, and callers take
// that as "not a description of a run".
std::optional<ToolRun::Outcome> outcomeNamed(const juce::String& name)
{
    for (int i = 0; i < (int)std::size(outcomeNames); ++i)
        if (name == outcomeNames[i])
            return (ToolRun::Outcome)i;

    return {};
}

/** The entries of the logs, whose own lines may name the user as such. */
bool isLogEntry(const juce::String& name)
{
    // These names have to equal those that collect stores the two logs under. A log stored under
    // another name would go through Privacy as Source::answer instead of Source::log.
    return name == "install.log" || name == "administrator-record.log";
}

/** A log's or record's end, at most maxLogKept bytes of it whatever its size, when it is a plain file; empty
    otherwise, unread then saying why (nothing when there is no file). */
juce::String readLogEnd(const juce::File& file, const juce::String& entry, juce::StringArray& unread)
{
    auto read = OutsideFile::readEnd(file, maxLogKept);

    // Only a refused file is noted as unread. A file that was neither read nor refused leaves no
    // line, so a missing log does not show up as an oddity.
    if (read.outcome == OutsideFile::Read::Outcome::refused)
        unread.add(entry + ": " + read.problem);

    if (!read.wasRead())
        return {};

    // The note in front tells a reader that the start is missing. With 37856 of 300000 bytes left
    // out, the text begins "[... its first 37856 of 300000 bytes are left out ...]".
    return read.leftOut > 0 ? "[... its first " + juce::String(read.leftOut) + " of " +
                                  juce::String(read.size) + " bytes are left out ...]\n" + read.text
                            : read.text;
}

// Holds everything about a run but its two output streams, which keepTool stores as entries of
// their own. toolAnswer reads back command, outcome, status, timedOut and reason; "ending" is
// there for people and is not read back.
juce::var toolJson(const ToolRun& run)
{
    auto object = std::make_unique<juce::DynamicObject>();
    juce::Array<juce::var> command;

    // One array element per argument, so that an argument with spaces in it comes back whole in
    // toolAnswer.
    for (auto& argument : run.commandLine)
        command.add(argument);

    object->setProperty("command", command);
    object->setProperty("outcome", outcomeName(run.outcome));
    object->setProperty("status", run.status);
    object->setProperty("timedOut", run.timedOut);
    object->setProperty("reason", run.reason);
    object->setProperty("ending", run.describe());
    // The var takes over the object and counts its references from here on, so the unique_ptr has
    // to let go of it.
    return juce::var(object.release());
}

juce::String describeItemKind(const juce::File& file)
{
    // Asked before the other kinds, because those tests follow a link: a link to a folder would be
    // listed as "folder", and one whose target is gone as "absent".
    if (file.isSymbolicLink())
        return "link";

    if (file.isDirectory())
        return "folder";

    return file.existsAsFile() ? "file" : "absent";
}

/** The driver's items and the kext's parts the status looks at, a line each: "folder /Library/…";
    plist is the kext's Info.plist as read. */
juce::String listItems(const juce::String& plist)
{
    // Items are looked for under the platform's system root but listed by their installed path, so
    // the lines read the same whatever the root is.
    auto root = getPlatform().getSystemRoot();
    juce::StringArray lines;

    for (auto& item : DriverFiles::getItems())
        lines.add(describeItemKind(root.getChildFile(item.path)) + " " + item.getInstalledPath());

    auto& kext = DriverFiles::getKext();
    auto contents = root.getChildFile(kext.path).getChildFile("Contents");
    lines.add(describeItemKind(contents.getChildFile("Info.plist")) + " " + kext.getInstalledPath() +
              "/Contents/Info.plist");

    // The executable the Info.plist names (only a plain name is looked for).
    if (auto info = StatusParsers::parseBundleInfo(plist);
        info.has_value() && info->executable.isNotEmpty() && !info->executable.containsChar('/'))
        lines.add(describeItemKind(contents.getChildFile("MacOS").getChildFile(info->executable)) + " " +
                  kext.getInstalledPath() + "/Contents/MacOS/" + info->executable);

    return lines.joinIntoString("\n") + "\n";
}

/** "5 seconds", "300 milliseconds": as ToolTimeLimit::describe says the program's own. */
juce::String describeLimit(int ms)
{
    // Whole seconds are said as seconds, anything else as milliseconds: 1000 gives "1 second",
    // 5000 "5 seconds", 1500 "1500 milliseconds".
    return ms % 1000 == 0 ? juce::String(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                          : juce::String(ms) + " milliseconds";
}

// A void value is how collect marks a system value that could not be read, so it is put into words
// here instead of leaving a blank in the summary.
juce::String describeSystemValue(const juce::var& value)
{
    return value.isVoid() ? juce::String("cannot be read") : value.toString();
}

// system is the object that collect also writes as system.json. The text made here has not been
// through Privacy: collect applies that to the result.
juce::String summarise(const DiagnosticReport& report, const juce::var& system, const DriverStatus& status,
                       const SystemVerdict& verdict)
{
    auto texts = system["texts"];
    juce::String summary;
    summary << "Vantrel diagnostic report\n"
            << "Saved: " << juce::Time::getCurrentTime().toISO8601(true) << "\n"
            << "Program: " << system["program"].toString() << "\n"
            << "macOS: " << system["osName"].toString() << ", build "
            << describeSystemValue(texts["kern.osversion"]) << ", Darwin "
            << describeSystemValue(texts["kern.osrelease"]) << "\n"
            << "Mac: " << describeSystemValue(texts["hw.model"]) << "\n"
            << "Processor: " << describeProcessor() << "\n"
            << "This Mac: "
            << (verdict.isAccepted() ? juce::String("the program can install here") : verdict.message) << "\n"
            << "Driver: " << status.describeState() << " (" << status.getStateName() << ")\n"
            << "Each tool's time limit: " << describeLimit((int)system["toolTimeLimitMs"]) << "\n";

    if (status.problem.isNotEmpty())
        summary << "Why it cannot be told: " << status.problem << "\n";

    auto advice = Guidance::forStatus(status).text;
    summary << "What the program said to do: " << (advice.isNotEmpty() ? advice : juce::String("nothing"))
            << "\n";

    // Worked out from the entries stored so far, so every tool, file and log has to be in the
    // report before this runs.
    auto odd = report.findOddities();

    if (!odd.isEmpty())
        summary << "\nOdd answers:\n- " << odd.joinIntoString("\n- ") << "\n";

    return summary;
}
} // namespace

// Stores the UTF-8 bytes without a terminating zero, so an empty text becomes an entry of size 0.
void DiagnosticReport::add(const juce::String& name, const juce::String& text)
{
    add(name, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// A name that is already there keeps its place and gets the new data, so adding never makes two
// entries of one name. When a tool is kept twice, its last run counts.
void DiagnosticReport::add(const juce::String& name, const juce::MemoryBlock& data)
{
    // JUCE copies an empty block with memcpy from a null pointer: an empty one is made, never copied.
    for (auto& entry : entries)
        if (entry.name == name)
            return void(entry.data = data.isEmpty() ? juce::MemoryBlock() : juce::MemoryBlock(data));

    entries.push_back({name, data});
}

// The result points into entries, so it must not be kept across a later add, which may move them.
const DiagnosticReport::Entry* DiagnosticReport::find(const juce::String& name) const
{
    for (auto& entry : entries)
        if (entry.name == name)
            return &entry;

    return nullptr;
}

// Tells an absent entry (no value) from an empty one (an empty text). Callers that need no
// difference use value_or.
std::optional<juce::String> DiagnosticReport::text(const juce::String& name) const
{
    if (auto* entry = find(name))
        return textFromBytes(entry->data.getData(), entry->data.getSize());

    return {};
}

juce::StringArray DiagnosticReport::listing() const
{
    juce::StringArray lines;

    for (auto& entry : entries)
        lines.add(entry.name + " (" +
                  juce::File::descriptionOfSizeInBytes((juce::int64)entry.data.getSize()) + ")");

    return lines;
}

// Finds the reason by the entry's own name or by a folder above it. With "tools" noted as "it is a
// link", "tools/csrutil.json" gives "tools/csrutil.json cannot be read (tools: it is a link)". The
// slash in the comparison keeps "tools" from matching a name such as "toolset.txt". An empty
// result means only that no reason is noted; the entry may still be absent.
juce::String DiagnosticReport::whyUnreadable(const juce::String& name) const
{
    for (auto& entry : unreadable)
    {
        if (entry.name == name)
            return name + " cannot be read (" + entry.why + ")";

        // A folder (a link in a folder report) that could not be read, with the entry inside it.
        if (name.startsWith(entry.name + "/"))
            return name + " cannot be read (" + entry.name + ": " + entry.why + ")";
    }

    return {};
}

// Puts a ToolRun together again from the three entries that keepTool made. A part noted as
// unreadable gives no answer at all, while a .stdout or .stderr that is merely absent counts as
// empty output.
std::optional<ToolRun> DiagnosticReport::toolAnswer(const juce::String& tool) const
{
    auto description = text("tools/" + tool + ".json");

    if (!description.has_value() || whyNoToolAnswer(tool).isNotEmpty())
        return {};

    auto json = JsonText::read(*description);
    auto outcome = outcomeNamed(json["outcome"].toString());

    if (!json.isObject() || !outcome.has_value())
        return {};

    ToolRun run;
    run.outcome = *outcome;
    // A status that is missing or is no integer becomes -1, so it cannot pass for an exit status
    // of 0.
    run.status = JsonText::intValue(json["status"]).value_or(-1);
    run.timedOut = (bool)json["timedOut"];
    run.reason = json["reason"].toString();

    if (auto* command = json["command"].getArray())
        for (auto& argument : *command)
            run.commandLine.add(argument.toString());

    run.output = text("tools/" + tool + ".stdout").value_or(juce::String());
    run.errorOutput = text("tools/" + tool + ".stderr").value_or(juce::String());
    return run;
}

// Gathers the reasons of all three parts, then checks that the .json really describes a run. It is
// also empty when the tool has no entries at all, so an empty result does not mean that there is
// an answer: toolAnswer tests for the description separately.
juce::String DiagnosticReport::whyNoToolAnswer(const juce::String& tool) const
{
    juce::StringArray why;

    for (auto* part : {".json", ".stdout", ".stderr"})
        why.add(whyUnreadable("tools/" + tool + part));

    if (auto description = text("tools/" + tool + ".json"))
    {
        auto json = JsonText::read(*description);

        if (!json.isObject() || !outcomeNamed(json["outcome"].toString()).has_value())
        {
            // Empty when the text is valid JSON but describes no run, for example with an unknown
            // outcome; the general reason then stands in.
            auto refused = JsonText::whyUnreadable(*description);
            why.add("tools/" + tool + ".json cannot be read (" +
                    (refused.isNotEmpty() ? refused : juce::String("it is no description of a tool's run")) +
                    ")");
        }
    }

    // The parts without a problem have added empty strings; left in, they would show as stray "; "
    // between the reasons.
    why.removeEmptyStrings();
    return why.joinIntoString("; ");
}

juce::StringArray DiagnosticReport::findOddities() const
{
    juce::StringArray odd;

    // What the report holds but cannot be read: a link, a text in another encoding.
    for (auto& entry : unreadable)
        odd.add(whyUnreadable(entry.name));

    // Splits a line at its first ": ", so a problem that holds a colon itself stays whole.
    // "install.log: it is a FIFO, not a file" becomes "the Mac's install.log could not be read (it
    // is a FIFO, not a file)".
    for (auto& line : juce::StringArray::fromLines(text("unread.txt").value_or(juce::String())))
        if (line.isNotEmpty())
            odd.add("the Mac's " + line.upToFirstOccurrenceOf(": ", false, false) + " could not be read (" +
                    line.fromFirstOccurrenceOf(": ", false, false) + ")");

    for (auto& tool : toolNames)
    {
        if (find("tools/" + tool + ".json") == nullptr)
            continue; // not asked (the status did not need it), or unreadable (said above)

        auto run = toolAnswer(tool);

        if (!run.has_value())
        {
            // Its description is there but is none (an entry of it that cannot be read is said above).
            if (auto description = text("tools/" + tool + ".json");
                whyUnreadable("tools/" + tool + ".stdout").isEmpty() &&
                whyUnreadable("tools/" + tool + ".stderr").isEmpty())
            {
                // Dereferenced without a test: the check at the top of the loop has made sure that
                // the .json entry exists.
                auto why = JsonText::whyUnreadable(*description);
                odd.add(tool + ": the report's description of the run cannot be read" +
                        (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
            }

            continue;
        }

        auto name = tool + " (" + ToolRun::quoteCommandLine(run->commandLine) + ")";
        auto* out = find("tools/" + tool + ".stdout");
        auto bytes = out != nullptr ? out->data.getSize() : 0;

        // At most one line about how the run ended, the most telling first: a timed-out run gets
        // its own line rather than the general "ended with". The exception for pkgutil covers only
        // its exit, so one that timed out or could not be started is still named.
        if (run->timedOut)
            odd.add(name + " did not answer within its time limit and was ended");
        else if (run->outcome == ToolRun::Outcome::notStarted)
            odd.add(name + " could not be started" +
                    (run->reason.isNotEmpty() ? " (" + run->reason + ")" : ""));
        else if (!run->succeeded() && tool != "pkgutil") // pkgutil ends with 1 for an unsigned package
            odd.add(name + " ended with " + run->describe());

        // kextstat lists nothing when the kext is not loaded; the others always say something.
        if (bytes == 0 && run->errorOutput.isEmpty() && run->outcome == ToolRun::Outcome::exited &&
            tool != "loaded-kexts")
            odd.add(name + " answered nothing");

        // This check and the next stand apart from the chain above, so one run may give several
        // lines: a tool that timed out after too much output gives two.
        if (run->output.containsChar(0xfffd) || run->errorOutput.containsChar(0xfffd))
            odd.add(name + " answered bytes that are not text (shown as \xef\xbf\xbd)");

        if (OutputCapture::wasCut(run->output) || OutputCapture::wasCut(run->errorOutput))
            odd.add(name + " answered more than is kept (its middle is left out)");
    }

    if (auto system = text("system.json"))
    {
        auto json = JsonText::read(*system);
        // A value that could not be read was stored as void, which JSON writes as null and gives
        // back as void. A member that is missing altogether counts the same, while a value of 0
        // counts as read.
        auto unread = [&](const char* group, const juce::String& name)
        { return json[group][juce::Identifier(name)].isVoid(); };

        if (!json.isObject())
        {
            auto why = JsonText::whyUnreadable(*system);
            odd.add("system.json cannot be read" + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
        }
        else
        {
            // sysctl.proc_translated exists only where Rosetta does: an Intel Mac has none.
            for (auto& name : numberValues)
                if (name != "sysctl.proc_translated" && unread("values", name))
                    odd.add("the system value " + name + " could not be read");

            for (auto& name : textValues)
                if (unread("texts", name))
                    odd.add("the system value " + name + " could not be read");
        }
    }
    else if (whyUnreadable("system.json").isEmpty())
        odd.add("the report has no system.json: the system's version and values are not known");

    // An entry that is there but unreadable has been named at the top, so only a truly absent one
    // is told here.
    if (find("files/items.txt") == nullptr && whyUnreadable("files/items.txt").isEmpty())
        odd.add("the report has no files/items.txt: which driver files are installed is not known");

    return odd;
}

// Trimmed so that an address of nothing but spaces counts as none, which makes whereToSend choose
// its general advice.
juce::String DiagnosticReport::getSupportAddress()
{
    return juce::String(VANTREL_SUPPORT_ADDRESS).trim();
}

juce::String DiagnosticReport::whereToSend()
{
    if (auto address = getSupportAddress(); address.isNotEmpty())
        return "Send this file to " + address + ".";

    return "Send this file to whoever helps you with the 003 / 002 (the shop, a friend, a forum's helpers); "
           "it holds no password, and your name and home folder are left out.";
}

DiagnosticReport DiagnosticReport::collect(const Progress& progress, int toolTimeLimitMs,
                                           const Privacy& privacy)
{
    auto& system = getPlatform();
    DiagnosticReport report;
    // A named object, so that it lasts until collect returns and spans every tool run below.
    ScopedToolTimeLimit limit(toolTimeLimitMs);
    auto tell = [&](double fraction, const juce::String& what)
    {
        if (progress != nullptr)
            progress(fraction, what);
    };

    // Three entries for each run, under the names that toolAnswer puts together again; the two
    // have to change together. findOddities goes through toolNames, so a tool kept under a name
    // that is not listed there is stored but never checked.
    auto keepTool = [&](const juce::String& tool, const ToolRun& run)
    {
        report.add("tools/" + tool + ".json", juce::JSON::toString(toolJson(run)));
        report.add("tools/" + tool + ".stdout", run.output);
        report.add("tools/" + tool + ".stderr", run.errorOutput);
    };

    tell(0.0, "the system's version and values");
    auto values = std::make_unique<juce::DynamicObject>();
    auto texts = std::make_unique<juce::DynamicObject>();

    for (auto& name : numberValues)
    {
        // The 0 is only a starting value: when the read fails, a void var is stored instead, so a
        // failure is not mistaken for a real 0.
        int32_t value = 0;
        values->setProperty(name,
                            system.readSystemValue(name.toRawUTF8(), value) ? juce::var(value) : juce::var());
    }

    for (auto& name : textValues)
    {
        juce::String value;
        texts->setProperty(name,
                           system.readSystemText(name.toRawUTF8(), value) ? juce::var(value) : juce::var());
    }

    auto about = std::make_unique<juce::DynamicObject>();
    about->setProperty("program",
                       juce::String(JUCE_APPLICATION_NAME_STRING " " JUCE_APPLICATION_VERSION_STRING));
    about->setProperty("osType", system.getOperatingSystemType());
    about->setProperty("osName", system.getOperatingSystemName());
    auto boot = system.getBootTime();
    about->setProperty("bootTime", boot.has_value() ? juce::var(boot->toISO8601(true)) : juce::var());
    about->setProperty("consoleUser", system.getConsoleUserId());
    about->setProperty("toolTimeLimitMs", toolTimeLimitMs);
    about->setProperty("values", juce::var(values.release()));
    about->setProperty("texts", juce::var(texts.release()));
    // Kept as a var beyond this entry because summarise reads it again at the end. That copy does
    // not go through the privacy loop, which changes only the stored entries.
    juce::var aboutVar(about.release());
    report.add("system.json", juce::JSON::toString(aboutVar));

    tell(0.1, "the driver's files, codesign, kextstat and system_profiler");
    // Each run is kept as it comes in, whatever status results from it. A tool that the check does
    // not ask gets no entry, and findOddities passes over it.
    auto status = DriverStatus::check(
        [&](const juce::String& tool, const ToolRun& run)
        {
            keepTool(tool, run);
            tell(tool == "codesign" ? 0.3 : tool == "loaded-kexts" ? 0.5 : 0.7, tool);
        });

    tell(0.8, "csrutil");
    keepTool("csrutil", system.querySystemIntegrity());

    // While the installer's volume is mounted (a failed installation's report), who signed its package.
    if (auto volume = findInstallerVolume(), package = volume.getChildFile(InstallerImage::packageName);
        volume != juce::File() && package.existsAsFile())
    {
        tell(0.85, "pkgutil");
        keepTool("pkgutil", system.checkPackageSignature(package));
    }

    tell(0.9, "the logs");
    juce::StringArray unread; // "install.log: it is a FIFO, not a file"
    // A file that was read becomes an entry, a refused one a line in unread, and any other outcome
    // leaves no trace. The "entry: problem" form is what findOddities splits again.
    auto keepFile = [&](const juce::String& entry, const OutsideFile::Read& read)
    {
        if (read.wasRead())
            report.add(entry, read.text);
        else if (read.outcome == OutsideFile::Read::Outcome::refused)
            unread.add(entry + ": " + read.problem);
    };

    auto root = system.getSystemRoot();
    // Read once and used twice, so the executable that listItems looks for is the one named in the
    // very text stored as files/Info.plist.
    auto kextPlist =
        OutsideFile::read(root.getChildFile(DriverFiles::getKext().path).getChildFile("Contents/Info.plist"),
                          StatusParsers::maxBundleInfoSize);
    report.add("files/items.txt", listItems(kextPlist.text));
    keepFile("files/Info.plist", kextPlist);
    keepFile(
        "files/SystemVersion.plist",
        OutsideFile::read(root.getChildFile("System/Library/CoreServices/SystemVersion.plist"), 64 * 1024));

    if (auto record = readLogEnd(AdministratorRecord::getFile(), "administrator-record.log", unread);
        record.isNotEmpty())
        report.add("administrator-record.log", record);

    keepFile("last-load-answer", OutsideFile::read(system.getSupportFolder().getChildFile("last-load-answer"),
                                                   LastLoadAnswer::maxSize));

    if (auto log = readLogEnd(InstallLog::getDefaultFile(), "install.log", unread); log.isNotEmpty())
        report.add("install.log", log);

    report.add("status.json", status.toJson());
    report.add("status.txt", status.toText());

    // Written after the last file has been read, so that no refusal is missed, and before the
    // privacy loop, so that the problems' texts pass through it too.
    if (!unread.isEmpty())
        report.add("unread.txt", unread.joinIntoString("\n") + "\n");

    // Nothing of the user's own: the home folder and the user's names become placeholders where they stand
    // for the user.
    for (auto& entry : report.entries)
    {
        auto text = textFromBytes(entry.data.getData(), entry.data.getSize());
        auto kept =
            privacy.apply(text, isLogEntry(entry.name) ? Privacy::Source::log : Privacy::Source::answer);

        // An entry in which nothing was replaced keeps its bytes exactly as stored, instead of
        // being written anew from the decoded text.
        if (kept != text)
            entry.data = juce::MemoryBlock(kept.toRawUTF8(), kept.getNumBytesAsUTF8());
    }

    // The summary comes first.
    auto summary = privacy.apply(summarise(report, aboutVar, status, checkSystem()));
    // Inserted by hand, since add would put it at the end. It comes after the privacy loop and so
    // had to pass through Privacy by itself.
    report.entries.insert(
        report.entries.begin(),
        {"summary.txt", juce::MemoryBlock(summary.toRawUTF8(), summary.getNumBytesAsUTF8())});
    tell(1.0, {});
    return report;
}
