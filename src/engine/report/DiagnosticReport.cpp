#include "engine/report/DiagnosticReport.h"

#include "engine/Guidance.h"
#include "engine/InstallLog.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/InstallerImage.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The most of a log or record that a report keeps: its end, where the latest runs are. */
constexpr juce::int64 maxLogKept = 256 * 1024;

const char* const outcomeNames[] = {"not-authorized", "not-started", "exited", "signalled", "lost"};

juce::String outcomeName(ToolRun::Outcome outcome)
{
    return outcomeNames[(int)outcome];
}

std::optional<ToolRun::Outcome> outcomeNamed(const juce::String& name)
{
    for (int i = 0; i < (int)std::size(outcomeNames); ++i)
        if (name == outcomeNames[i])
            return (ToolRun::Outcome)i;

    return {};
}

/** A file's end, at most maxLogKept bytes of it, when it is a plain file; empty otherwise. */
juce::String readEnd(const juce::File& file)
{
    auto read = OutsideFile::read(file, 16 * maxLogKept);

    if (!read.wasRead())
        return {};

    auto text = read.text;
    return text.length() > maxLogKept
               ? "[... the beginning is left out ...]\n" + text.getLastCharacters((int)maxLogKept)
               : text;
}

bool isWordCharacter(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

/** text with every whole-word occurrence of word replaced. */
juce::String replaceWord(const juce::String& text, const juce::String& word, const juce::String& replacement)
{
    if (word.isEmpty())
        return text;

    juce::String result;
    int from = 0;

    for (int at; (at = text.indexOf(from, word)) >= 0;)
    {
        auto end = at + word.length();
        auto wholeWord = (at == 0 || !isWordCharacter(text[at - 1])) &&
                         (end >= text.length() || !isWordCharacter(text[end]));
        result << text.substring(from, at) << (wholeWord ? replacement : word);
        from = end;
    }

    return result + text.substring(from);
}

/** An entry name this program writes: letters, digits and ". _ - /", no empty, "." or ".." part. */
/** report, when it holds what every report of this program does; else empty, problem saying why. */
std::optional<DiagnosticReport> ofThisProgram(DiagnosticReport report, juce::String& problem)
{
    if (report.find("summary.txt") == nullptr && report.find("system.json") == nullptr)
        return (problem = "it is no report of this program (it has neither summary.txt nor system.json)"),
               std::nullopt;

    return report;
}

bool isEntryName(const juce::String& name)
{
    // Looked at byte by byte: JUCE's zip reader takes a name's bytes as UTF-8 unchecked, and its strings
    // walk past the end of one that is not (found by the fuzz target).
    const char* bytes = name.toRawUTF8();
    const auto length = std::strlen(bytes);

    if (length == 0 || length > 200 ||
        std::strspn(bytes, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/") != length)
        return false;

    for (auto& part : juce::StringArray::fromTokens(name, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

juce::var toolJson(const ToolRun& run)
{
    auto object = std::make_unique<juce::DynamicObject>();
    juce::Array<juce::var> command;

    for (auto& argument : run.commandLine)
        command.add(argument);

    object->setProperty("command", command);
    object->setProperty("outcome", outcomeName(run.outcome));
    object->setProperty("status", run.status);
    object->setProperty("timedOut", run.timedOut);
    object->setProperty("reason", run.reason);
    object->setProperty("ending", run.describe());
    return juce::var(object.release());
}

juce::String describeItemKind(const juce::File& file)
{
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

juce::String describeSystemValue(const juce::var& value)
{
    return value.isVoid() ? juce::String("cannot be read") : value.toString();
}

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
            << "Driver: " << status.describeState() << " (" << status.getStateName() << ")\n";

    if (status.problem.isNotEmpty())
        summary << "Why it cannot be told: " << status.problem << "\n";

    auto advice = Guidance::forStatus(status).text;
    summary << "What the program said to do: " << (advice.isNotEmpty() ? advice : juce::String("nothing"))
            << "\n";

    auto odd = report.findOddities();

    if (!odd.isEmpty())
        summary << "\nOdd answers:\n- " << odd.joinIntoString("\n- ") << "\n";

    return summary;
}
} // namespace

void DiagnosticReport::add(const juce::String& name, const juce::String& text)
{
    add(name, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void DiagnosticReport::add(const juce::String& name, const juce::MemoryBlock& data)
{
    // JUCE copies an empty block with memcpy from a null pointer: an empty one is made, never copied.
    for (auto& entry : entries)
        if (entry.name == name)
            return void(entry.data = data.isEmpty() ? juce::MemoryBlock() : juce::MemoryBlock(data));

    entries.push_back({name, data});
}

const DiagnosticReport::Entry* DiagnosticReport::find(const juce::String& name) const
{
    for (auto& entry : entries)
        if (entry.name == name)
            return &entry;

    return nullptr;
}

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

std::optional<ToolRun> DiagnosticReport::toolAnswer(const juce::String& tool) const
{
    auto description = text("tools/" + tool + ".json");

    if (!description.has_value())
        return {};

    auto json = readJson(*description);
    auto outcome = outcomeNamed(json["outcome"].toString());

    if (!json.isObject() || !outcome.has_value())
        return {};

    ToolRun run;
    run.outcome = *outcome;
    run.status = intValue(json["status"]).value_or(-1);
    run.timedOut = (bool)json["timedOut"];
    run.reason = json["reason"].toString();

    if (auto* command = json["command"].getArray())
        for (auto& argument : *command)
            run.commandLine.add(argument.toString());

    run.output = text("tools/" + tool + ".stdout").value_or(juce::String());
    run.errorOutput = text("tools/" + tool + ".stderr").value_or(juce::String());
    return run;
}

juce::StringArray DiagnosticReport::findOddities() const
{
    juce::StringArray odd;

    for (auto& tool : toolNames)
    {
        if (find("tools/" + tool + ".json") == nullptr)
            continue; // not asked: the status did not need it

        auto run = toolAnswer(tool);

        if (!run.has_value())
        {
            odd.add(tool + ": the report's description of the run cannot be read");
            continue;
        }

        auto name = tool + " (" + ToolRun::quoteCommandLine(run->commandLine) + ")";
        auto* out = find("tools/" + tool + ".stdout");
        auto bytes = out != nullptr ? out->data.getSize() : 0;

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

        if (run->output.containsChar(0xfffd) || run->errorOutput.containsChar(0xfffd))
            odd.add(name + " answered bytes that are not text (shown as \xef\xbf\xbd)");

        if (OutputCapture::wasCut(run->output) || OutputCapture::wasCut(run->errorOutput))
            odd.add(name + " answered more than is kept (its middle is left out)");
    }

    if (auto system = text("system.json"))
    {
        auto json = readJson(*system);
        auto unread = [&](const char* group, const juce::String& name)
        { return json[group][juce::Identifier(name)].isVoid(); };

        if (!json.isObject())
            odd.add("system.json cannot be read");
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
    else
        odd.add("the report has no system.json: the system's version and values are not known");

    if (find("files/items.txt") == nullptr)
        odd.add("the report has no files/items.txt: which driver files are installed is not known");

    return odd;
}

DiagnosticReport::Privacy DiagnosticReport::Privacy::ofThisUser()
{
    Privacy privacy;
    privacy.home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();

    // Root (an administrator's tool) is no person, and "root" is a word of its own ("root:wheel").
    if (getuid() == 0)
        return privacy;

    if (auto* account = getpwuid(getuid()))
    {
        privacy.names.add(juce::String::fromUTF8(account->pw_name));
        // The full name, from the account's comment field.
        privacy.names.add(juce::String::fromUTF8(account->pw_gecos).upToFirstOccurrenceOf(",", false, false));
    }

    privacy.names.removeEmptyStrings();
    privacy.names.removeDuplicates(false);
    return privacy;
}

juce::String DiagnosticReport::Privacy::apply(const juce::String& text) const
{
    auto result = text;

    if (home.length() > 1)
        result = replaceWord(result, home, "~");

    // Longer names first: "Alice Smith" before "Alice".
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    for (auto& name : sorted)
        if (name.length() >= 2)
            result = replaceWord(result, name, "<user>");

    return result;
}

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
    ScopedToolTimeLimit limit(toolTimeLimitMs);
    auto tell = [&](double fraction, const juce::String& what)
    {
        if (progress != nullptr)
            progress(fraction, what);
    };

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
    about->setProperty("values", juce::var(values.release()));
    about->setProperty("texts", juce::var(texts.release()));
    juce::var aboutVar(about.release());
    report.add("system.json", juce::JSON::toString(aboutVar));

    tell(0.1, "the driver's files, codesign, kextstat and system_profiler");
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
    auto root = system.getSystemRoot();
    auto kextPlist =
        OutsideFile::read(root.getChildFile(DriverFiles::getKext().path).getChildFile("Contents/Info.plist"),
                          StatusParsers::maxBundleInfoSize);
    report.add("files/items.txt", listItems(kextPlist.text));

    if (kextPlist.wasRead())
        report.add("files/Info.plist", kextPlist.text);

    auto versionFile = root.getChildFile("System/Library/CoreServices/SystemVersion.plist");

    if (auto read = OutsideFile::read(versionFile, 64 * 1024); read.wasRead())
        report.add("files/SystemVersion.plist", read.text);

    if (auto record = readEnd(AdministratorRecord::getFile()); record.isNotEmpty())
        report.add("administrator-record.log", record);

    if (auto answer = OutsideFile::read(system.getSupportFolder().getChildFile("last-load-answer"),
                                        LastLoadAnswer::maxSize);
        answer.wasRead())
        report.add("last-load-answer", answer.text);

    if (auto log = readEnd(InstallLog::getDefaultFile()); log.isNotEmpty())
        report.add("install.log", log);

    report.add("status.json", status.toJson());
    report.add("status.txt", status.toText());

    // Nothing of the user's own: the home folder and the user's name become placeholders everywhere.
    for (auto& entry : report.entries)
    {
        auto text = textFromBytes(entry.data.getData(), entry.data.getSize());
        auto kept = privacy.apply(text);

        if (kept != text)
            entry.data = juce::MemoryBlock(kept.toRawUTF8(), kept.getNumBytesAsUTF8());
    }

    // The summary comes first.
    auto summary = privacy.apply(summarise(report, aboutVar, status, checkSystem()));
    report.entries.insert(
        report.entries.begin(),
        {"summary.txt", juce::MemoryBlock(summary.toRawUTF8(), summary.getNumBytesAsUTF8())});
    tell(1.0, {});
    return report;
}

juce::Result DiagnosticReport::save(const juce::File& destination) const
{
    juce::ZipFile::Builder builder;
    auto now = juce::Time::getCurrentTime();

    // The streams read the entries in place (JUCE's copy of an empty block would read a null pointer);
    // the entries outlive the builder.
    for (auto& entry : entries)
        builder.addEntry(new juce::MemoryInputStream(entry.data.getData(), entry.data.getSize(), false), 9,
                         entry.name, now);

    juce::MemoryOutputStream zip;

    if (!builder.writeToStream(zip, nullptr))
        return juce::Result::fail("The report could not be put together.");

    auto failed = [&destination](const juce::String& why)
    {
        return juce::Result::fail("The report could not be written to " + destination.getFullPathName() +
                                  " (" + why + ").");
    };

    // Written beside the destination into a file of its own, made new (never through a link or into a
    // file someone else made first, which matters when root saves into a folder others can write), readable
    // by its owner alone; then renamed into place, whole.
    auto pattern = destination.getParentDirectory().getChildFile("." + destination.getFileName() + ".XXXXXX");
    std::string path(pattern.getFullPathName().toRawUTF8());
    auto fd = mkstemp(path.data());

    if (fd < 0)
        return failed(std::strerror(errno));

    auto* bytes = static_cast<const char*>(zip.getData());
    size_t done = 0;

    while (done < zip.getDataSize())
    {
        auto wrote = ::write(fd, bytes + done, zip.getDataSize() - done);

        if (wrote < 0 && errno == EINTR)
            continue;

        if (wrote <= 0)
            break;

        done += (size_t)wrote;
    }

    auto problem = done == zip.getDataSize() ? juce::String() : juce::String(std::strerror(errno));

    if (problem.isEmpty() && fsync(fd) != 0)
        problem = std::strerror(errno);

    if (close(fd) != 0 && problem.isEmpty())
        problem = std::strerror(errno);

    if (problem.isEmpty() && rename(path.c_str(), destination.getFullPathName().toRawUTF8()) != 0)
        problem = std::strerror(errno);

    if (problem.isNotEmpty())
    {
        unlink(path.c_str());
        return failed(problem);
    }

    return juce::Result::ok();
}

std::optional<DiagnosticReport> DiagnosticReport::fromZip(const juce::MemoryBlock& zip, juce::String& problem)
{
    juce::MemoryInputStream input(zip, false);
    juce::ZipFile archive(input);
    DiagnosticReport report;
    juce::int64 total = 0;

    if (archive.getNumEntries() == 0)
        return (problem = "it is no report (no zip file, or an empty one)"), std::nullopt;

    if (archive.getNumEntries() > maxEntries)
        return (problem = "it holds more files than a report does"), std::nullopt;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        auto* entry = archive.getEntry(i);

        if (entry == nullptr || entry->isSymbolicLink || entry->filename.endsWithChar('/'))
            continue;

        if (!isEntryName(entry->filename))
            return (problem = "it holds a file whose name no report has"), std::nullopt;

        if (entry->uncompressedSize < 0 || entry->uncompressedSize > maxEntrySize ||
            (total += entry->uncompressedSize) > maxTotalSize)
            return (problem = entry->filename + " is larger than a report's files are"), std::nullopt;

        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(i));

        if (stream == nullptr)
            return (problem = entry->filename + " cannot be read"), std::nullopt;

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock(data, entry->uncompressedSize);

        if ((juce::int64)data.getSize() != entry->uncompressedSize)
            return (problem = entry->filename + " cannot be read whole"), std::nullopt;

        report.add(entry->filename, data);
    }

    return ofThisProgram(std::move(report), problem);
}

std::optional<DiagnosticReport> DiagnosticReport::open(const juce::File& file, juce::String& problem)
{
    if (file.isDirectory())
    {
        DiagnosticReport report;
        juce::int64 total = 0;

        for (auto& found : juce::RangedDirectoryIterator(file, true, "*", juce::File::findFiles))
        {
            auto child = found.getFile();
            auto name = child.getRelativePathFrom(file).replaceCharacter('\\', '/');

            if (!isEntryName(name) || (int)report.entries.size() >= maxEntries)
                continue;

            auto read = OutsideFile::read(child, maxEntrySize);

            if (!read.wasRead() || (total += read.text.getNumBytesAsUTF8()) > maxTotalSize)
                return (problem = name + " cannot be read as a report's file"), std::nullopt;

            report.add(name, read.text);
        }

        return ofThisProgram(std::move(report), problem);
    }

    if (!file.existsAsFile())
        return (problem = "there is no such file"), std::nullopt;

    if (file.getSize() > maxTotalSize)
        return (problem = "it is larger than a report is"), std::nullopt;

    juce::MemoryBlock zip;

    if (!file.loadFileAsData(zip))
        return (problem = "it cannot be read"), std::nullopt;

    return fromZip(zip, problem);
}

juce::var DiagnosticReport::readJson(const juce::String& text)
{
    // Outside strings, a run of digits longer than any number a report holds is refused before JUCE's
    // reader sees it: it adds digits into a 64-bit integer without a check.
    bool inString = false, escaped = false;
    int digits = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (inString)
        {
            inString = escaped || c != '"';
            escaped = !escaped && c == '\\';
            continue;
        }

        inString = c == '"';
        digits = juce::CharacterFunctions::isDigit(c) ? digits + 1 : 0;

        if (digits > 18)
            return {};
    }

    return juce::JSON::parse(text);
}

std::optional<int> DiagnosticReport::intValue(const juce::var& value)
{
    if (value.isInt())
        return (int)value;

    if (value.isInt64())
    {
        auto wide = (juce::int64)value;

        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int)wide;
    }

    return {};
}

juce::String DiagnosticReport::defaultFileName(juce::Time when)
{
    return "Vantrel Report " + when.formatted("%Y-%m-%d %H%M%S") + ".zip";
}
