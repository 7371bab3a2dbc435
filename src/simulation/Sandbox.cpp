#include "simulation/Sandbox.h"

#include "SandboxToolFiles.h"
#include "engine/text/EmbeddedText.h"
#include "platform/PosixProcess.h"

#include <optional>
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

namespace
{
/** Where the program's command has the script's shell and the script's text: env -i, the script's whole
    environment (NAME=VALUE), its shell and the shell's options up to -c, then the script's text and its
    arguments. */
struct ScriptCommand
{
    int shellAt = 1, scriptAt = 0;
};

/** Where the shell and the script are in the command, or nothing when it is not such a command. */
std::optional<ScriptCommand> readCommand(const juce::String& tool, const juce::StringArray& args)
{
    ScriptCommand at;

    while (at.shellAt < args.size() && args[at.shellAt].containsChar('=') &&
           !args[at.shellAt].startsWith("/"))
        ++at.shellAt;

    at.scriptAt = args.indexOf("-c") + 1;

    if (tool != "/usr/bin/env" || args[0] != "-i" || at.shellAt >= args.size() ||
        at.scriptAt <= at.shellAt + 1 || at.scriptAt >= args.size())
        return std::nullopt;

    return at;
}

/** The script's lines that the sandbox changes: its search path, its name for the system's root and how
    long it waits for the package (-1: it has none). */
struct ScriptLines
{
    int searchPath = -1, systemRoot = -1, receiveLimit = -1;
};

/** The script names the system's tools through its own search path, and the system's folders through its
    own name for the root; the stand-ins go in front of the one, the sandbox in place of the other. A
    script without them would reach the real chown and kextload, or the real /Library: why it is not run,
    or nothing when it can be. */
juce::String findLinesToChange(const juce::StringArray& script, ScriptLines& lines)
{
    for (int i = 0; i < script.size(); ++i)
    {
        if (lines.searchPath < 0 && script[i].startsWith("export PATH="))
            lines.searchPath = i;
        else if (lines.systemRoot < 0 && script[i] == "system_root=/")
            lines.systemRoot = i;
        else if (lines.receiveLimit < 0 && script[i].startsWith("receive_limit="))
            lines.receiveLimit = i;
        else if (namesSystemFolder(script[i]))
            return "the script names a system folder itself: " + script[i].trim();
    }

    if (lines.searchPath < 0)
        return "the script does not set its search path";

    if (lines.systemRoot < 0)
        return "the script does not name the system's root as system_root";

    return {};
}

/** Writes the stand-ins beside root and the system's folders that root's scripts expect inside it; the
    folder of the stand-ins. */
juce::File setUpStandIns(const juce::File& root, const SandboxTools& tools)
{
    auto bin = getSandboxToolsFolder(root);
    writeStandIns(bin);
    root.getChildFile("private/tmp").createDirectory();
    root.getChildFile("private/var/run").createDirectory();

    // The awk that the script finds first: a link to the one asked for (not recorded).
    auto awk = getSandboxAwk(tools);
    bin.getChildFile("awk").deleteFile();

    if (awk != juce::File())
        awk.createSymbolicLink(bin.getChildFile("awk"), true);

    return bin;
}

/** Points the script at the stand-ins in bin and at root as the system's, with the time limit tools give. */
void pointAtSandbox(juce::StringArray& script, const ScriptLines& lines, const juce::File& root,
                    const juce::File& bin, const SandboxTools& tools)
{
    script.set(lines.searchPath, "export PATH=" + singleQuoted(bin.getFullPathName()) + ":" +
                                     script[lines.searchPath].fromFirstOccurrenceOf("=", false, false));
    script.set(lines.systemRoot, "system_root=" + singleQuoted(root.getFullPathName() + "/"));

    if (lines.receiveLimit >= 0 && tools.receiveLimitSeconds > 0)
        script.set(lines.receiveLimit, "receive_limit=" + juce::String(tools.receiveLimitSeconds));
}

/** The command that runs the script: the caller's environment reaches env, which leaves it behind; the
    stand-ins' settings go into the script's own environment; the shell is the one tools name. */
juce::StringArray sandboxCommand(const juce::StringArray& args, ScriptCommand at,
                                 const juce::StringArray& script, const juce::File& root,
                                 const SandboxTools& tools)
{
    juce::StringArray command{"/usr/bin/env"};
    command.addArray(tools.environment);
    command.add("/usr/bin/env");
    command.addArray(args, 0, at.shellAt);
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

    for (int i = at.shellAt; i < args.size(); ++i)
    {
        if (i == at.shellAt && shell != juce::File())
            command.add(shell.getFullPathName());
        else if (i == at.scriptAt)
            command.add(script.joinIntoString("\n") + "\n");
        else if (i < at.scriptAt && args[i] == "--posix" && shell != juce::File() &&
                 !shell.getFileName().contains("bash"))
            continue; // dash and the like know POSIX mode only
        else
            command.add(args[i]);
    }

    return command;
}

/** Runs the command into run, input going to it as the privileged runner sends it; the runner can be held
    before it sends ("feed"), as a stopped program would be. */
void runWithInput(const juce::StringArray& command, const SandboxTools& tools, const LineCallback& onLine,
                  const ToolInput& input, ToolRun& run)
{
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
}
} // namespace

ToolRun runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args,
                           const std::function<void()>& started, SandboxTools tools,
                           const LineCallback& onLine, const ToolInput& input)
{
    ToolRun run;
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);

    auto at = readCommand(tool, args);

    if (!at.has_value())
    {
        run.reason = "the script does not start from a fixed environment (/usr/bin/env -i ... SHELL ... -c)";
        return run;
    }

    if (!root.createDirectory())
    {
        run.reason = "no sandbox root";
        return run;
    }

    auto script = juce::StringArray::fromLines(args[at->scriptAt]);
    ScriptLines lines;
    run.reason = findLinesToChange(script, lines);

    if (run.reason.isNotEmpty())
        return run;

    auto bin = setUpStandIns(root, tools);
    pointAtSandbox(script, lines, root, bin, tools);
    auto command = sandboxCommand(args, *at, script, root, tools);

    if (started != nullptr)
        started();

    runWithInput(command, tools, onLine, input, run);
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);
    return run;
}
