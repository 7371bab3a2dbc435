#include "engine/Installation.h"

#include "engine/InstallLog.h"
#include "engine/Sentence.h"
#include "engine/StopRequest.h"
#include "engine/administrator/AdministratorLock.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/InstallerImage.h"
#include "engine/image/InstallerPayload.h"
#include "engine/status/DriverStatus.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

/** Writes the load request's command, what it wrote and how its answer was read. */
void logLoadAnswer(InstallLog& log, const LoadAnswer& answer)
{
    juce::String text;
    text << "---- " << describeAction(InstallStep::loading) << "\n$ " << answer.command << "\n";

    if (answer.status >= 0)
        text << "exit status " << answer.status << "\n";

    if (answer.output.isNotEmpty())
        text << answer.output << "\n";

    text << "Answer: " << answer.getName();
    log.note(text);
}

/** The failure text, then what the failing step wrote last, then where the whole story is. */
InstallResult failure(InstallLog& log, InstallStep step, const juce::String& text,
                      const juce::String& details)
{
    log.result(text + (details.isNotEmpty() ? "\n" + details : juce::String()));

    InstallResult result;
    result.failure = text;
    result.message = text;
    result.lastStep = step;
    result.log = log.getFile();
    result.logWritten = log.wasWritten();

    if (details.isNotEmpty())
        result.message << "\n\n" << details;

    if (log.wasWritten())
        result.message << "\n\nThe full log is in " << log.getFile().getFullPathName() << ".";

    return result;
}

/** The failure text, when the script found another administrator script at work: nothing was changed. */
std::optional<InstallResult> refusedByScript(InstallLog& log, InstallStep step, const juce::String& text,
                                             const ScriptResult& script)
{
    if (script.kind != ScriptResult::Kind::lockHeld)
        return std::nullopt;

    auto result = failure(log, step, text, script.describeOtherRun("changed"));
    result.outcome = InstallResult::Outcome::anotherRun;
    result.otherProcess = script.pid;
    return result;
}
} // namespace

InstallResult Installation::run(const StepCallback& onStep, const juce::File& givenVolume)
{
    auto& system = getPlatform();
    InstallLog log(InstallLog::getDefaultFile());
    auto step = InstallStep::copying;

    auto enter = [&](InstallStep next)
    {
        step = next;

        if (onStep != nullptr)
            onStep(next);
    };

    auto volume = givenVolume != juce::File() ? givenVolume : findInstallerVolume();
    auto work = system.getTemporaryFolder().getChildFile("003");

    // An administrator run still at work (its program may have been killed) reads from the work folder:
    // it is left to that run, and nothing is done.
    if (auto other = AdministratorLock::findLiveHolder())
    {
        log.note("The administrator lock is held by process " + juce::String(*other) + ", which runs.");
        return *refusedByScript(log, step, "Failed to install driver", ScriptResult::lockHeldBy(*other));
    }

    // The work folder goes at the end of every run, however it ended: the log keeps what happened, and
    // the downloaded image stays for another run.
    struct RemovedAtEnd
    {
        juce::File folder;
        ~RemovedAtEnd() { folder.deleteRecursively(); }
    } removedAtEnd{work};

    // What a step wrote, for the message: its last lines, with the work folder's long path left out so
    // that the lines fit the box (the log keeps them whole).
    auto detailsOf = [&](const ToolRun& run)
    { return ScriptOutput::lastLines(run.output).replace(work.getFullPathName(), ellipsis); };

    auto taken =
        InstallerPayload::extract(volume, work, enter, &log, [] { return StopRequest::requested(); });
    using Taken = InstallerPayload::Result::Kind;

    switch (taken.kind)
    {
    case Taken::extracted:
        break;
    case Taken::noVolume:
        log.note("No installer volume in " +
                 (givenVolume != juce::File() ? givenVolume : system.getVolumesFolder()).getFullPathName() +
                 ".");
        return failure(log, step, "Installer disk image not mounted", {});
    case Taken::notCopied:
        return failure(log, step, "Could not copy installer", {});
    case Taken::stopped:
    {
        auto result = failure(log, step, "The installation was stopped", "Nothing was installed.");
        result.outcome = InstallResult::Outcome::stopped;
        return result;
    }
    case Taken::notExpanded:
        return failure(log, step, "Failed to expand package", detailsOf(taken.failedRun));
    case Taken::notExtracted:
        return failure(log, step, "Failed to extract archive", detailsOf(taken.failedRun));
    }

    auto payload = taken.payload;

    // Checked here so that the user hears of it before the administrator dialog; the install script
    // checks its own staged copy again, which is what it installs.
    auto link = DriverFiles::findLink(payload);
    log.note("---- Checking the driver files for links\n" +
             (link.isEmpty() ? juce::String("None.") : link + " is a link."));

    if (link.isNotEmpty())
        return failure(log, step, "Failed to install driver",
                       "The package holds a link where a file or folder was expected (" + link +
                           "). Nothing was installed.");

    enter(InstallStep::approving);
    auto version = getMacOSVersion();
    auto tool = DriverFiles::getKextToolFor(version);
    auto runId = AdministratorRecord::newRunId();
    auto script = AdministratorScript::install(payload, tool, runId);
    log.note("macOS version: " + version.toString());

    auto installed = AdministratorRecord::runScript(
        script, runId, log, "Installing the driver files", [&] { enter(InstallStep::installing); },
        [&](const juce::String& line)
        {
            if (ScriptOutput::isLoadRequestLine(line))
                enter(InstallStep::loading);
        });
    auto said = ScriptResult::read(installed.output);

    if (installed.outcome == ToolRun::Outcome::notAuthorized)
    {
        auto result = failure(log, step, "Failed to install driver",
                              "Administrator approval was not given; nothing was installed.");
        result.outcome = InstallResult::Outcome::notAuthorized;
        return result;
    }

    if (auto refused = refusedByScript(log, step, "Failed to install driver", said))
        return *refused;

    // Installed only when the script says so: an exit status alone could come from anything.
    if (!installed.succeeded() || said.kind != ScriptResult::Kind::installed)
        return failure(log, step, "Failed to install driver", said.withEnding(detailsOf(installed)));

    InstallResult result;
    result.load = ScriptOutput::readLoadAnswer(installed.output).value_or(LoadAnswer{});
    result.load.command = ToolRun::quoteCommandLine(DriverFiles::getLoadCommand(tool));
    logLoadAnswer(log, result.load);

    if (result.load.kind != LoadAnswer::Kind::notAsked)
        LastLoadAnswer::save(result.load);

    log.result("success");
    result.outcome = InstallResult::Outcome::installed;
    result.message = "success";
    result.lastStep = step;
    result.log = log.getFile();
    result.logWritten = log.wasWritten();
    return result;
}

InstallResult Installation::requestLoad()
{
    InstallLog log(InstallLog::getDefaultFile(), "load request");
    auto version = getMacOSVersion();
    auto tool = DriverFiles::getKextToolFor(version);
    auto runId = AdministratorRecord::newRunId();
    auto script = AdministratorScript::loadRequest(tool, runId);
    log.note("macOS version: " + version.toString());

    auto run = AdministratorRecord::runScript(script, runId, log, "Asking macOS to load the driver");

    if (run.outcome == ToolRun::Outcome::notAuthorized)
    {
        auto result = failure(log, InstallStep::loading, "The driver could not be loaded",
                              "Administrator approval was not given.");
        result.outcome = InstallResult::Outcome::notAuthorized;
        return result;
    }

    if (auto refused = refusedByScript(log, InstallStep::loading, "The driver could not be loaded",
                                       ScriptResult::read(run.output)))
        return *refused;

    auto answer = ScriptOutput::readLoadAnswer(run.output);

    if (!run.succeeded() || !answer.has_value())
        return failure(log, InstallStep::loading, "The driver could not be loaded",
                       ScriptOutput::lastLines(run.output));

    InstallResult result;
    result.load = *answer;
    result.load.command = ToolRun::quoteCommandLine(DriverFiles::getLoadCommand(tool));
    logLoadAnswer(log, result.load);
    LastLoadAnswer::save(result.load);
    log.result(result.load.getName());
    result.outcome = InstallResult::Outcome::installed;
    result.message = "success";
    result.lastStep = InstallStep::loading;
    result.log = log.getFile();
    result.logWritten = log.wasWritten();
    return result;
}

void Installation::noteGoingOnAnyway(const SystemVerdict& verdict, const juce::String& why)
{
    InstallLog log(InstallLog::getDefaultFile(), "system check");
    log.note(verdict.message);
    log.result(asSentence("Going on all the same: " + why));
}
