#include "engine/administrator/AdministratorRecord.h"

#include "engine/base/InstallLog.h"
#include "engine/text/Sentence.h"
#include "engine/text/VisibleText.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <sys/stat.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
const juce::String runPrefix = "@vantrel run ";
const juce::String endPrefix = "@vantrel end ";

/** The record's text, when it is what the administrator scripts keep (AdministratorRecord::read). */
juce::String recordText()
{
    return AdministratorRecord::read().text;
}

/** The run id that a run or end line names right after prefix; empty when the line is no such line (a
    run id is letters, digits and hyphens: newRunId makes one of hexadecimal digits). */
juce::String idOf(const juce::String& line, const juce::String& prefix)
{
    if (!line.startsWith(prefix))
        return {};

    auto id = line.substring(prefix.length()).upToFirstOccurrenceOf(" ", false, false).trim();
    return id.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-")
               ? id
               : juce::String();
}

bool isRunLine(const juce::String& line)
{
    return idOf(line, runPrefix).isNotEmpty();
}

/** The lines of the run that starts at line begin: up to its end line, leaving out the runs that started
    and ended in the meantime (one that met the lock held writes its lines at once, but they may still
    fall among this run's). A run that started and did not end (a record of an earlier version, whose runs
    have no end lines, or a run that was killed) ends this one. */
juce::StringArray linesOfRun(const juce::StringArray& lines, int begin)
{
    auto id = idOf(lines[begin], runPrefix);
    juce::StringArray run;
    run.add(lines[begin]);

    for (int i = begin + 1; i < lines.size(); ++i)
    {
        if (idOf(lines[i], endPrefix) == id)
            break;

        if (isRunLine(lines[i]))
        {
            auto other = endPrefix + idOf(lines[i], runPrefix);
            int otherEnd = -1;

            for (int j = i + 1; j < lines.size() && otherEnd < 0; ++j)
                if (lines[j].trimEnd() == other)
                    otherEnd = j;

            if (otherEnd < 0)
                break;

            i = otherEnd;
            continue;
        }

        if (idOf(lines[i], endPrefix).isEmpty())
            run.add(lines[i]);
    }

    return run;
}

/** Where the run runId starts in lines; -1 when it is not there. */
int findRun(const juce::StringArray& lines, const juce::String& runId)
{
    for (int i = lines.size(); --i >= 0;)
        if (isRunLine(lines[i]) && idOf(lines[i], runPrefix) == runId)
            return i;

    return -1;
}

bool logHolds(const juce::String& text)
{
    auto log = InstallLog::getDefaultFile();

    for (auto& file : {log, log.getSiblingFile(log.getFileName() + ".1")})
        if (OutsideFile::read(file, 8 * InstallLog::rotationSize).text.contains(text))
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

AdministratorRecord::Text AdministratorRecord::read()
{
    // Its end, whatever its size: the latest runs are there.
    auto file = getFile();
    auto read = OutsideFile::readEnd(file, maxReadSize);
    Text record;

    if (read.outcome == OutsideFile::Read::Outcome::absent)
        return record;

    // Anything else than what the scripts keep is no record of theirs (another user, or a program of the
    // user's, could have written it), and is left unread.
    auto administrator = getPlatform().getAdministratorUserId();
    auto folder = OutsideFile::folderOwnerAndMode(file.getParentDirectory());
    auto othersWrite = [](mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; };

    if (read.wasRead() && (read.owner != administrator || othersWrite(read.mode)))
        read.problem = "it is not the administrator's own";
    else if (read.wasRead() &&
             (!folder.has_value() || folder->first != administrator || othersWrite(folder->second)))
        read.problem = "its folder is not the administrator's own";
    else if (read.wasRead())
    {
        record.text = read.text;
        record.leftOut = read.leftOut;
        record.size = read.size;
        return record;
    }

    record.problem = read.problem;
    InstallLog::noteIgnored(file, read.problem);
    return record;
}

juce::String AdministratorRecord::Text::describeGap() const
{
    if (problem.isNotEmpty())
        return "not read: " + problem;

    if (leftOut > 0)
        return "only its last " + juce::File::descriptionOfSizeInBytes(size - leftOut) + " of " +
               juce::File::descriptionOfSizeInBytes(size) + " were read";

    return {};
}

juce::String AdministratorRecord::newRunId()
{
    // Letters and digits only: it stands unquoted in the record's lines.
    return juce::Uuid().toString();
}

juce::String AdministratorRecord::readRun(const juce::String& runId)
{
    return runId.isEmpty() ? juce::String() : readRunIn(recordText(), runId);
}

juce::String AdministratorRecord::readRunIn(const juce::String& text, const juce::String& runId)
{
    if (runId.isEmpty())
        return {};

    auto lines = juce::StringArray::fromLines(text);
    auto begin = findRun(lines, runId);
    return begin < 0 ? juce::String() : linesOfRun(lines, begin).joinIntoString("\n");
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

    // The record's words (its start time, a path it names) are shown, never acted on.
    return visibleText(asSentence(text));
}

std::optional<AdministratorRecord::Run> AdministratorRecord::findLastRun()
{
    return findLastRunIn(recordText());
}

namespace
{
/** Each run in the record, from the last back, until found says it is the one (true). */
void eachRunFromTheLast(const juce::String& text,
                        const std::function<bool(const AdministratorRecord::Run&)>& found)
{
    auto lines = juce::StringArray::fromLines(text);

    for (int i = lines.size(); --i >= 0;)
    {
        if (!isRunLine(lines[i]))
            continue;

        auto runText = linesOfRun(lines, i);

        // "@vantrel run ID KIND DATE TIME ZONE"
        AdministratorRecord::Run run;
        run.id = idOf(runText[0], runPrefix);
        auto rest = runText[0].substring(runPrefix.length()).fromFirstOccurrenceOf(" ", false, false).trim();
        run.kind = rest.upToFirstOccurrenceOf(" ", false, false);
        run.started = rest.fromFirstOccurrenceOf(" ", false, false).trim();
        run.text = runText.joinIntoString("\n");
        run.result = ScriptResult::read(run.text);

        if (found(run))
            return;
    }
}
} // namespace

std::optional<AdministratorRecord::Run> AdministratorRecord::findLastRunIn(const juce::String& text)
{
    std::optional<Run> last, changed;

    // The last run that may have changed something: one that met another's lock changed nothing, and is
    // told only when no other run is in the record.
    eachRunFromTheLast(text,
                       [&](const Run& run)
                       {
                           if (!last.has_value())
                               last = run;

                           if (run.result.kind == ScriptResult::Kind::lockHeld)
                               return false;

                           changed = run;
                           return true;
                       });

    return changed.has_value() ? changed : last;
}

std::optional<AdministratorRecord::Run> AdministratorRecord::findInstallation()
{
    return findInstallationIn(recordText());
}

std::optional<AdministratorRecord::Run> AdministratorRecord::findInstallationIn(const juce::String& text)
{
    std::optional<Run> installation;
    eachRunFromTheLast(text,
                       [&](const Run& run)
                       {
                           using Kind = ScriptResult::Kind;

                           if (run.result.kind == Kind::installed && run.kind == "installation")
                               installation = run;

                           return run.result.kind == Kind::removed || installation.has_value();
                       });

    return installation;
}

juce::String AdministratorRecord::Run::noted(const juce::String& name) const
{
    auto prefix = "@vantrel " + name + " ";

    for (auto& line : juce::StringArray::fromLines(text))
        if (line.startsWith(prefix))
        {
            auto value = line.substring(prefix.length()).trim();
            return value == "-" ? juce::String() : value;
        }

    return {};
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
