#include "simulation/Sandbox.h"

#include "SandboxToolFiles.h"
#include "engine/text/EmbeddedText.h"
#include "platform/PosixProcess.h"

#include <unistd.h>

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
        {"rm", "rm.sh"},
        {"mv", "mv.sh"},
        {"ps", "ps.sh"},
        {"pkgutil", "pkgutil.sh"},
        {"tar", "tar.sh"},
        {"mkfifo", "mkfifo.sh"},
    };

    for (auto& [name, part] : standIns)
    {
        auto file = bin.getChildFile(name);
        file.replaceWithText("#!/bin/sh\n" + partOf("stand-in.sh") + partOf(part), false, false, "\n");
        file.setExecutePermission(true);
    }
}

/** The folder from an environment variable that names a file, when it does. */
juce::File fileFromEnvironment(const char* name)
{
    auto value = juce::SystemStats::getEnvironmentVariable(name, {});
    return juce::File::isAbsolutePath(value) ? juce::File(value) : juce::File();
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

juce::File getSandboxShell(const SandboxTools& tools)
{
    return tools.shell != juce::File() ? tools.shell : fileFromEnvironment("VANTREL_SANDBOX_SHELL");
}

juce::File getSandboxAwk(const SandboxTools& tools)
{
    return tools.awk != juce::File() ? tools.awk : fileFromEnvironment("VANTREL_SANDBOX_AWK");
}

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
                           const LineCallback& onLine, const ToolInput& input)
{
    ToolRun run;
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);

    // The program's command: env -i, the script's whole environment (NAME=VALUE), its shell and the
    // shell's options up to -c, then the script's text and its arguments.
    auto shellAt = 1;

    while (shellAt < args.size() && args[shellAt].containsChar('=') && !args[shellAt].startsWith("/"))
        ++shellAt;

    auto scriptAt = args.indexOf("-c") + 1;

    if (tool != "/usr/bin/env" || args[0] != "-i" || shellAt >= args.size() || scriptAt <= shellAt + 1 ||
        scriptAt >= args.size())
    {
        run.reason = "the script does not start from a fixed environment (/usr/bin/env -i ... SHELL ... -c)";
        return run;
    }

    if (!root.createDirectory())
    {
        run.reason = "no sandbox root";
        return run;
    }

    // The script names the system's tools through its own search path, and the system's folders through
    // its own name for the root; the stand-ins go in front of the one, the sandbox in place of the other.
    // A script without them would reach the real chown and kextload, or the real /Library: it is not run.
    auto script = juce::StringArray::fromLines(args[scriptAt]);
    auto searchPath = -1, systemRoot = -1, receiveLimit = -1;

    for (int i = 0; i < script.size(); ++i)
    {
        if (searchPath < 0 && script[i].startsWith("export PATH="))
            searchPath = i;
        else if (systemRoot < 0 && script[i] == "system_root=/")
            systemRoot = i;
        else if (receiveLimit < 0 && script[i].startsWith("receive_limit="))
            receiveLimit = i;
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

    // The awk that the script finds first: a link to the one asked for (not recorded).
    auto awk = getSandboxAwk(tools);
    bin.getChildFile("awk").deleteFile();

    if (awk != juce::File())
        awk.createSymbolicLink(bin.getChildFile("awk"), true);

    script.set(searchPath, "export PATH=" + singleQuoted(bin.getFullPathName()) + ":" +
                               script[searchPath].fromFirstOccurrenceOf("=", false, false));
    script.set(systemRoot, "system_root=" + singleQuoted(root.getFullPathName() + "/"));

    if (receiveLimit >= 0 && tools.receiveLimitSeconds > 0)
        script.set(receiveLimit, "receive_limit=" + juce::String(tools.receiveLimitSeconds));

    // What the caller's environment holds reaches env, which leaves it behind; the stand-ins' settings
    // go into the script's own environment.
    juce::StringArray command{"/usr/bin/env"};
    command.addArray(tools.environment);
    command.add("/usr/bin/env");
    command.addArray(args, 0, shellAt);
    command.addArray({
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
        "VANTREL_ENVIRONMENT_LOG=" +
            (tools.environmentLog == juce::File() ? juce::String() : tools.environmentLog.getFullPathName()),
        "VANTREL_SLOW=" + (tools.slowSeconds > 0.0 ? juce::String(tools.slowSeconds, 1) : juce::String()),
    });

    auto shell = getSandboxShell(tools);

    for (int i = shellAt; i < args.size(); ++i)
    {
        if (i == shellAt && shell != juce::File())
            command.add(shell.getFullPathName());
        else if (i == scriptAt)
            command.add(script.joinIntoString("\n") + "\n");
        else if (i < scriptAt && args[i] == "--posix" && shell != juce::File() &&
                 !shell.getFileName().contains("bash"))
            continue; // dash and the like know POSIX mode only
        else
            command.add(args[i]);
    }

    if (started != nullptr)
        started();

    // The package, when the script asks for it, as the privileged runner sends it; the runner can be held
    // before it sends ("feed"), as a stopped program would be.
    InputFeeder feeder(input);

    if (tools.holdAt == "feed" && tools.holdFile != juce::File())
        feeder.holdBeforeSending(
            [hold = tools.holdFile](const std::atomic<bool>& stopping)
            {
                hold.getSiblingFile(hold.getFileName() + ".reached").create();

                for (int waited = 0; !hold.exists() && !stopping && waited < 120000; waited += 20)
                    juce::Thread::sleep(20);
            });

    const auto scriptInput = feeder.makePipe();
    OutputCapture capture;
    LineSplitter lines(feeder.watch(onLine));
    runProcessInto(
        command,
        [&](const char* data, size_t size)
        {
            capture.append(data, size);
            lines.feed(data, size);
        },
        run, nullptr, scriptInput);

    if (scriptInput >= 0)
        ::close(scriptInput);

    feeder.finish();
    lines.finish();
    run.inputNote = feeder.getNote();
    run.output = capture.getText();
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);
    return run;
}
