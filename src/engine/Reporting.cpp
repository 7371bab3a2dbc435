#include "engine/Reporting.h"

#include "engine/Guidance.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/InstallLog.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/StatusWords.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The most of a log or record that a report keeps: its end, where the latest runs are. */
constexpr juce::int64 maxLogKept = 256 * 1024;

/** A log's or record's end, at most maxLogKept bytes of it whatever its size, when it is a plain file; empty
    otherwise, unread then saying why (nothing when there is no file). */
juce::String readLogEnd(const juce::File& file, const juce::String& entry, juce::StringArray& unread)
{
    auto read = OutsideFile::readEnd(file, maxLogKept);

    if (read.outcome == OutsideFile::Read::Outcome::refused)
        unread.add(entry + ": " + read.problem);

    if (!read.wasRead())
        return {};

    return read.leftOut > 0 ? "[... its first " + juce::String(read.leftOut) + " of " +
                                  juce::String(read.size) + " bytes are left out ...]\n" + read.text
                            : read.text;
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

/** "5 seconds", "300 milliseconds": as ToolTimeLimit::describe says the program's own. */
juce::String describeLimit(int ms)
{
    return ms % 1000 == 0 ? juce::String(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                          : juce::String(ms) + " milliseconds";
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
            << "Driver: " << StatusWords::describeState(status) << " (" << StatusWords::stateName(status)
            << ")\n"
            << "Each tool's time limit: " << describeLimit((int)system["toolTimeLimitMs"]) << "\n";

    if (auto problem = decide(status).problem; problem.isNotEmpty())
        summary << "Why it cannot be told: " << problem << "\n";

    auto advice = Guidance::forStatus(status).text;
    summary << "What the program said to do: " << (advice.isNotEmpty() ? advice : juce::String("nothing"))
            << "\n";

    auto odd = report.findOddities();

    if (!odd.isEmpty())
        summary << "\nOdd answers:\n- " << odd.joinIntoString("\n- ") << "\n";

    return summary;
}

using Tell = std::function<void(double fraction, const juce::String& what)>;

/** system.json: JUCE's system type and name, the sysctl values read, the boot time, the console user, the
    program's version and each tool's time limit. */
juce::var describeSystem(int toolTimeLimitMs)
{
    auto& system = getPlatform();
    auto values = std::make_unique<juce::DynamicObject>();
    auto texts = std::make_unique<juce::DynamicObject>();

    for (auto& name : DiagnosticReport::numberValues)
    {
        int32_t value = 0;
        values->setProperty(name,
                            system.readSystemValue(name.toRawUTF8(), value) ? juce::var(value) : juce::var());
    }

    for (auto& name : DiagnosticReport::textValues)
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
    return juce::var(about.release());
}

/** The tools' answers: the status's, as its check heard them, csrutil's, and pkgutil's while the installer's
    volume is mounted (a failed installation's report). */
DriverStatus readTools(DiagnosticReport& report, const Tell& tell)
{
    auto& system = getPlatform();
    tell(0.1, "the driver's files, codesign, kextstat and system_profiler");
    auto status = DriverStatus::check(
        [&](AppleTool tool, const ToolRun& run)
        {
            report.addToolAnswer(nameOf(tool), run);
            tell(tool == AppleTool::codesign      ? 0.3
                 : tool == AppleTool::loadedKexts ? 0.5
                                                  : 0.7,
                 nameOf(tool));
        });

    tell(0.8, nameOf(AppleTool::csrutil));
    report.addToolAnswer(nameOf(AppleTool::csrutil), system.querySystemIntegrity());

    if (auto volume = findInstallerVolume(), package = volume.getChildFile(InstallerImage::packageName);
        volume != juce::File() && package.existsAsFile())
    {
        tell(0.85, nameOf(AppleTool::pkgutil));
        report.addToolAnswer(nameOf(AppleTool::pkgutil), system.checkPackageSignature(package));
    }

    return status;
}

/** The driver's files, the administrator record, the kept load answer and the install log; what could not
    be read, a line each ("install.log: it is a FIFO, not a file"). */
juce::StringArray readFiles(DiagnosticReport& report)
{
    auto& system = getPlatform();
    juce::StringArray unread;
    auto keepFile = [&](const juce::String& entry, const OutsideFile::Read& read)
    {
        if (read.wasRead())
            report.add(entry, read.text);
        else if (read.outcome == OutsideFile::Read::Outcome::refused)
            unread.add(entry + ": " + read.problem);
    };

    auto root = system.getSystemRoot();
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

    return unread;
}
} // namespace

DiagnosticReport Reporting::collect(const DiagnosticReport::Progress& progress, int toolTimeLimitMs,
                                    const DiagnosticReport::Privacy& privacy)
{
    DiagnosticReport report;
    ScopedToolTimeLimit limit(toolTimeLimitMs);
    Tell tell = [&](double fraction, const juce::String& what)
    {
        if (progress != nullptr)
            progress(fraction, what);
    };

    tell(0.0, "the system's version and values");
    auto system = describeSystem(toolTimeLimitMs);
    report.add("system.json", juce::JSON::toString(system));
    auto status = readTools(report, tell);

    tell(0.9, "the logs");
    auto unread = readFiles(report);
    report.add("status.json", StatusWords::toJson(status));
    report.add("status.txt", StatusWords::toText(status));

    if (!unread.isEmpty())
        report.add("unread.txt", unread.joinIntoString("\n") + "\n");

    // Nothing of the user's own: the home folder and the user's names become placeholders where they stand
    // for the user.
    report.keepPrivate(privacy);

    // The summary comes first.
    auto summary = privacy.apply(summarise(report, system, status, checkSystem()));
    report.entries.insert(
        report.entries.begin(),
        {"summary.txt", juce::MemoryBlock(summary.toRawUTF8(), summary.getNumBytesAsUTF8())});
    tell(1.0, {});
    return report;
}
