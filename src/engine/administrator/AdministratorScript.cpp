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

/** A value for a script, by its name: "kext_tool=kmutil". The prelude reads each into the variable of
    that name; an argument of a name it does not know stops the script before it does anything. */
juce::String value(const char* name, const juce::String& text)
{
    return juce::String(name) + "=" + text;
}

juce::String toolWord(KextTool tool)
{
    return tool == KextTool::kextload ? "kextload" : "kmutil";
}

/** The values that every script takes: its run's name, the driver's items (relative to the system's
    root, in their order), the kext tool for this macOS and the kext's item. */
juce::StringArray commonValues(const juce::String& runId, KextTool tool)
{
    juce::StringArray values{value("run_id", runId)};

    for (auto& item : DriverFiles::getItems())
        values.add(value("item", item.path));

    values.add(value("kext_tool", toolWord(tool)));
    values.add(value("kext", DriverFiles::getKext().path));
    return values;
}

/** The line with which the installation asks for the package on its standard input. */
const juce::String packageRequest = "@vantrel send-package";
} // namespace

AdministratorScript AdministratorScript::install(const CheckedPackage& checked, KextTool tool,
                                                 const juce::String& runId)
{
    auto arguments = commonValues(runId, tool);
    arguments.addArray({value("package_size", juce::String(checked.size)),
                        value("package_sha256", checked.sha256), value("signature_status", checked.status),
                        value("signer", checked.signer), value("fingerprint", checked.fingerprint),
                        value("image_sha256", checked.imageSha256.isNotEmpty() ? checked.imageSha256 : "-"),
                        value("component", InstallerImage::componentName)});
    return {scriptText("install.sh"), arguments, {checked.package, checked.size, packageRequest}};
}

AdministratorScript AdministratorScript::loadRequest(KextTool tool, const juce::String& runId)
{
    return {scriptText("load-request.sh"), commonValues(runId, tool), {}};
}

AdministratorScript AdministratorScript::removal(const juce::String& bundleIdentifier, KextTool tool,
                                                 int consoleUserId, const juce::String& runId)
{
    auto arguments = commonValues(runId, tool);
    arguments.addArray({value("agent", DriverFiles::getAgent().path), value("bundle_id", bundleIdentifier),
                        value("console_user", juce::String(consoleUserId))});
    return {scriptText("removal.sh"), arguments, {}};
}
