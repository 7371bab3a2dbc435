#pragma once

#include "engine/base/DriverFiles.h"
#include "platform/ToolInput.h"

#include <juce_core/juce_core.h>
#include <vector>

/** A script that runs as administrator: its text, which is the program's own shell files (the prelude,
    the restoring of interrupted runs and the script's own part, embedded at build time), and the values
    it works on, which go in as its arguments, each by its name ("kext_tool=kmutil", read once by the
    prelude), and never into its text. The scripts set their own search path first and report to the
    program in lines that begin with "@vantrel ": a run line, step lines, the commands of the kext tool
    they run and one result line (ScriptResult). They also keep everything they and their tools write in
    the record, a root-owned log that the program reads after each run and at its next start. */
struct AdministratorScript
{
    juce::String text;
    juce::StringArray arguments;

    /** What the script reads on its standard input, when it asks for it (the installer package). */
    ToolInput input;

    /** Where the scripts keep their record: a folder that root makes and owns, readable by everyone. */
    static const juce::String recordFolder, recordName;

    /** The environment every script starts from, whatever the environment of the program (which the
        privileged start passes on whole): the search path, the C language, UTC and root's home. */
    static inline const juce::StringArray environment{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C",
                                                      "TZ=UTC0", "HOME=/var/root"};

    /** The shell that runs every script: Apple's bash 3.2, in POSIX mode, on every macOS from 10.15 on
        (/bin/sh may select dash or zsh instead). */
    static inline const juce::String shell = "/bin/bash";

    /** The command that runs the script as administrator, the tool first: /usr/bin/env -i with the fixed
        environment, then the shell with --posix -p -e -c, the text, "vantrel" (the script's name, $0) and
        its arguments. env -i: nothing of the program's environment reaches root. -p: the shell keeps the
        effective user (root) that the privileged start gives it, though the real user is still the one
        logged in, and reads no $BASH_ENV and no functions from the environment. -e: the first failing
        command ends the script. -c: the script is passed as text, so that no file that the user's programs
        could rewrite is run as root. */
    juce::StringArray getCommand() const
    {
        juce::StringArray command{"/usr/bin/env", "-i"};
        command.addArray(environment);
        command.addArray({shell, "--posix", "-p", "-e", "-c", text, "vantrel"});
        command.addArray(arguments);
        return command;
    }

    /** What the program checked of the installer package before the administrator step, which the
        installation holds root's own copy to: its SHA-256 and what pkgutil said of its signature. */
    struct CheckedPackage
    {
        juce::File package;       // on the installer volume
        juce::int64 size = 0;     // its size in bytes, as it was hashed
        juce::String sha256;      // lower-case hex
        juce::String status;      // pkgutil's Status line
        juce::String signer;      // the first certificate's name
        juce::String fingerprint; // its SHA-256 fingerprint (hex; empty when pkgutil gave none)
        juce::String imageSha256; // the disk image's, for the record; empty when its file is not known
    };

    /** The installation: takes the lock, finishes what interrupted runs left, receives the package from the
        program on its standard input (input: the checked file, sent when the script asks for it) into a
        staging folder that only root can change (on the items' own volume), hashing it on the way, and goes
        on only when that copy has the checked size, hash and signature; expands it and extracts its payload
       there, refuses a staged item that holds a link, gives the items to root with modes 755/644, puts each
       in place by a rename (the earlier version set aside first, and put back if the run stops between the
       two), tells the kext cache that /Library/Extensions changed, and as its last command asks macOS to load
       the kext (whose answer never fails the script). runId names the run in the record. */
    static AdministratorScript install(const CheckedPackage& checked, KextTool tool,
                                       const juce::String& runId = "test");

    /** Only asks macOS to load the installed kext (again), under the same lock. */
    static AdministratorScript loadRequest(KextTool tool, const juce::String& runId = "test");

    /** The removal, which decides under the lock what to remove: every one of the driver's items that is
        there once interrupted runs were finished (each announced by a line, ScriptOutput::removingItems).
        It first stops, before anything is removed, when one of them is a symbolic link; then asks macOS to
        unload the kext (by bundle identifier, or by path when that is not known) and, for a console user
        (consoleUserId above 0), to stop the LaunchAgent in that user's session, neither of which can fail
        the script (a driver in use goes at the restart); then removes the items (each by a rename out of
        its place, then deleted), tells the kext cache that /Library/Extensions changed, and clears the
        copy that macOS staged (kextcache --prune-staging on 10.15, which leaves other vendors' staged
        kexts alone; kmutil clear-staging from 11 on; never fatal). Its result is "removed" only when no
        item is there at its end, else "incomplete PATH". */
    static AdministratorScript removal(const juce::String& bundleIdentifier, KextTool tool, int consoleUserId,
                                       const juce::String& runId = "test");
};
