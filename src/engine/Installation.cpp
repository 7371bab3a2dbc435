#include "engine/Installation.h"

#include "engine/administrator/AdministratorLock.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/InstallLog.h"
#include "engine/base/StopRequest.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/DriverStatus.h"
#include "engine/text/Sentence.h"
#include "engine/text/VisibleText.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include <future>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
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

    // What the steps and tools said, shown in the error box and on the terminal, is never acted on there
    // (the log keeps their bytes as they came).
    result.message = visibleText(result.message);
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

/** The failure's own text for a script that failed at step: the texts the page has always shown for the
    package's steps. */
juce::String failureTextFor(const juce::String& stepWord)
{
    if (stepWord == ScriptOutput::getStepWord(InstallStep::copying))
        return "Could not copy installer";

    if (stepWord == ScriptOutput::getStepWord(InstallStep::expanding))
        return "Failed to expand package";

    if (stepWord == ScriptOutput::getStepWord(InstallStep::extracting))
        return "Failed to extract archive";

    return "Failed to install driver";
}
} // namespace

InstallResult Installation::run(const StepCallback& onStep, const InstallOptions& options)
{
    auto& system = getPlatform();
    InstallLog log(InstallLog::getDefaultFile());
    auto step = InstallStep::checking;

    auto enter = [&](InstallStep next)
    {
        step = next;

        if (onStep != nullptr)
            onStep(next);
    };

    auto volume = options.volume != juce::File() ? options.volume : findInstallerVolume(options.image);

    // An administrator run still at work (its program may have been killed) is left to finish: nothing
    // is done, and nothing of it is tidied away.
    if (auto other = AdministratorLock::findLiveHolder())
    {
        log.note("The administrator lock is held by process " + juce::String(*other) + ", which runs.");
        return *refusedByScript(log, step, "Failed to install driver", ScriptResult::lockHeldBy(*other));
    }

    // Earlier versions of this program expanded the package in this folder of the user's.
    system.getTemporaryFolder().getChildFile("003").deleteRecursively();

    enter(InstallStep::checking);

    if (volume == juce::File() || !volume.isDirectory())
    {
        log.note(
            options.volume != juce::File()
                ? "No installer volume in " + options.volume.getFullPathName() + "."
            : options.image != juce::File()
                ? "The disk image " + options.image.getFullPathName() +
                      " is not mounted (the system's list of attached disk images names no mount point "
                      "of it)."
                : "No installer volume: no disk image of this user's is mounted as one (the system's list "
                  "of attached disk images).");
        auto result = failure(log, step, "Installer disk image not mounted", {});
        result.volumeMissing = true;
        return result;
    }

    // The package is read once for its hash and once by pkgutil, side by side (pkgutil reads little of it
    // and spends its time on the certificates); root later holds its own copy to both. pkgutil is asked
    // only of a regular file, which it cannot be kept waiting on.
    AdministratorScript::CheckedPackage checked;
    checked.package = volume.getChildFile(InstallerImage::packageName);
    checked.imageSha256 = options.imageSha256;
    auto checkSignature = [&system, package = checked.package]
    {
        ScopedToolTimeLimit limit;
        return system.checkPackageSignature(package);
    };
    std::future<ToolRun> signatureCheck;
    juce::int64 size = 0;
    juce::String problem;

    if (auto fd = OutsideFile::openPlainFile(checked.package, size, problem); fd >= 0)
    {
        ::close(fd);

        if (size < InstallerImage::largestPackage)
            signatureCheck = std::async(std::launch::async, checkSignature);
    }

    auto hash = OutsideFile::sha256(checked.package, InstallerImage::largestPackage);
    log.note(
        "---- Checking the installer package\n" + checked.package.getFullPathName() + "\n" +
        (hash.hex.isNotEmpty() ? "SHA-256 " + hash.hex + " (" + juce::String(hash.size) + " bytes)"
                               : "Not read: " + hash.problem + ".") +
        (options.imageSha256.isNotEmpty() ? "\nDisk image SHA-256 " + options.imageSha256 : juce::String()));

    // Refused before its signature is even asked for: at that size the signature proves nothing.
    if (hash.tooLarge)
    {
        auto result = failure(
            log, step, "Failed to install driver",
            "The installer package is " + juce::File::descriptionOfSizeInBytes(hash.size) + " (" +
                juce::String(hash.size) +
                " bytes). A package of 4 GiB or more is never installed: up to macOS 13.0, macOS checks the "
                "signature of such a package on other bytes than it installs (CVE-2022-42841), so it could "
                "carry anything under Avid's signature. Nothing was installed. Download the disk image again "
                "from Avid.");
        result.outcome = InstallResult::Outcome::tooLarge;
        return result;
    }

    if (hash.hex.isEmpty())
        return failure(log, step, "Could not copy installer",
                       "The installer package " + checked.package.getFullPathName() + " cannot be read (" +
                           hash.problem + ").");

    checked.sha256 = hash.hex;
    checked.size = hash.size;
    auto answer = signatureCheck.valid() ? signatureCheck.get() : checkSignature();
    log.step("Checking the package's signature", answer);
    auto signature = PackageSignature::read(answer);
    checked.status = signature.status;
    checked.signer = signature.signer;
    checked.fingerprint = signature.fingerprint;
    log.note("Signature: " + PackageSignature::getName(signature.kind) + ". " + signature.describe());

    if (options.onChecked != nullptr)
        options.onChecked(signature);

    auto refusedPackage = [&](InstallResult::Outcome outcome, const juce::String& advice)
    {
        auto result = failure(log, step, "Failed to install driver",
                              signature.describe() + " Nothing was installed." + advice);
        result.outcome = outcome;
        result.signature = signature;
        return result;
    };

    if (signature.isRefused())
        return refusedPackage(InstallResult::Outcome::refused,
                              signature.kind == PackageSignature::Kind::broken
                                  ? " Download the disk image again."
                                  : juce::String());

    if (signature.needsChoice() && !options.allowUntrusted)
        return refusedPackage(InstallResult::Outcome::untrusted, {});

    if (signature.needsChoice())
        log.note("Going on all the same: the user chose to install this package.");

    if (StopRequest::requested())
    {
        auto result = failure(log, step, "The installation was stopped", "Nothing was installed.");
        result.outcome = InstallResult::Outcome::stopped;
        return result;
    }

    enter(InstallStep::approving);
    auto version = getMacOSVersion();
    auto tool = DriverFiles::getKextToolFor(version);
    auto runId = AdministratorRecord::newRunId();
    auto script = AdministratorScript::install(checked, tool, runId);
    log.note("macOS version: " + version.toString());

    auto installed = AdministratorRecord::runScript(
        script, runId, log, "Installing the driver files", [] {},
        [&](const juce::String& line)
        {
            if (auto announced = ScriptOutput::stepOf(line))
                enter(*announced);
        });
    auto said = ScriptResult::read(installed.output);
    auto detailsOf = [](const ToolRun& run) { return ScriptOutput::lastLines(run.output); };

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
    {
        auto text = said.kind == ScriptResult::Kind::failed ? failureTextFor(said.step)
                                                            : juce::String("Failed to install driver");
        auto result = failure(log, step, text, said.withEnding(detailsOf(installed)));
        result.signature = signature;
        return result;
    }

    InstallResult result;
    result.signature = signature;
    result.load = ScriptOutput::readLoadAnswer(installed.output).value_or(LoadAnswer{});
    result.load.command = ToolRun::quoteCommandLine(DriverFiles::getLoadCommand(tool));
    logLoadAnswer(log, result.load);

    if (result.load.kind != LoadAnswer::Kind::notAsked)
        LastLoadAnswer::save(result.load);

    // The record notes who signed it; when the certificate ends and the timestamp are kept here.
    InstalledSignature::save(checked.sha256, signature);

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
