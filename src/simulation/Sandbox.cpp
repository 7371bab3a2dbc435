#include "simulation/Sandbox.h"

#include "SandboxToolFiles.h"
#include "engine/EmbeddedText.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** text in single quotes, as a shell reads it: nothing inside is expanded. */
juce::String singleQuoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''") + "'";
}

/** The part of one of the stand-ins' files that runs. */
juce::String partOf(const char* fileName)
{
    auto text = findEmbeddedText(SandboxToolFiles::namedResourceList, SandboxToolFiles::originalFilenames,
                                 SandboxToolFiles::namedResourceListSize, SandboxToolFiles::getNamedResource,
                                 fileName);
    jassert(text.isNotEmpty());
    return withoutOpeningComment(text);
}

/** The stand-ins, each named as the tool it stands in for: the common beginning, then its tool's part. */
void writeStandIns(const juce::File& bin)
{
    bin.createDirectory();

    const std::pair<const char*, const char*> standIns[] = {
        {"chown", "quiet.sh"},
        {"launchctl", "quiet.sh"},
        {"kextcache", "quiet.sh"},
        {"kextunload", "kextunload.sh"},
        {"kextload", "kextload.sh"},
        {"kmutil", "kmutil.sh"},
        {"touch", "touch.sh"},
        {"cp", "cp.sh"},
        {"rm", "rm.sh"},
        {"mv", "mv.sh"},
        {"ps", "ps.sh"},
        {"pkgutil", "pkgutil.sh"},
        {"tar", "tar.sh"},
    };

    for (auto& [name, part] : standIns)
    {
        auto file = bin.getChildFile(name);
        file.replaceWithText("#!/bin/sh\n" + partOf("stand-in.sh") + partOf(part), false, false, "\n");
        file.setExecutePermission(true);
    }
}

/** The word with which the stand-ins are told what a load request answers. */
juce::String answerWord(LoadAnswer::Kind kind)
{
    switch (kind)
    {
    case LoadAnswer::Kind::approvalNeeded:
        return "approval";
    case LoadAnswer::Kind::restartNeeded:
        return "restart";
    case LoadAnswer::Kind::missingDependency:
        return "dependency";
    case LoadAnswer::Kind::couldNotLoad:
        return "fails";
    case LoadAnswer::Kind::loaded:
    case LoadAnswer::Kind::notAsked:
        break;
    }

    return "loaded";
}

/** Whether a line of a script names a system folder itself (not through system_root); comments aside. */
bool namesSystemFolder(const juce::String& line)
{
    return !line.trimStart().startsWith("#") && (line.contains("/Library") || line.contains("/private"));
}
} // namespace

juce::File getSandboxCommandLog(const juce::File& root)
{
    return root.getSiblingFile(root.getFileName() + "-commands.log");
}

juce::File getSandboxToolsFolder(const juce::File& root)
{
    return root.getSiblingFile(root.getFileName() + "-bin");
}

ToolRun runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args,
                           const std::function<void()>& started, SandboxTools tools,
                           const LineCallback& onLine)
{
    ToolRun run;
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);

    auto scriptAt = args.indexOf("-c") + 1;

    if (scriptAt <= 0 || scriptAt >= args.size() || !root.createDirectory())
    {
        run.reason = "no script given";
        return run;
    }

    // The script names the system's tools through its own search path, and the system's folders through
    // its own name for the root; the stand-ins go in front of the one, the sandbox in place of the other.
    // A script without them would reach the real chown and kextload, or the real /Library: it is not run.
    auto script = juce::StringArray::fromLines(args[scriptAt]);
    auto searchPath = -1, systemRoot = -1;

    for (int i = 0; i < script.size(); ++i)
    {
        if (searchPath < 0 && script[i].startsWith("export PATH="))
            searchPath = i;
        else if (systemRoot < 0 && script[i] == "system_root=/")
            systemRoot = i;
        else if (namesSystemFolder(script[i]))
        {
            run.reason = "the script names a system folder itself: " + script[i].trim();
            return run;
        }
    }

    if (searchPath < 0)
    {
        run.reason = "the script does not set its search path";
        return run;
    }

    if (systemRoot < 0)
    {
        run.reason = "the script does not name the system's root as system_root";
        return run;
    }

    auto bin = getSandboxToolsFolder(root);
    writeStandIns(bin);
    root.getChildFile("private/tmp").createDirectory();
    root.getChildFile("private/var/run").createDirectory();

    script.set(searchPath, "export PATH=" + singleQuoted(bin.getFullPathName()) + ":" +
                               script[searchPath].fromFirstOccurrenceOf("=", false, false));
    script.set(systemRoot, "system_root=" + singleQuoted(root.getFullPathName() + "/"));

    juce::StringArray command{
        "/usr/bin/env",
        "VANTREL_SANDBOX_LOG=" + getSandboxCommandLog(root).getFullPathName(),
        "VANTREL_SANDBOX_ROOT=" + root.getFullPathName(),
        "VANTREL_KEXT_ID=" + tools.kextIdentifier,
        "VANTREL_LOAD_ANSWER=" + answerWord(tools.load),
        "VANTREL_LOADED_MARKER=" +
            (tools.loadedMarker == juce::File() ? juce::String() : tools.loadedMarker.getFullPathName()),
        "VANTREL_HOLD_AT=" + tools.holdAt,
        juce::String("VANTREL_BROKEN_PAYLOAD=") + (tools.brokenPayload ? "1" : ""),
        "VANTREL_SIGNATURE_ANSWER=" + tools.packageSignature.output,
        "VANTREL_SIGNATURE_STATUS=" + juce::String(juce::jmax(0, tools.packageSignature.status)),
        "VANTREL_HOLD_FILE=" + tools.holdFile.getFullPathName(),
        "VANTREL_SLOW=" + (tools.slowSeconds > 0.0 ? juce::String(tools.slowSeconds, 1) : juce::String())};
    command.addArray(tools.environment);
    command.add(tool);
    auto scriptInCommand = command.size() + scriptAt;
    command.addArray(args);
    command.set(scriptInCommand, script.joinIntoString("\n") + "\n");

    if (started != nullptr)
        started();

    OutputCapture capture;
    LineSplitter lines(onLine);
    runProcessInto(
        command,
        [&](const char* data, size_t size)
        {
            capture.append(data, size);
            lines.feed(data, size);
        },
        run);
    lines.finish();
    run.output = capture.getText();
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);
    return run;
}
