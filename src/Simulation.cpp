#include "Simulation.h"

#include "Pages.h"
#include "PosixProcess.h"

bool runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args)
{
    if (args.isEmpty())
        return false;

    auto script = juce::File(args[args.size() - 1]);

    if (!script.existsAsFile() || !root.createDirectory())
        return false;

    auto sandboxed = root.getChildFile("sandboxed-script.sh");
    auto text = script.loadFileAsString().replace(
        "\"/Library", "\"" + escapeInDoubleQuotes(root.getFullPathName()) + "/Library");

    if (!sandboxed.replaceWithText(text, false, false, nullptr))
        return false;

    auto bin = root.getChildFile(".bin");
    bin.createDirectory();

    for (auto name : {"spctl", "chown"})
    {
        auto standIn = bin.getChildFile(name);
        standIn.replaceWithText(juce::String("#!/bin/sh\necho \"") + name +
                                    " $*\" >> \"$VANTREL_SANDBOX_LOG\"\n",
                                false, false, nullptr);
        standIn.setExecutePermission(true);
    }

    juce::StringArray command{"/usr/bin/env", "PATH=" + bin.getFullPathName() + ":/usr/bin:/bin",
                              "VANTREL_SANDBOX_LOG=" + root.getChildFile("commands.log").getFullPathName(),
                              tool};
    command.addArray(args, 0, args.size() - 1);
    command.add(sandboxed.getFullPathName());
    return runProcess(command);
}

SimulatedPlatform::SimulatedPlatform(const juce::File& sandboxFolder, const juce::URL& address)
    : sandbox(sandboxFolder), downloadAddress(address)
{
    getVolumesFolder().createDirectory();
}

bool SimulatedPlatform::readSystemValue(const char* name, int32_t& value)
{
    // An Intel Mac: its processor type, and no translation key at all.
    if (juce::String(name) != "hw.cputype")
        return false;

    value = 0x01000007;
    return true;
}

juce::File SimulatedPlatform::getTemporaryFolder()
{
    auto folder = sandbox.getChildFile("Caches/Vantrel");
    folder.createDirectory();
    return folder;
}

bool SimulatedPlatform::openDocument(const juce::File& file)
{
    // The stand-in disk image is an archive of the volume's contents.
    auto volume = getVolumesFolder().getChildFile("Avid 003 Family");
    auto mounting = getVolumesFolder().getChildFile(".mounting");
    mounting.deleteRecursively();

    if (!mounting.createDirectory() ||
        !runProcess({"/usr/bin/bsdtar", "-xf", file.getFullPathName(), "-C", mounting.getFullPathName()}))
    {
        mounting.deleteRecursively();
        return false;
    }

    volume.deleteRecursively();
    return mounting.moveFileTo(volume);
}

bool SimulatedPlatform::expandPackage(const juce::File& package, const juce::File& destination)
{
    return getNativePlatform().expandPackage(package, destination);
}

bool SimulatedPlatform::extractArchive(const juce::File& archive, const juce::File& destination)
{
    return getNativePlatform().extractArchive(archive, destination);
}

bool SimulatedPlatform::runWithPermissions(const juce::String& tool, const juce::StringArray& args)
{
    for (auto left = refusals.load(); left > 0;)
        if (refusals.compare_exchange_weak(left, left - 1))
            return false;

    return runScriptInSandbox(getInstallRoot(), tool, args);
}

void SimulatedPlatform::requestRestart()
{
    if (onRestart != nullptr)
        onRestart();
}

void SimulatedPlatform::reset()
{
    getVolumesFolder().deleteRecursively();
    getVolumesFolder().createDirectory();
    getInstallRoot().deleteRecursively();
}
