#pragma once

// What the tests of the installation share: a fake system with the installer volume in its sandbox and
// the real package tools of this platform, whose privileged run answers as the test says or runs the real
// script against a sandbox root.

#include "engine/Installation.h"
#include "engine/administrator/AdministratorScript.h"
#include "engine/image/InstallerImage.h"
#include "engine/image/PackageSignature.h"
#include "platform/OutsideFile.h"
#include "simulation/Sandbox.h"
#include "simulation/SimulatedSignatures.h"
#include "support/EngineSupport.h"

#include <deque>
#include <gtest/gtest.h>
#include <sys/stat.h>

inline const juce::String packageName = InstallerImage::packageName;
inline const juce::String componentPath = juce::String("pkg/") + InstallerImage::componentName;

/** Makes every folder and file below folder writable by everyone, as a careless archive would. */
inline void makeWritableByAll(const juce::File& folder)
{
    ::chmod(folder.getFullPathName().toRawUTF8(), 0777);

    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        if (!child.isSymbolicLink())
            ::chmod(child.getFullPathName().toRawUTF8(), child.isDirectory() ? 0777 : 0666);
}

/** The paths below folder that group or others may write to. */
inline juce::StringArray writableByOthers(const juce::File& folder)
{
    juce::StringArray found;

    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
    {
        struct stat info
        {
        };

        if (lstat(child.getFullPathName().toRawUTF8(), &info) == 0 &&
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            found.add(child.getRelativePathFrom(folder));
    }

    return found;
}

/** The driver's items that are present below root (an installed system's root). */
inline juce::StringArray installedItems(const juce::File& root)
{
    juce::StringArray present;

    for (auto& item : DriverFiles::getItems())
        if (root.getChildFile(item.path).exists() || root.getChildFile(item.path).isSymbolicLink())
            present.add(item.path);

    return present;
}

/** What the installation hands its script of a package that it checked: the package's hash, and the
    fields of pkgutil's answer (by default, that of a package its maker signed). */
inline AdministratorScript::CheckedPackage checkedPackage(
    const juce::File& package,
    const ToolRun& answer = SimulatedSignatures::answer(SimulatedSignatures::Case::signedByMaker, {}))
{
    auto signature = PackageSignature::read(answer);
    AdministratorScript::CheckedPackage checked;
    checked.package = package;
    auto hash = OutsideFile::sha256(package);
    checked.sha256 = hash.hex;
    checked.size = hash.size;
    checked.status = signature.status;
    checked.signer = signature.signer;
    checked.fingerprint = signature.fingerprint;
    return checked;
}

/** Runs script as the program runs it as administrator (its command, and its input sent when it asks for
    it), against a sandbox root. */
inline ToolRun runScriptIn(const juce::File& root, const AdministratorScript& script, SandboxTools tools = {},
                           const std::function<void()>& started = nullptr)
{
    auto command = script.getCommand();
    auto tool = command[0];
    command.remove(0);
    return runScriptInSandbox(root, tool, command, started, std::move(tools), nullptr, script.input);
}

/** A fake Mac of its own, in place while it lives, with the stand-in installer made (fixtures), the
    installer volume in its sandbox when the test mounts it, and the real package tools of this platform;
    its privileged run answers as the test says (runnerAnswer) or runs the real script against a sandbox
    root. A table makes one for each case, which starts afresh. */
class InstallSystem
{
public:
    InstallSystem()
    {
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args,
                                             const std::function<void()>& started, const LineCallback& onLine)
        {
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                runTool = tool;
                runArgs = args;
            }

            if (runnerAnswer.outcome != ToolRun::Outcome::notAuthorized)
            {
                if (started != nullptr)
                    started();

                feedLines(runnerAnswer.output, onLine);
            }

            return runnerAnswer;
        };
    }

    virtual ~InstallSystem() { openGates(); }

    /** A new gate, opened at the latest when this system goes. */
    Gate& gate() { return gates.emplace_back(); }

    /** Whatever still waits at a gate goes on. */
    void openGates()
    {
        for (auto& gate : gates)
            gate.open();
    }

    juce::File mountVolume(const juce::String& name = "Avid 003 Family")
    {
        auto volume = system.volumes.getChildFile(name);
        volume.createDirectory();
        fixtures.get().getChildFile(packageName).copyFileTo(volume.getChildFile(packageName));
        return volume;
    }

    /** Runs the installation here, to its end; its steps are collected in steps. */
    InstallResult install(const InstallOptions& options = {})
    {
        steps.clear();
        return Installation::run(
            [this](InstallStep step)
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                steps.push_back(step);
            },
            options);
    }

    /** The privileged run goes to the real script in a sandbox root. Its pkgutil answers what the
        program's answered (system.packageSignatureAnswer, when the script runs) unless scriptSignature
        says otherwise. */
    void runScriptsIn(const juce::File& root, SandboxTools tools = {})
    {
        // The record that the scripts keep is found below the system's root, as on a Mac.
        system.root = root;
        system.onRunWithPermissions =
            [this, root, tools](const juce::String& tool, const juce::StringArray& args,
                                const std::function<void()>& started, const LineCallback& onLine)
        {
            auto scriptTools = tools;
            ToolInput input;
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                runArgs = args;
                input = system.privilegedInput;
                scriptTools.packageSignature = scriptSignature.value_or(system.packageSignatureAnswer);
            }
            return runScriptInSandbox(root, tool, args, started, scriptTools, onLine, input);
        };
    }

    /** The system claims to be that macOS version. */
    void claimVersion(const juce::String& version, int type)
    {
        system.osName = "Mac OSX " + version;
        system.osType = type;
    }

    juce::File work() const { return system.temporary.getChildFile("003"); }
    juce::String logText() const { return system.logs.getChildFile("install.log").loadFileAsString(); }
    juce::String scriptAtRun() const { return runArgs[runArgs.indexOf("-c") + 1]; }
    juce::String fullLogLine() const
    {
        return "The full log is in " + system.logs.getChildFile("install.log").getFullPathName() + ".";
    }

    std::deque<Gate> gates;
    SandboxFolder fixtures;
    const bool fixtureMade = makeFixture(fixtures.get());
    FakePlatform system;
    ScopedPlatform scope{system};
    ToolRun runnerAnswer = ranWithStatus(0, loadReport(27, policyRefusal));
    std::optional<ToolRun> scriptSignature;
    juce::String runTool;
    juce::StringArray runArgs;
    std::vector<InstallStep> steps;
};

/** A test on one such system. */
class InstallTest : public ::testing::Test, public InstallSystem
{
public:
    void SetUp() override { ASSERT_TRUE(fixtureMade) << "the stand-in installer"; }

    /** Whatever still waits at a gate goes on, so that no job outlives a failed test. */
    void TearDown() override { openGates(); }
};

using Step = InstallStep;
inline const std::vector<Step> allSteps{Step::checking,   Step::approving,  Step::copying, Step::expanding,
                                        Step::extracting, Step::installing, Step::loading};

/** The steps of a run whose administrator step is a canned answer (which names no step of its own). */
inline const std::vector<Step> cannedSteps{Step::checking, Step::approving, Step::loading};
