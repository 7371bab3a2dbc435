#include "engine/administrator/AdministratorStep.h"

#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/DriverFiles.h"
#include "engine/base/InstallLog.h"
#include "engine/text/VisibleText.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String AdministratorStep::Ran::describeEnding() const
{
    return said.withEnding(ScriptOutput::lastLines(run.output));
}

AdministratorStep::Ran AdministratorStep::run(InstallLog& log, const juce::String& title, const Build& build,
                                              const std::function<void()>& started,
                                              const LineCallback& onLine)
{
    auto version = getMacOSVersion();
    auto runId = AdministratorRecord::newRunId();
    auto script = build(DriverFiles::getKextToolFor(version), runId);
    log.note("macOS version: " + version.toString());

    Ran ran;
    ran.run = runScript(script, runId, log, title, started, onLine);
    ran.said = ScriptResult::read(ran.run.output);
    return ran;
}

ToolRun AdministratorStep::runScript(const AdministratorScript& script, const juce::String& runId,
                                     InstallLog& log, const juce::String& title,
                                     const std::function<void()>& started, const LineCallback& onLine)
{
    log.note("Administrator run " + runId);
    log.script(script.text, script.arguments);
    auto command = script.getCommand();
    auto tool = command[0];
    command.remove(0);
    auto run = getPlatform().runWithPermissions(tool, command, started, onLine, script.input);

    if (run.inputNote.isNotEmpty())
        log.note(script.input.file.getFullPathName() + " was not sent whole to the script: " + run.inputNote +
                 ".");
    auto recorded = AdministratorRecord::readRun(runId);

    if (recorded.isNotEmpty())
        run.output = recorded;

    log.step(title, run);

    if (run.outcome != ToolRun::Outcome::notAuthorized)
        log.note(AdministratorRecord::reportedLine(runId));

    return run;
}

juce::String AdministratorStep::describeNotAuthorized(const juce::String& notDone)
{
    return "Administrator approval was not given" +
           (notDone.isNotEmpty() ? "; nothing was " + notDone + "." : juce::String("."));
}

AdministratorStep::Failure AdministratorStep::fail(InstallLog& log, const juce::String& text,
                                                   const juce::String& details)
{
    log.result(text + (details.isNotEmpty() ? "\n" + details : juce::String()));

    Failure failure{text, text};

    if (details.isNotEmpty())
        failure.message << "\n\n" << details;

    if (log.wasWritten())
        failure.message << "\n\nThe full log is in " << log.getFile().getFullPathName() << ".";

    failure.message = visibleText(failure.message);
    return failure;
}
