#include "engine/Removal.h"

#include "engine/administrator/AdministratorStep.h"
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
    auto ran = AdministratorStep::run(log, "Removing the driver",
                                      [&](KextTool tool, const juce::String& runId) {
                                          return AdministratorScript::removal(
                                              files.bundleIdentifier, tool, system.getConsoleUserId(), runId);
                                      });
    result.items = ScriptOutput::removingItems(ran.run.output);

    auto fail = [&](RemovalResult::Outcome outcome, const juce::String& details)
    {
        result.outcome = outcome;
        result.message = AdministratorStep::fail(log, "The driver could not be removed.", details).message;
        return result;
    };

    if (ran.notAuthorized())
        return fail(RemovalResult::Outcome::notAuthorized,
                    AdministratorStep::describeNotAuthorized("removed"));

    if (ran.lockHeld())
        return fail(RemovalResult::Outcome::anotherRun, ran.said.describeOtherRun("removed"));

    if (!ran.saidSo(ScriptResult::Kind::removed))
        return fail(RemovalResult::Outcome::failed, ran.describeEnding());

    log.result("removed " + result.items.joinIntoString(", "));
    forgetAnswers();
    result.outcome = RemovalResult::Outcome::removed;
    result.message =
        "The driver was removed" +
        (result.items.isEmpty() ? juce::String(".") : ":\n" + result.items.joinIntoString("\n")) +
        "\n\nRestart your computer to finish: macOS lets go of the driver at the restart.";
    return result;
}
