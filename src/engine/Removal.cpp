#include "engine/Removal.h"

#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/InstallLog.h"
#include "engine/produced/AfterRestart.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::StringArray Removal::findItems()
{
    juce::StringArray paths;
    auto root = getPlatform().getSystemRoot();

    for (auto& item : DriverFiles::getItems())
    {
        auto file = root.getChildFile(item.path);

        if (file.exists() || file.isSymbolicLink())
            paths.add(item.getInstalledPath());
    }

    return paths;
}

void Removal::forgetAnswers()
{
    // What macOS said of a driver that is gone (an approval it waited for included) is no longer true,
    // and there is nothing to check after the restart.
    LastLoadAnswer::forget();
    InstalledSignature::forget();
    AfterRestart::remove();
}

RemovalResult Removal::run()
{
    auto& system = getPlatform();
    auto files = DriverStatus::checkFiles();
    RemovalResult result;

    // What is there now decides only whether to ask for the password; what is removed is decided by the
    // script, after it has finished what an interrupted run left (which may put an item back).
    auto anyPresent = false;

    for (auto& item : files.items)
        anyPresent = anyPresent || item.present;

    if (!anyPresent)
    {
        forgetAnswers();
        result.outcome = RemovalResult::Outcome::nothingInstalled;
        result.message = "The driver is not installed: there is nothing to remove.";
        return result;
    }

    InstallLog log(InstallLog::getDefaultFile(), "removal");
    result.log = log.getFile();
    auto version = getMacOSVersion();
    auto runId = AdministratorRecord::newRunId();
    auto script = AdministratorScript::removal(files.bundleIdentifier, DriverFiles::getKextToolFor(version),
                                               system.getConsoleUserId(), runId);
    log.note("macOS version: " + version.toString());

    auto run = AdministratorRecord::runScript(script, runId, log, "Removing the driver");
    auto said = ScriptResult::read(run.output);
    result.items = ScriptOutput::removingItems(run.output);

    auto fail = [&](const juce::String& details)
    {
        log.result("The driver could not be removed\n" + details);
        result.message = "The driver could not be removed.\n\n" + details;

        if (log.wasWritten())
            result.message << "\n\nThe full log is in " << log.getFile().getFullPathName() << ".";

        return result;
    };

    if (run.outcome == ToolRun::Outcome::notAuthorized)
    {
        result.outcome = RemovalResult::Outcome::notAuthorized;
        return fail("Administrator approval was not given; nothing was removed.");
    }

    if (said.kind == ScriptResult::Kind::lockHeld)
    {
        result.outcome = RemovalResult::Outcome::anotherRun;
        return fail(said.describeOtherRun("removed"));
    }

    // Removed only when the script says so.
    if (!run.succeeded() || said.kind != ScriptResult::Kind::removed)
        return fail(said.withEnding(ScriptOutput::lastLines(run.output)));

    log.result("removed " + result.items.joinIntoString(", "));
    forgetAnswers();
    result.outcome = RemovalResult::Outcome::removed;
    result.message =
        "The driver was removed" +
        (result.items.isEmpty() ? juce::String(".") : ":\n" + result.items.joinIntoString("\n")) +
        "\n\nRestart your computer to finish: macOS lets go of the driver at the restart.";
    return result;
}
