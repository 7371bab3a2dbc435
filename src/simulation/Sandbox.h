#pragma once

#include "engine/administrator/LoadAnswer.h"
#include "platform/ToolInput.h"
#include "platform/ToolRun.h"
#include "simulation/SimulatedSignatures.h"

#include <functional>

/** How the sandbox's stand-ins of macOS's own tools answer. */
struct SandboxTools
{
    /** What kextload and kmutil answer to a load request, each with the text its macOS version writes. */
    LoadAnswer::Kind load = LoadAnswer::Kind::approvalNeeded;

    /** The kext's bundle identifier, as the stand-ins name it. */
    juce::String kextIdentifier = "com.avid.driver.Avid00Family";

    /** The team identifier that codesign reports for the kext (a made-up one), and whether the kext is
        signed at all. */
    juce::String teamIdentifier = "Q7X2M4K9PZ";
    bool kextSigned = true;

    /** What pkgutil --check-signature answers (its output and exit status); by default, what it says of a
        package that the maker signed and macOS trusts. */
    ToolRun packageSignature =
        SimulatedSignatures::answer(SimulatedSignatures::Case::signedByMaker, juce::File("/package.pkg"));

    /** When set, tar leaves the DHS folder out of every payload it extracts: the script fails midway. */
    bool brokenPayload = false;

    /** Where the script is held the first time it gets there, until holdFile exists: "stage" (root, in its
        staging folder, about to receive the installer package), "feed" (the runner, asked for the package,
        holds its sending, as a stopped program would), "extract" (the extraction of the payload there),
        "swap" (the first move of a new item into its place, right after the earlier one was set aside) or
        "load" (the load request). "<holdFile>.reached" is made on arrival. Empty: nowhere. */
    juce::String holdAt;
    juce::File holdFile;

    /** The shell that runs the script in place of the one the program names (/bin/bash), and the awk its
        search path finds first: Apple's builds in ../shared/macos-tools, or dash. Empty: as
        $VANTREL_SANDBOX_SHELL and $VANTREL_SANDBOX_AWK say, else the program's shell and this system's
        awk. A shell whose name does not hold "bash" is started without bash's --posix. */
    juce::File shell, awk;

    /** How many seconds root waits for more of the installer package before it gives up on it, in place of
        the script's own (its line "receive_limit=…"); 0: the script's own. */
    int receiveLimitSeconds = 0;

    /** A file that stands for "macOS has the driver loaded": made when a load request answers loaded,
        removed by any other answer and by an unload. None: nothing is kept. */
    juce::File loadedMarker;

    /** When more than 0, each of root's steps that take a while on a Mac (copying, expanding and extracting
        the package, putting the kext in place, loading it) waits this long in the stand-ins. */
    double slowSeconds = 0.0;

    /** The caller's environment, as NAME=VALUE ("TZ=Asia/Tokyo": the caller's time zone), which the
        privileged start passes on to the command (and env -i leaves behind). */
    juce::StringArray environment;

    /** When set, every stand-in writes the environment it was given into this file (each variable ended
        by a NUL). */
    juce::File environmentLog;
};

/** Runs an administrator script as the privileged runner would, but against a sandbox root instead of the
    system. tool and args are what the program passes to the privileged runner
    (AdministratorScript::getCommand): "/usr/bin/env", "-i" and the script's whole environment, then its
    shell, the shell's options, "-c", the script's text and its arguments. tools.environment stands for
    the caller's environment, which the privileged start passes on (and env -i then leaves behind). input,
    when given, goes to the script's standard input when it asks for it, as the privileged runner sends it.
    The script's one name for the system's root (its line "system_root=/") becomes root, and its search
    path is put behind a folder of stand-ins (the files of resources/sandbox) that record each call in
    getSandboxCommandLog(root):
    - chown, launchctl and kextcache only record; kextload, kmutil and kextunload answer as tools says,
      with macOS's texts;
    - touch, rm and mv run for real, rm and mv only below root;
    - pkgutil answers --check-signature as tools says and expands packages (below root), and tar extracts
      payloads, as macOS's bsdtar does;
    - ps prints a process's start time as BSD ps does (padded to 28 columns);
    - mkfifo (root's staging of the package), tar, mv and the load request can hold the script at a point,
      and the runner its sending of the package (SandboxTools::holdAt);
    - awk is the one SandboxTools names, and the shell too.
    A script that does not start from a fixed environment, set its own search path or name the system's
    root so, or that names a system folder in any other way, is not run. started is called as the script
    starts; onLine with each line it writes. */
ToolRun runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args,
                           const std::function<void()>& started = nullptr, SandboxTools tools = {},
                           const LineCallback& onLine = nullptr, const ToolInput& input = {});

/** The shell and the awk that runScriptInSandbox uses for tools (where tools names none, what
    $VANTREL_SANDBOX_SHELL and $VANTREL_SANDBOX_AWK say); empty: the program's own and the system's. */
juce::File getSandboxShell(const SandboxTools& tools);
juce::File getSandboxAwk(const SandboxTools& tools);

/** Where the stand-ins of runScriptInSandbox record their calls, one line each: beside root, not in it. */
juce::File getSandboxCommandLog(const juce::File& root);

/** Where runScriptInSandbox keeps its stand-ins: beside root. */
juce::File getSandboxToolsFolder(const juce::File& root);
