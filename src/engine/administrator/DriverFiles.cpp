#include "engine/administrator/DriverFiles.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The root shell's search path: the system's own tools, whatever the user's environment says. */
const juce::String searchPathLine = "export PATH=/usr/bin:/bin:/usr/sbin:/sbin";

const juce::String scriptLinePrefix = "@vantrel ";
const juce::String resultPrefix = "@vantrel result ";
const juce::String loadBegin = "@vantrel load-begin";
const juce::String loadEnd = "@vantrel load-end ";

/** The first symbolic link at or below folder (not following links), relative to base; empty if none. */
juce::String findLinkInside(const juce::File& folder, const juce::File& base)
{
    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        if (child.isSymbolicLink())
            return child.getRelativePathFrom(base);

        if (child.isDirectory())
        {
            auto found = findLinkInside(child, base);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}

/** The beginning of every administrator script, up to and including its lock.

    - It sets its own search path and modes, and ignores hang-ups, interruptions, terminations and broken
      pipes: once started it finishes, whatever happens to the program that started it (a Ctrl-C on its
      terminal reaches it too, a closed window or a killed program leaves its output unread).
    - Everything it and its tools write goes to the record, a root-owned file that the program reads after
      the run (and at its next start when it was not there to read it); "say" also writes to the program,
      and a write that nobody reads never stops the script.
    - Its lock is a file that it links into place (link(2) fails when the name exists) in a folder where
      only root can write, so no other user can make or hold it. The file already holds its holder, its
      process id and that process's start time: a lock whose holder has gone (or only waits to be reaped),
      or whose process id now belongs to another process, is set aside and taken; one still held ends the
   script with the result "lock-held PID".
    - The EXIT trap (finish) puts back what a run left half done, releases the lock and, when the script
      ends before its own result, writes "failed STEP STATUS". */
juce::String preludeLines(const juce::String& kind, const juce::String& runId)
{
    juce::String lines;
    lines
        << searchPathLine << "\n"
        << "export LC_ALL=C\n"
        << "umask 022\n"
        << "trap '' HUP INT TERM PIPE\n"
        << "run_id=" << DriverFiles::quoted(runId) << "\n"
        << "step=starting\n"
        << "result=\"\"\n"
        << "stage=\"\"\n"
        << "locked=0\n"
        << "exec 3>&1\n"
        << "record_dir=" << DriverFiles::quoted(DriverFiles::recordFolder) << "\n"
        << "record=\"$record_dir/" << DriverFiles::recordName << "\"\n"
        << "recording=0\n"
        << "if [ ! -d \"$record_dir\" ] || [ -L \"$record_dir\" ] || [ ! -O \"$record_dir\" ]; then\n"
        << "    rm -rf \"$record_dir\" 2>/dev/null || true\n"
        << "    mkdir -p \"$record_dir\" 2>/dev/null || true\n"
        << "fi\n"
        << "if [ -d \"$record_dir\" ] && [ ! -L \"$record_dir\" ] && [ -O \"$record_dir\" ] && "
           "chmod 755 \"$record_dir\" 2>/dev/null; then\n"
        << "    if [ -L \"$record\" ] || { [ -e \"$record\" ] && [ ! -f \"$record\" ]; }; then rm -rf "
           "\"$record\"; fi\n"
        << "    if [ -f \"$record\" ] && [ \"$(wc -c < \"$record\")\" -gt " << DriverFiles::recordRotationSize
        << " ]; then mv -f \"$record\" \"$record.1\"; fi\n"
        << "    if : 2>/dev/null >>\"$record\"; then\n"
        << "        exec >>\"$record\" 2>&1\n"
        << "        chmod 644 \"$record\" || true\n"
        << "        recording=1\n"
        << "    fi\n"
        << "fi\n"
        << "say() {\n"
        << "    printf '%s\\n' \"$*\" >&3 2>/dev/null || true\n"
        << "    if [ \"$recording\" = 1 ]; then printf '%s\\n' \"$*\" 2>/dev/null || true; fi\n"
        << "}\n"
        << "say \"@vantrel run $run_id " << kind << " $(date '+%Y-%m-%d %H:%M:%S %z')\"\n"
        << "say \"@vantrel user $(id -u) real $(id -ru) process $$\"\n"
        << "lock=" << DriverFiles::quoted(DriverFiles::lockPath) << "\n"
        << "me=\"$$ $(ps -o lstart= -p $$ 2>/dev/null || true)\"\n"
        << "finish() {\n"
        << "    status=$?\n"
        << "    if [ -n \"$stage\" ]; then\n"
        << "        restore \"$stage\"\n"
        << "        rm -rf \"$stage\"\n"
        << "    fi\n"
        << "    if [ \"$locked\" = 1 ] && [ \"$(head -n 1 \"$lock\" 2>/dev/null || true)\" = \"$me\" ]; then "
           "rm -f \"$lock\"; fi\n"
        << "    if [ -z \"$result\" ]; then say \"@vantrel result failed $step $status\"; fi\n"
        << "}\n"
        << "trap finish EXIT\n"
        << "step=locking\n"
        << "claim=\"$lock.$$\"\n"
        << "holder=0\n"
        << "mkdir -p \"${lock%/*}\"\n"
        << "for _ in 1 2 3 4; do\n"
        // A folder there is no lock of these scripts (ln would link into it): it is set aside and goes.
        << "    if [ -d \"$lock\" ] && [ ! -L \"$lock\" ]; then\n"
        << "        rm -rf \"$lock.stale.$$\"\n"
        << "        mv \"$lock\" \"$lock.stale.$$\" 2>/dev/null || true\n"
        << "        rm -rf \"$lock.stale.$$\"\n"
        << "    fi\n"
        << "    rm -rf \"$claim\"\n"
        << "    printf '%s\\n' \"$me\" > \"$claim\"\n"
        << "    if ln \"$claim\" \"$lock\" 2>/dev/null; then\n"
        << "        locked=1\n"
        << "        rm -f \"$claim\"\n"
        << "        break\n"
        << "    fi\n"
        << "    rm -f \"$claim\"\n"
        << "    held=\"\"\n"
        << "    if [ -f \"$lock\" ] && [ ! -L \"$lock\" ]; then held=$(head -n 1 \"$lock\" 2>/dev/null || "
           "true); fi\n"
        << "    holder=${held%% *}\n"
        << "    case \"$holder\" in ''|*[!0-9]*) holder=0 ;; esac\n"
        << "    if [ \"$holder\" -gt 0 ] && [ \"$held\" = \"$holder $(ps -o lstart= -p \"$holder\" "
           "2>/dev/null || true)\" ]; then\n"
        << "        case \"$(ps -o stat= -p \"$holder\" 2>/dev/null || true)\" in\n"
        << "            ''|Z*) ;;\n"
        << "            *) break ;;\n"
        << "        esac\n"
        << "    fi\n"
        << "    aside=\"$lock.stale.$$\"\n"
        << "    rm -rf \"$aside\"\n"
        << "    if mv \"$lock\" \"$aside\" 2>/dev/null; then\n"
        << "        now=\"\"\n"
        << "        if [ -f \"$aside\" ] && [ ! -L \"$aside\" ]; then now=$(head -n 1 \"$aside\" 2>/dev/null "
           "|| "
           "true); fi\n"
        << "        if [ \"$now\" != \"$held\" ]; then ln \"$aside\" \"$lock\" 2>/dev/null || true; fi\n"
        << "        rm -rf \"$aside\"\n"
        << "    fi\n"
        << "done\n"
        << "if [ \"$locked\" != 1 ]; then\n"
        << "    result=\"lock-held $holder\"\n"
        << "    say \"Another installation or removal of the driver is running (process $holder); nothing "
           "was "
           "changed.\"\n"
        << "    say \"@vantrel result $result\"\n"
        << "    exit 4\n"
        << "fi\n";
    return lines;
}

/** A shell function, restore FOLDER: for each item that a run set aside in FOLDER/old and whose place is
    now empty, puts it back, so that the place holds the whole earlier item again. A removal's folder
    (marked "removing") is left as it is: what it set aside is meant to go. */
juce::String restoreFunction()
{
    juce::String lines;
    lines << "restore() {\n"
          << "    if [ -e \"$1/removing\" ]; then return 0; fi\n";

    for (auto& item : DriverFiles::getItems())
    {
        auto installed = DriverFiles::quoted(item.getInstalledPath());
        auto aside = "\"$1/old/" + DriverFiles::escapeInDoubleQuotes(item.getName()) + "\"";
        lines << "    if [ ! -e " << installed << " ] && [ ! -L " << installed << " ] && { [ -e " << aside
              << " ] || [ -L " << aside << " ]; }; then mv " << aside << " " << installed << "; fi\n";
    }

    lines << "    return 0\n"
          << "}\n";
    return lines;
}

/** Puts back and removes what interrupted runs left: this program's staging folders in /Library, and
    the root-owned staging folders that earlier versions made in /private/tmp. Run under the lock, so no
    other run is using them. */
juce::String tidyUpLines()
{
    return "step=tidying\n"
           "for leftover in \"" +
           DriverFiles::escapeInDoubleQuotes(DriverFiles::stagingFolder) +
           "\"/.vantrel-stage.*; do\n"
           "    if [ -d \"$leftover\" ] && [ ! -L \"$leftover\" ]; then\n"
           "        say \"Finishing what an interrupted run left in $leftover.\"\n"
           "        restore \"$leftover\"\n"
           "        rm -rf \"$leftover\"\n"
           "    fi\n"
           "done\n"
           "for leftover in \"/private/tmp\"/vantrel.??????; do\n"
           "    if [ -d \"$leftover\" ] && [ ! -L \"$leftover\" ] && [ -O \"$leftover\" ]; then rm -rf "
           "\"$leftover\"; fi\n"
           "done\n";
}

/** Makes the staging folder: root's alone (mode 700), on the volume of the installed items, so that
    putting an item in place is a rename. */
juce::String makeStageLines()
{
    return "mkdir -p " + DriverFiles::quoted(DriverFiles::stagingFolder) + "\n" + "stage=$(mktemp -d \"" +
           DriverFiles::escapeInDoubleQuotes(DriverFiles::stagingFolder) +
           "/.vantrel-stage.XXXXXX\")\n"
           "mkdir \"$stage/new\" \"$stage/old\"\n";
}

/** The lines that ask for the load and report its answer; never fail the script. */
juce::String loadRequestLines(DriverFiles::KextTool tool)
{
    juce::StringArray quotedCommand;

    for (auto& argument : DriverFiles::getLoadCommand(tool))
        quotedCommand.add(argument.startsWithChar('/') ? DriverFiles::quoted(argument) : argument);

    juce::String lines;
    lines << "step=loading\n"
          << "say \"" << loadBegin << "\"\n"
          << "load_status=0\n"
          << "load_output=$(" << quotedCommand.joinIntoString(" ") << " 2>&1) || load_status=$?\n"
          << "if [ -n \"$load_output\" ]; then say \"$load_output\"; fi\n"
          << "say \"" << loadEnd << "$load_status\"\n";
    return lines;
}

/** The script's last lines: its result, for the program and the record. */
juce::String resultLines(const juce::String& result)
{
    return "result=" + result + "\nsay \"@vantrel result $result\"\n";
}

bool containsIgnoringCase(const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (text.containsIgnoreCase(word))
            return true;

    return false;
}
} // namespace

LoadAnswer LoadAnswer::classify(int status, const juce::String& output)
{
    LoadAnswer answer;
    answer.status = status;
    answer.output = output;

    // The texts: kextload on 10.15 ("… failed to load - (libkern/kext) system policy prevents loading; …",
    // exit status 27, kext_tools' kextload_main.c), kmutil on 11 and later ("Extension with identifiers …
    // not approved to load. Please approve using System Preferences." or "System Settings."), and a
    // request whose collection is only built at the next start ("A system reboot is required …").
    if (containsIgnoringCase(output, {"system policy prevents loading", "not approved to load"}))
        answer.kind = Kind::approvalNeeded;
    else if (containsIgnoringCase(output, {"reboot", "restart"}) &&
             containsIgnoringCase(output, {"require", "needed", "necessary"}))
        answer.kind = Kind::restartNeeded;
    else if (status == 0)
        answer.kind = Kind::loaded;
    else if (status == 27 && output.trim().isEmpty())
        answer.kind = Kind::approvalNeeded; // kextload's own status for "system policy prevents loading"
    else
        answer.kind = Kind::couldNotLoad;

    return answer;
}

juce::String LoadAnswer::getName() const
{
    switch (kind)
    {
    case Kind::notAsked:
        return "not asked";
    case Kind::loaded:
        return "loaded";
    case Kind::approvalNeeded:
        return "approval needed";
    case Kind::restartNeeded:
        return "restart needed";
    case Kind::couldNotLoad:
        return "could not load";
    }

    return {};
}

ScriptResult ScriptResult::read(const juce::String& output)
{
    ScriptResult result;
    auto lines = juce::StringArray::fromLines(output);

    for (int i = lines.size(); --i >= 0;)
    {
        if (!lines[i].startsWith(resultPrefix))
            continue;

        auto rest = lines[i].substring(resultPrefix.length()).trimEnd();
        auto word = rest.upToFirstOccurrenceOf(" ", false, false);
        auto argument = rest.fromFirstOccurrenceOf(" ", false, false);

        if (word == "installed")
            result.kind = Kind::installed;
        else if (word == "asked")
            result.kind = Kind::asked;
        else if (word == "removed")
            result.kind = Kind::removed;
        else if (word == "lock-held")
        {
            result.kind = Kind::lockHeld;
            result.pid = argument.getIntValue();
        }
        else if (word == "link-refused")
        {
            result.kind = Kind::linkRefused;
            result.path = argument;
        }
        else if (word == "failed")
        {
            result.kind = Kind::failed;
            result.step = argument.upToFirstOccurrenceOf(" ", false, false);
            auto status = argument.fromFirstOccurrenceOf(" ", false, false).trim();
            result.status =
                status.containsOnly("0123456789") && status.isNotEmpty() ? status.getIntValue() : -1;
        }
        else
            continue; // not a result this program knows: look further back

        break;
    }

    return result;
}

juce::String ScriptResult::getName(Kind kind)
{
    switch (kind)
    {
    case Kind::installed:
        return "installed";
    case Kind::asked:
        return "asked";
    case Kind::removed:
        return "removed";
    case Kind::lockHeld:
        return "lock-held";
    case Kind::linkRefused:
        return "link-refused";
    case Kind::failed:
        return "failed";
    case Kind::none:
        break;
    }

    return "unfinished";
}

juce::String ScriptResult::describeOtherRun(const juce::String& notDone) const
{
    return "Another installation or removal of the driver is running (process " + juce::String(pid) +
           "); nothing was " + notDone + ". Wait until it has finished, then try again.";
}

juce::String ScriptResult::withEnding(const juce::String& details) const
{
    if (kind != Kind::failed)
        return details;

    return details + (details.isEmpty() ? "" : "\n") + "Administrator step: " + describe() + ".";
}

juce::String ScriptResult::describe() const
{
    switch (kind)
    {
    case Kind::installed:
        return "the driver files were installed";
    case Kind::asked:
        return "macOS was asked to load the driver";
    case Kind::removed:
        return "the driver was removed";
    case Kind::lockHeld:
        return "another installation or removal was running (process " + juce::String(pid) +
               "), so nothing was changed";
    case Kind::linkRefused:
        return "a symbolic link was found where a driver file should be (" + path +
               "), so nothing was changed";
    case Kind::failed:
        return "it stopped while " + step + " (status " + juce::String(status) +
               "); each driver file was left whole, as it was before or as it is now";
    case Kind::none:
        break;
    }

    return "it ended before it could say how (it was stopped)";
}

const std::vector<DriverItem>& DriverFiles::getItems()
{
    // The order matters: getKext and getAgent index into it, and the scripts receive the paths in
    // this order.
    static const std::vector<DriverItem> items{
        {"Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}", true},
        {"Library/Application Support/Digidesign/DHS", true},
        {"Library/Audio/MIDI Drivers/Avid 003 Family.plugin", true},
        {"Library/Extensions/Avid00Family.kext", true},
        {"Library/LaunchAgents/com.avid.00family.helper.plist", false},
    };
    return items;
}

const DriverItem& DriverFiles::getKext()
{
    return getItems()[3];
}

// 10.15 gives kextload; 11.0 and an unknown version (major 0) give kmutil.
DriverFiles::KextTool DriverFiles::getKextToolFor(const SystemVersion& version)
{
    // An unknown version is taken to be a newer one.
    return version.isKnown() && !version.isAtLeast(11) ? KextTool::kextload : KextTool::kmutil;
}

juce::StringArray DriverFiles::getLoadCommand(KextTool tool)
{
    auto kext = getKext().getInstalledPath();

    if (tool == KextTool::kextload)
        return {"kextload", kext};

    return {"kmutil", "load", "-p", kext};
}

juce::String DriverFiles::escapeInDoubleQuotes(const juce::String& text)
{
    juce::String escaped;

    for (auto c : text)
    {
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            escaped << '\\';

        escaped << juce::String::charToString(c);
    }

    return escaped;
}

juce::String DriverFiles::quoted(const juce::String& text)
{
    return "\"" + escapeInDoubleQuotes(text) + "\"";
}

juce::String DriverFiles::findLink(const juce::File& payload)
{
    for (auto& item : getItems())
    {
        auto path = payload;

        for (auto& part : juce::StringArray::fromTokens(item.path, "/", {}))
        {
            // Parent folders are tested too, so a link at "Library" is found before anything below
            // it. A missing item counts as no link.
            path = path.getChildFile(part);

            if (path.isSymbolicLink())
                return path.getRelativePathFrom(payload);
        }

        if (path.isDirectory())
        {
            auto found = findLinkInside(path, payload);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}

juce::String DriverFiles::buildInstallScript(const juce::File& payload, KextTool tool,
                                             const juce::String& runId)
{
    auto p = escapeInDoubleQuotes(payload.getFullPathName());

    juce::String script;
    script << "#!/bin/sh -e\n" << preludeLines("installation", runId) << restoreFunction() << tidyUpLines();

    juce::StringArray folders;

    for (auto& item : getItems())
        folders.addIfNotAlreadyThere(quoted(item.getDestinationFolder()));

    // Each item is read from the user's folder once, into the staging folder; from here on only the
    // staged copies are used.
    script << "step=staging\n" << makeStageLines();

    for (auto& item : getItems())
        script << "cp -RX \"" << p << "/" << escapeInDoubleQuotes(item.path) << "\" \"$stage/new\"\n";

    script << "links=$(find \"$stage/new\" -type l)\n"
           << "if [ -n \"$links\" ]; then\n"
           << "    link=$(printf '%s\\n' \"$links\" | head -n 1)\n"
           << "    link=${link#\"$stage/new\"/}\n"
           << "    say \"The driver files hold a symbolic link ($link); nothing was installed.\"\n"
           << "    result=\"link-refused $link\"\n"
           << "    say \"@vantrel result $result\"\n"
           << "    exit 3\n"
           << "fi\n";

    // Owned by root and writable by no one else, as macOS requires of kexts and LaunchAgents; readable by
    // everyone and executable where they were executable, whatever the user's umask was when the files
    // were extracted.
    script << "chown -R root:wheel \"$stage/new\"\n"
           << "chmod -R u=rwX,go=rX \"$stage/new\"\n";

    // Each item replaces its earlier version whole: the earlier one is set aside, the new one renamed into
    // its place. An interruption between the two leaves the earlier one aside, and the next run (or this
    // one's EXIT trap) puts it back. No old file stays inside a bundle, whose signature would then break.
    script << "step=swapping\n"
           << "mkdir -p " << folders.joinIntoString(" ") << "\n";

    for (auto& item : getItems())
    {
        auto installed = quoted(item.getInstalledPath());
        script << "if [ -e " << installed << " ] || [ -L " << installed << " ]; then mv " << installed
               << " \"$stage/old\"; fi\n"
               << "mv \"$stage/new/" << escapeInDoubleQuotes(item.getName()) << "\" " << installed << "\n";
    }

    // The earlier versions go; a write inside an existing bundle does not change the folder's time, which
    // the kext cache watches.
    script << "rm -rf \"$stage\"\n"
           << "stage=\"\"\n"
           << "touch " << quoted(getKext().getDestinationFolder()) << "\n";
    script << loadRequestLines(tool) << resultLines("installed");
    return script;
}

juce::String DriverFiles::buildLoadScript(KextTool tool, const juce::String& runId)
{
    return "#!/bin/sh -e\n" + preludeLines("load-request", runId) + restoreFunction() +
           loadRequestLines(tool) + resultLines("asked");
}

juce::String DriverFiles::buildRemovalScript(const std::vector<DriverItem>& present,
                                             const juce::String& bundleIdentifier, KextTool tool,
                                             int consoleUserId, const juce::String& runId)
{
    juce::String script;
    script << "#!/bin/sh -e\n"
           << preludeLines("removal", runId) << restoreFunction() << tidyUpLines() << "step=checking\n";

    for (auto& item : present)
    {
        auto installed = quoted(item.getInstalledPath());
        script << "if [ -L " << installed << " ]; then\n"
               << "    say " << quoted(item.getInstalledPath() + " is a symbolic link; nothing was removed.")
               << "\n    result=" << quoted("link-refused " + item.getInstalledPath()) << "\n"
               << "    say \"@vantrel result $result\"\n"
               << "    exit 3\n"
               << "fi\n";
    }

    auto has = [&](const DriverItem& wanted)
    {
        for (auto& item : present)
            if (item.path == wanted.path)
                return true;

        return false;
    };

    script << "step=unloading\n";

    if (has(getKext()))
    {
        juce::String unload;

        if (tool == KextTool::kextload)
            unload = bundleIdentifier.isNotEmpty() ? "kextunload -b " + quoted(bundleIdentifier)
                                                   : "kextunload " + quoted(getKext().getInstalledPath());
        else
            unload = bundleIdentifier.isNotEmpty()
                         ? "kmutil unload -b " + quoted(bundleIdentifier)
                         : "kmutil unload -p " + quoted(getKext().getInstalledPath());

        script << unload
               << " || say \"The driver could not be unloaded now (status $?); it goes at the restart.\"\n";
    }

    const auto& agent = getItems()[4];

    if (has(agent) && consoleUserId > 0)
        script << "launchctl bootout gui/" << consoleUserId << " " << quoted(agent.getInstalledPath())
               << " || say \"The helper was not running (status $?).\"\n";

    // Each item leaves its place by a rename into a folder marked as a removal's, which then goes: an
    // interruption leaves every item either in place, whole, or gone.
    script << "step=removing\n" << makeStageLines() << ": > \"$stage/removing\"\n";

    for (auto& item : present)
    {
        auto installed = quoted(item.getInstalledPath());
        script << "if [ -e " << installed << " ] || [ -L " << installed << " ]; then mv " << installed
               << " \"$stage/old\"; fi\n";
    }

    // The copy of the kext that macOS staged for its collection (11 and later: /Library/StagedExtensions)
    // or its cache (10.15) goes too; a failure there never fails the removal.
    auto clearStaging = tool == KextTool::kextload ? juce::String("kextcache --clear-staging")
                                                   : juce::String("kmutil clear-staging");
    script << "rm -rf \"$stage\"\n"
           << "stage=\"\"\n"
           << "touch " << quoted(getKext().getDestinationFolder()) << "\n"
           << "step=clearing\n"
           << clearStaging << " || say \"The staged copy of the driver could not be cleared (status $?).\"\n"
           << resultLines("removed");
    return script;
}

juce::StringArray DriverFiles::shellArguments(const juce::String& script)
{
    return {"-p", "-e", "-c", script};
}

bool DriverFiles::isLoadRequestLine(const juce::String& line)
{
    return line.trimEnd() == loadBegin;
}

std::optional<LoadAnswer> DriverFiles::readLoadAnswer(const juce::String& scriptOutput)
{
    auto lines = juce::StringArray::fromLines(scriptOutput);
    int begin = -1;

    for (int i = lines.size(); --i >= 0;)
    {
        if (isLoadRequestLine(lines[i]))
        {
            begin = i;
            break;
        }
    }

    if (begin < 0)
        return std::nullopt;

    juce::StringArray output;

    for (int i = begin + 1; i < lines.size(); ++i)
    {
        if (lines[i].startsWith(loadEnd))
        {
            auto status = lines[i].substring(loadEnd.length()).trim();

            if (status.isEmpty() || !status.containsOnly("0123456789"))
                break;

            auto answer = LoadAnswer::classify(status.getIntValue(), output.joinIntoString("\n").trim());
            return answer;
        }

        output.add(lines[i]);
    }

    // Asked, but the answer never came: the script ended during the request.
    auto answer = LoadAnswer::classify(-1, output.joinIntoString("\n").trim());
    answer.kind = LoadAnswer::Kind::couldNotLoad;
    return answer;
}

juce::String DriverFiles::lastLines(const juce::String& text, int count)
{
    juce::StringArray lines;

    for (auto& line : juce::StringArray::fromLines(text))
        if (line.trim().isNotEmpty() && !line.startsWith(scriptLinePrefix))
            lines.add(line);

    if (lines.size() > count)
        lines.removeRange(0, lines.size() - count);

    return lines.joinIntoString("\n");
}
