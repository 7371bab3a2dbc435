#include "engine/Installation.h"

#include "engine/administrator/AdministratorLock.h"
#include "engine/administrator/AdministratorStep.h"
#include "engine/base/InstallLog.h"
#include "engine/base/StopRequest.h"
#include "engine/image/InstallerImage.h"
#include "engine/text/Sentence.h"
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

    // A negative status stands for no exit status to report, so the line is left out; 0 is written
    // like any other.
    if (answer.status >= 0)
        text << "exit status " << answer.status << "\n";

    if (answer.output.isNotEmpty())
        text << answer.output << "\n";

    text << "Answer: " << answer.getName();
    log.note(text);
}

/** The result of a run that ended at step with outcome, its log entry ended. */
InstallResult ended(InstallLog& log, InstallStep step, InstallResult::Outcome outcome)
{
    InstallResult result;
    result.outcome = outcome;
    result.lastStep = step;
    result.log = log.getFile();
    result.logWritten = log.wasWritten();
    return result;
}

/** The failure text, then what the failing step wrote last, then where the whole story is. */
InstallResult failure(InstallLog& log, InstallStep step, const juce::String& text,
                      const juce::String& details,
                      InstallResult::Outcome outcome = InstallResult::Outcome::failed)
{
    auto told = AdministratorStep::fail(log, text, details);
    auto result = ended(log, step, outcome);
    result.failure = told.text;
    result.message = told.message;
    return result;
}

/** The failure text, when the script found another administrator script at work: nothing was changed. */
InstallResult anotherRun(InstallLog& log, InstallStep step, const juce::String& text,
                         const ScriptResult& said)
{
    auto result =
        failure(log, step, text, said.describeOtherRun("changed"), InstallResult::Outcome::anotherRun);
    result.otherProcess = said.pid;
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

/** One installation, phase by phase: each phase either ends it (a result) or lets it go on. */
class Installing
{
public:
    Installing(const Installation::StepCallback& stepCallback, const InstallOptions& installOptions)
        : onStep(stepCallback), options(installOptions), log(InstallLog::getDefaultFile()),
          volume(options.volume != juce::File() ? options.volume : findInstallerVolume(options.image))
    {
    }

    /** An administrator run still at work (its program may have been killed) is left to finish: nothing is
        done, and nothing of it is tidied away. */
    std::optional<InstallResult> refuseWhileAnotherRuns()
    {
        auto other = AdministratorLock::findLiveHolder();

        if (!other.has_value())
            return std::nullopt;

        log.note("The administrator lock is held by process " + juce::String(*other) + ", which runs.");
        return anotherRun(log, step, "Failed to install driver", ScriptResult::lockHeldBy(*other));
    }

    /** Earlier versions of this program expanded the package in this folder of the user's. */
    void tidyAfterEarlierVersions()
    {
        getPlatform().getTemporaryFolder().getChildFile("003").deleteRecursively();
    }

    /** The installer volume, given or found from the disk image: the run ends when there is none. */
    std::optional<InstallResult> requireVolume()
    {
        enter(InstallStep::checking);

        if (volume != juce::File() && volume.isDirectory())
            return std::nullopt;

        log.note(options.volume != juce::File()
                     ? "No installer volume in " + options.volume.getFullPathName() + "."
                 : options.image != juce::File()
                     ? "The disk image " + options.image.getFullPathName() +
                           " is not mounted (the system's list of attached disk images names no mount point "
                           "of it)."
                     : "No installer volume: no disk image of this user's is mounted as one (the system's "
                       "list of attached disk images).");
        auto result = failure(log, step, "Installer disk image not mounted", {});
        result.volumeMissing = true;
        return result;
    }

    /** The package, read once for its hash and once by pkgutil, side by side (pkgutil reads little of it
        and spends its time on the certificates); root later holds its own copy to both. The run ends at a
        package that is too large, unreadable, or whose signature refuses it. */
    std::optional<InstallResult> checkPackage()
    {
        checked.package = volume.getChildFile(InstallerImage::packageName);
        checked.imageSha256 = options.imageSha256;
        auto signatureCheck = startSignatureCheck();
        auto hash = OutsideFile::sha256(checked.package, InstallerImage::largestPackage);
        log.note("---- Checking the installer package\n" + checked.package.getFullPathName() + "\n" +
                 (hash.hex.isNotEmpty() ? "SHA-256 " + hash.hex + " (" + juce::String(hash.size) + " bytes)"
                                        : "Not read: " + hash.problem + ".") +
                 (options.imageSha256.isNotEmpty() ? "\nDisk image SHA-256 " + options.imageSha256
                                                   : juce::String()));

        // Refused before its signature is even asked for: at that size the signature proves nothing.
        if (hash.tooLarge)
            return failure(
                log, step, "Failed to install driver",
                "The installer package is " + juce::File::descriptionOfSizeInBytes(hash.size) + " (" +
                    juce::String(hash.size) +
                    " bytes). A package of 4 GiB or more is never installed: up to macOS 13.0, macOS checks "
                    "the "
                    "signature of such a package on other bytes than it installs (CVE-2022-42841), so it "
                    "could carry anything under Avid's signature. Nothing was installed. Download the disk "
                    "image again from Avid.",
                InstallResult::Outcome::tooLarge);

        if (hash.hex.isEmpty())
            return failure(log, step, "Could not copy installer",
                           "The installer package " + checked.package.getFullPathName() +
                               " cannot be read (" + hash.problem + ").");

        checked.sha256 = hash.hex;
        checked.size = hash.size;
        return readSignature(signatureCheck.valid() ? signatureCheck.get() : checkSignature(checked.package));
    }

    /** A stop requested before the administrator step ends the run there. */
    std::optional<InstallResult> refuseIfStopped()
    {
        if (!StopRequest::requested())
            return std::nullopt;

        return failure(log, step, "The installation was stopped", "Nothing was installed.",
                       InstallResult::Outcome::stopped);
    }

    /** The install script, as administrator: installed only when it says so. */
    InstallResult runAsAdministrator()
    {
        enter(InstallStep::approving);
        auto ran = AdministratorStep::run(
            log, "Installing the driver files",
            [this](KextTool tool, const juce::String& runId)
            { return AdministratorScript::install(checked, tool, runId); },
            [] {},
            [this](const juce::String& line)
            {
                if (auto announced = ScriptOutput::stepOf(line))
                    enter(*announced);
            });

        if (ran.notAuthorized())
            return failure(log, step, "Failed to install driver",
                           AdministratorStep::describeNotAuthorized("installed"),
                           InstallResult::Outcome::notAuthorized);

        if (ran.lockHeld())
            return anotherRun(log, step, "Failed to install driver", ran.said);

        if (!ran.saidSo(ScriptResult::Kind::installed))
        {
            auto text = ran.said.kind == ScriptResult::Kind::failed
                            ? failureTextFor(ran.said.step)
                            : juce::String("Failed to install driver");
            auto result = failure(log, step, text, ran.describeEnding());
            result.signature = signature;
            return result;
        }

        return installed(ran);
    }

private:
    void enter(InstallStep next)
    {
        step = next;

        if (onStep != nullptr)
            onStep(next);
    }

    static ToolRun checkSignature(const juce::File& package)
    {
        ScopedToolTimeLimit limit;
        return getPlatform().checkPackageSignature(package);
    }

    /** pkgutil, asked at once beside the hash, and only of a regular file, which it cannot be kept waiting
        on; nothing (asked later) for anything else, or a package too large to be installed. */
    std::future<ToolRun> startSignatureCheck() const
    {
        juce::int64 size = 0;
        juce::String problem;
        auto fd = OutsideFile::openPlainFile(checked.package, size, problem);

        if (fd < 0)
            return {};

        ::close(fd);

        if (size >= InstallerImage::largestPackage)
            return {};

        return std::async(std::launch::async,
                          [package = checked.package] { return checkSignature(package); });
    }

    /** What pkgutil said: a broken signature ends the run, and so does a missing or untrusted one unless
        the options allow it. */
    std::optional<InstallResult> readSignature(const ToolRun& answer)
    {
        log.step("Checking the package's signature", answer);
        signature = PackageSignature::read(answer);
        checked.status = signature.status;
        checked.signer = signature.signer;
        checked.fingerprint = signature.fingerprint;
        log.note("Signature: " + PackageSignature::getName(signature.kind) + ". " + signature.describe());

        if (options.onChecked != nullptr)
            options.onChecked(signature);

        auto refused = [&](InstallResult::Outcome outcome, const juce::String& advice)
        {
            auto result = failure(log, step, "Failed to install driver",
                                  signature.describe() + " Nothing was installed." + advice, outcome);
            result.signature = signature;
            return result;
        };

        if (signature.isRefused())
            return refused(InstallResult::Outcome::refused, signature.kind == PackageSignature::Kind::broken
                                                                ? " Download the disk image again."
                                                                : juce::String());

        if (signature.needsChoice() && !options.allowUntrusted)
            return refused(InstallResult::Outcome::untrusted, {});

        if (signature.needsChoice())
            log.note("Going on all the same: the user chose to install this package.");

        return std::nullopt;
    }

    /** The files are in place: macOS's answer to the load request, and what is kept of it and of the
        package's signature. */
    InstallResult installed(const AdministratorStep::Ran& ran)
    {
        auto load = ScriptOutput::readLoadAnswer(ran.run.output).value_or(LoadAnswer{});
        logLoadAnswer(log, load);

        if (load.kind != LoadAnswer::Kind::notAsked)
            LastLoadAnswer::save(load);

        // The record notes who signed it; when the certificate ends and the timestamp are kept here.
        InstalledSignature::save(checked.sha256, signature);

        log.result("success");
        auto result = ended(log, step, InstallResult::Outcome::installed);
        result.signature = signature;
        result.load = load;
        return result;
    }

    const Installation::StepCallback& onStep;
    const InstallOptions& options;
    InstallLog log;
    const juce::File volume;
    InstallStep step = InstallStep::checking;
    AdministratorScript::CheckedPackage checked;
    PackageSignature signature;
};
} // namespace

InstallResult Installation::run(const StepCallback& onStep, const InstallOptions& options)
{
    Installing installing(onStep, options);

    if (auto refused = installing.refuseWhileAnotherRuns())
        return *refused;

    installing.tidyAfterEarlierVersions();

    if (auto missing = installing.requireVolume())
        return *missing;

    if (auto refused = installing.checkPackage())
        return *refused;

    if (auto stopped = installing.refuseIfStopped())
        return *stopped;

    return installing.runAsAdministrator();
}

InstallResult Installation::requestLoad()
{
    InstallLog log(InstallLog::getDefaultFile(), "load request");
    auto step = InstallStep::loading;
    auto text = "The driver could not be loaded";
    auto ran =
        AdministratorStep::run(log, "Asking macOS to load the driver", AdministratorScript::loadRequest);

    if (ran.notAuthorized())
        return failure(log, step, text, AdministratorStep::describeNotAuthorized(),
                       InstallResult::Outcome::notAuthorized);

    if (ran.lockHeld())
        return anotherRun(log, step, text, ran.said);

    // Asked only when the script wrote macOS's answer.
    auto answer = ScriptOutput::readLoadAnswer(ran.run.output);

    if (!ran.run.succeeded() || !answer.has_value())
        return failure(log, step, text, ScriptOutput::lastLines(ran.run.output));

    auto load = *answer;
    logLoadAnswer(log, load);
    LastLoadAnswer::save(load);
    log.result(load.getName());
    auto result = ended(log, step, InstallResult::Outcome::asked);
    result.load = load;
    return result;
}

void Installation::noteGoingOnAnyway(const SystemVerdict& verdict, const juce::String& why)
{
    // Makes a complete entry of its own, header to result, so it should not be called while an
    // InstallLog for a run is still being written.
    InstallLog log(InstallLog::getDefaultFile(), "system check");
    log.note(verdict.message);
    log.result(asSentence("Going on all the same: " + why));
}
