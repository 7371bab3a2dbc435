#include "engine/administrator/AdministratorRecord.h"

#include "engine/InstallLog.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
const juce::String runPrefix = "@vantrel run ";

/** The record's lines from the run line of runId (or of the last run, when runId is empty) to the next
    run's line. */
juce::StringArray runLines(const juce::String& runId)
{
    auto file = AdministratorRecord::getFile();

    // Read only a regular file (the script makes nothing else there): a FIFO would block.
    if (!file.existsAsFile() || file.isSymbolicLink())
        return {};

    auto lines = juce::StringArray::fromLines(file.loadFileAsString());
    int begin = -1;

    for (int i = lines.size(); --i >= 0;)
    {
        if (lines[i].startsWith(runPrefix) &&
            (runId.isEmpty() ||
             lines[i].substring(runPrefix.length()).upToFirstOccurrenceOf(" ", false, false) == runId))
        {
            begin = i;
            break;
        }
    }

    if (begin < 0)
        return {};

    juce::StringArray run;
    run.add(lines[begin]);

    for (int i = begin + 1; i < lines.size() && !lines[i].startsWith(runPrefix); ++i)
        run.add(lines[i]);

    return run;
}

bool logHolds(const juce::String& text)
{
    auto log = InstallLog::getDefaultFile();

    for (auto& file : {log, log.getSiblingFile(log.getFileName() + ".1")})
        if (file.existsAsFile() && file.loadFileAsString().contains(text))
            return true;

    return false;
}
} // namespace

juce::File AdministratorRecord::getFile()
{
    return getPlatform()
        .getSystemRoot()
        .getChildFile(AdministratorScript::recordFolder.substring(1))
        .getChildFile(AdministratorScript::recordName);
}

juce::String AdministratorRecord::newRunId()
{
    // Letters and digits only: it stands unquoted in the record's lines.
    return juce::Uuid().toString();
}

juce::String AdministratorRecord::readRun(const juce::String& runId)
{
    if (runId.isEmpty())
        return {};

    return runLines(runId).joinIntoString("\n");
}

juce::String AdministratorRecord::Run::describe() const
{
    juce::String what = kind == "removal"        ? "The removal of the driver"
                        : kind == "load-request" ? "The request to load the driver"
                                                 : "The installation of the driver";
    juce::String text;
    text << what << " started " << started << ": " << result.describe();

    if (result.kind == ScriptResult::Kind::installed || result.kind == ScriptResult::Kind::asked)
        if (auto answer = ScriptOutput::readLoadAnswer(this->text))
            text << "; macOS answered: " << answer->getName();

    return text + ".";
}

std::optional<AdministratorRecord::Run> AdministratorRecord::findLastRun()
{
    auto lines = runLines({});

    if (lines.isEmpty())
        return std::nullopt;

    // "@vantrel run ID KIND DATE TIME ZONE"
    auto words = juce::StringArray::fromTokens(lines[0].substring(runPrefix.length()), " ", {});
    Run run;
    run.id = words[0];
    run.kind = words[1];
    words.removeRange(0, 2);
    run.started = words.joinIntoString(" ");
    run.text = lines.joinIntoString("\n");
    run.result = ScriptResult::read(run.text);
    return run;
}

juce::String AdministratorRecord::reportedLine(const juce::String& runId)
{
    return "Administrator run " + runId + " reported.";
}

std::optional<AdministratorRecord::Run> AdministratorRecord::takeUnreportedRun()
{
    auto run = findLastRun();

    if (!run.has_value() || logHolds(reportedLine(run->id)))
        return std::nullopt;

    InstallLog log(InstallLog::getDefaultFile(), "look at the last administrator run");
    log.note("The program was not there when this run ended; its record says:\n" + run->text);
    log.note(reportedLine(run->id));
    log.result(run->describe());
    return run;
}

ToolRun AdministratorRecord::runScript(const AdministratorScript& script, const juce::String& runId,
                                       InstallLog& log, const juce::String& title,
                                       const std::function<void()>& started, const LineCallback& onLine)
{
    log.note("Administrator run " + runId);
    log.script(script.text, script.arguments);
    auto run = getPlatform().runWithPermissions("/bin/sh", script.getShellArguments(), started, onLine);
    auto recorded = readRun(runId);

    if (recorded.isNotEmpty())
        run.output = recorded;

    log.step(title, run);

    if (run.outcome != ToolRun::Outcome::notAuthorized)
        log.note(reportedLine(runId));

    return run;
}
