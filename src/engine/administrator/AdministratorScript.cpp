#include "engine/administrator/AdministratorScript.h"

#include "AdministratorScriptFiles.h"
#include "engine/image/InstallerImage.h"
#include "engine/text/EmbeddedText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

const juce::String AdministratorScript::recordFolder = "/Library/Logs/Vantrel";
const juce::String AdministratorScript::recordName = "administrator.log";

namespace
{
/** The part of one of the script files that runs (its opening comment is for shellcheck and readers). */
juce::String partOf(const char* fileName)
{
    auto text = findEmbeddedText(AdministratorScriptFiles::namedResourceList,
                                 AdministratorScriptFiles::originalFilenames,
                                 AdministratorScriptFiles::namedResourceListSize,
                                 AdministratorScriptFiles::getNamedResource, fileName);
    jassert(text.isNotEmpty());
    return withoutOpeningComment(text);
}

/** A script: the prelude, the restoring of interrupted runs, then its own part. */
juce::String scriptText(const char* part)
{
    return "#!/bin/sh -e\n" + partOf("prelude.sh") + partOf("restore.sh") + partOf(part);
}

/** The arguments that every script takes first: its run's name, then the driver's items (relative to the
    system's root), then "--" before its own values. */
juce::StringArray commonArguments(const juce::String& runId)
{
    juce::StringArray arguments{runId};

    for (auto& item : DriverFiles::getItems())
        arguments.add(item.path);

    arguments.add("--");
    return arguments;
}

/** The line with which the installation asks for the package on its standard input. */
const juce::String packageRequest = "@vantrel send-package";

juce::String toolWord(KextTool tool)
{
    return tool == KextTool::kextload ? "kextload" : "kmutil";
}
} // namespace

AdministratorScript AdministratorScript::install(const CheckedPackage& checked, KextTool tool,
                                                 const juce::String& runId)
{
    auto arguments = commonArguments(runId);
    arguments.addArray({juce::String(checked.size), checked.sha256, checked.status, checked.signer,
                        checked.fingerprint, checked.imageSha256.isNotEmpty() ? checked.imageSha256 : "-",
                        InstallerImage::componentName, toolWord(tool), DriverFiles::getKext().path});
    return {scriptText("install.sh"), arguments, {checked.package, checked.size, packageRequest}};
}

AdministratorScript AdministratorScript::loadRequest(KextTool tool, const juce::String& runId)
{
    auto arguments = commonArguments(runId);
    arguments.addArray({toolWord(tool), DriverFiles::getKext().path});
    return {scriptText("load-request.sh"), arguments, {}};
}

AdministratorScript AdministratorScript::removal(const juce::String& bundleIdentifier, KextTool tool,
                                                 int consoleUserId, const juce::String& runId)
{
    auto arguments = commonArguments(runId);
    arguments.addArray({toolWord(tool), DriverFiles::getKext().path, DriverFiles::getAgent().path,
                        bundleIdentifier, juce::String(consoleUserId)});
    return {scriptText("removal.sh"), arguments, {}};
}
