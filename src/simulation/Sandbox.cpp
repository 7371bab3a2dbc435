#include "simulation/Sandbox.h"

#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
const juce::String rootSearchPath = "export PATH=/usr/bin:/bin:/usr/sbin:/sbin\n";

/** A stand-in's text: records its call, then does what body says. Its "hold POINT" waits, the first
    time that point is reached in the sandbox, until the hold file exists, having made "<hold file>.reached"
    (so that a test can act while the script is held there). */
juce::String standIn(const juce::String& name, const juce::String& body)
{
    return "#!/bin/sh\n"
           "printf '%s\\n' \"" +
           name +
           " $*\" >> \"$VANTREL_SANDBOX_LOG\"\n"
           "hold() {\n"
           "    if [ \"$VANTREL_HOLD_AT\" = \"$1\" ] && [ -n \"$VANTREL_HOLD_FILE\" ] && "
           "[ ! -e \"$VANTREL_HOLD_FILE.reached\" ]; then\n"
           "        : > \"$VANTREL_HOLD_FILE.reached\"\n"
           "        while [ ! -e \"$VANTREL_HOLD_FILE\" ]; do sleep 0.02; done\n"
           "    fi\n"
           "}\n" +
           body;
}

/** A stand-in's lines that refuse any path argument outside the sandbox root. */
juce::String onlyInSandbox(const juce::String& name)
{
    return "for a in \"$@\"; do\n"
           "    case \"$a\" in\n"
           "        -*) ;;\n"
           "        \"$VANTREL_SANDBOX_ROOT\"/*) ;;\n"
           "        *) echo \"" +
           name +
           ": $a is outside the sandbox; nothing was done\" >&2; exit 1 ;;\n"
           "    esac\n"
           "done\n";
}

/** What kextload (10.15) and kmutil (11 and later) write and end with for each answer. The texts follow
    kext_tools' kextload_main.c (its "failed to load - …" line, exit status 27 for the system policy, 71
    for other failures) and what users of other kexts report of kmutil; kmutil's exit statuses are not
    documented (1 is assumed). */
juce::String loadAnswerBody(bool isKmutil, LoadAnswer::Kind kind)
{
    using Kind = LoadAnswer::Kind;

    if (!isKmutil)
    {
        // kextload PATH
        switch (kind)
        {
        case Kind::loaded:
        case Kind::notAsked:
            return "exit 0\n";
        case Kind::approvalNeeded:
            return "echo \"$1 failed to load - (libkern/kext) system policy prevents loading; check the "
                   "system/kernel logs for errors or try kextutil(8).\" >&2\nexit 27\n";
        case Kind::restartNeeded:
            return "echo \"$1: a system restart is required before the extension can be loaded.\" >&2\nexit "
                   "71\n";
        case Kind::couldNotLoad:
            return "echo \"$1 failed to load - (libkern/kext) link error; check the system/kernel logs for "
                   "errors or try kextutil(8).\" >&2\nexit 71\n";
        }
    }

    // kmutil load -p PATH (and kmutil unload …, which always succeeds here)
    switch (kind)
    {
    case Kind::loaded:
    case Kind::notAsked:
        return "exit 0\n";
    case Kind::approvalNeeded:
        return "[ \"$1\" = load ] || exit 0\necho \"Extension with identifiers $VANTREL_KEXT_ID not approved "
               "to load. Please approve using System Settings.\" >&2\nexit 1\n";
    case Kind::restartNeeded:
        return "[ \"$1\" = load ] || exit 0\necho \"A system reboot is required for the operation to take "
               "effect.\" >&2\nexit 0\n";
    case Kind::couldNotLoad:
        return "[ \"$1\" = load ] || exit 0\necho \"Error Domain=KMErrorDomain Code=31 \\\"Error occurred "
               "while building a collection\\\"\" >&2\nexit 1\n";
    }

    return "exit 0\n";
}

void writeStandIns(const juce::File& bin, const SandboxTools& tools)
{
    bin.createDirectory();
    const juce::String holdForLoad = "case \"$*\" in *unload*) ;; *) hold load ;; esac\n";

    const std::pair<const char*, juce::String> standIns[] = {
        {"chown", "exit 0\n"},
        {"launchctl", "exit 0\n"},
        {"kextunload", "exit 0\n"},
        {"kextcache", "exit 0\n"},
        {"kextload", holdForLoad + loadAnswerBody(false, tools.load)},
        {"kmutil", holdForLoad + loadAnswerBody(true, tools.load)},
        {"touch", "exec /usr/bin/touch \"$@\"\n"},
        // macOS's cp takes -X (leave extended attributes behind); GNU cp copies none unless asked.
        {"cp", "first=1\n"
               "for a in \"$@\"; do\n"
               "    if [ \"$first\" = 1 ]; then set --; first=0; fi\n"
               "    case \"$a\" in\n"
               "        -*X*) a=$(printf '%s' \"$a\" | tr -d X); [ \"$a\" = - ] && continue ;;\n"
               "    esac\n"
               "    set -- \"$@\" \"$a\"\n"
               "done\n"
               "for a in \"$@\"; do last=$a; done\n"
               "case \"$last\" in */new) hold stage ;; esac\n"
               "exec /bin/cp \"$@\"\n"},
        // Remove and move only below the sandbox root; a move of a new item into its place can hold.
        {"rm", onlyInSandbox("rm") + "exec /bin/rm \"$@\"\n"},
        {"mv", onlyInSandbox("mv") + "case \"$*\" in */new/*) hold swap ;; esac\nexec /bin/mv \"$@\"\n"},
    };

    for (auto& [name, body] : standIns)
    {
        auto file = bin.getChildFile(name);
        file.replaceWithText(standIn(name, body), false, false, "\n");
        file.setExecutePermission(true);
    }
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

    auto script = args[scriptAt];

    // The script names the system's tools through its own search path; the stand-ins go in front of it.
    // Without that line the real chown and kextload would run, so such a script is not run at all.
    if (!script.contains(rootSearchPath))
    {
        run.reason = "the script does not set its search path";
        return run;
    }

    auto bin = getSandboxToolsFolder(root);
    writeStandIns(bin, tools);
    if (script.contains("\"/private/"))
    {
        root.getChildFile("private/tmp").createDirectory();
        root.getChildFile("private/var/run").createDirectory();
    }

    auto inRoot = DriverFiles::escapeInDoubleQuotes(root.getFullPathName());
    auto sandboxed =
        script.replace("\"/Library", "\"" + inRoot + "/Library")
            .replace("\"/private/", "\"" + inRoot + "/private/")
            .replace(rootSearchPath, "export PATH=" + DriverFiles::quoted(bin.getFullPathName()) +
                                         ":/usr/bin:/bin:/usr/sbin:/sbin\n");

    // Every system folder the script names must now be in the sandbox.
    if (sandboxed.contains("\"/Library") || sandboxed.contains("\"/private"))
    {
        run.reason = "the script names a system folder that the sandbox does not redirect";
        return run;
    }

    juce::StringArray command{"/usr/bin/env",
                              "VANTREL_SANDBOX_LOG=" + getSandboxCommandLog(root).getFullPathName(),
                              "VANTREL_SANDBOX_ROOT=" + root.getFullPathName(),
                              "VANTREL_KEXT_ID=" + tools.kextIdentifier,
                              "VANTREL_HOLD_AT=" + tools.holdAt,
                              "VANTREL_HOLD_FILE=" + tools.holdFile.getFullPathName(),
                              tool};
    auto scriptInCommand = command.size() + scriptAt;
    command.addArray(args);
    command.set(scriptInCommand, sandboxed);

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
