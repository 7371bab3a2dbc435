#include "DriverFiles.h"

namespace
{
/** The root shell's search path: the system's own tools, whatever the user's environment says. */
const juce::String searchPathLine = "export PATH=/usr/bin:/bin:/usr/sbin:/sbin";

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

/** The lines that keep two administrator scripts (of any users) from running at once: the lock is a
    folder that root makes without -p in the sticky /private/tmp, holding the shell's process id. A lock
    that root does not own, or whose process has gone, is taken over. The caller's EXIT trap removes it. */
juce::String lockLines()
{
    return "lock=\"/private/tmp/vantrel.lock\"\n"
           "if ! mkdir \"$lock\" 2>/dev/null; then\n"
           "    holder=$(cat \"$lock/pid\" 2>/dev/null || true)\n"
           "    if [ -d \"$lock\" ] && [ ! -L \"$lock\" ] && [ -O \"$lock\" ] && [ -n \"$holder\" ] && "
           "kill -0 \"$holder\" 2>/dev/null; then\n"
           "        echo \"Another installation or removal of the driver is running (process $holder); "
           "nothing was "
           "changed.\"\n"
           "        exit 4\n"
           "    fi\n"
           "    rm -rf \"$lock\"\n"
           "    mkdir \"$lock\"\n"
           "fi\n"
           "echo $$ > \"$lock/pid\"\n";
}

/** The lines that ask for the load and report its answer; never fail the script. */
juce::String loadRequestLines(DriverFiles::KextTool tool)
{
    juce::StringArray quotedCommand;

    for (auto& argument : DriverFiles::getLoadCommand(tool))
        quotedCommand.add(argument.startsWithChar('/') ? DriverFiles::quoted(argument) : argument);

    juce::String lines;
    lines << "echo \"" << loadBegin << "\"\n"
          << "load_status=0\n"
          << quotedCommand.joinIntoString(" ") << " 2>&1 || load_status=$?\n"
          << "echo \"" << loadEnd << "$load_status\"\n";
    return lines;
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

const std::vector<DriverItem>& DriverFiles::getItems()
{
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

juce::String DriverFiles::buildInstallScript(const juce::File& payload, KextTool tool)
{
    auto p = escapeInDoubleQuotes(payload.getFullPathName());

    juce::String script;
    script << "#!/bin/sh -e\n"
           << searchPathLine << "\n"
           << "umask 022\n";

    // One administrator script at a time, whoever started it.
    script << lockLines() << "trap 'rm -rf \"$lock\"' EXIT\n"
           << "trap 'exit 129' HUP\n"
           << "trap 'exit 130' INT\n"
           << "trap 'exit 143' TERM\n";

    // The staging folder: made by root, mode 700, in the sticky /private/tmp, so no other user can change,
    // rename or replace it (the inherited $TMPDIR is the user's own folder). It goes on every way out.
    script << "stage=$(mktemp -d \"/private/tmp/vantrel.XXXXXX\")\n"
           << "trap 'rm -rf \"$stage\" \"$lock\"' EXIT\n";

    // Each item is read from the user's folder once; from here on only the staged copies are used.
    for (auto& item : getItems())
        script << "cp -RX \"" << p << "/" << escapeInDoubleQuotes(item.path) << "\" \"$stage\"\n";

    script << "links=$(find \"$stage\" -type l)\n"
           << "if [ -n \"$links\" ]; then\n"
           << "    link=$(printf '%s\\n' \"$links\" | head -n 1)\n"
           << "    echo \"The driver files hold a symbolic link (${link#\"$stage\"/}); nothing was "
              "installed.\"\n"
           << "    exit 3\n"
           << "fi\n";

    juce::StringArray folders;

    for (auto& item : getItems())
        folders.addIfNotAlreadyThere(quoted(item.getDestinationFolder()));

    script << "mkdir -p " << folders.joinIntoString(" ") << "\n";

    // Each item replaces its earlier version whole (no old file stays inside a bundle), and belongs to
    // root, writable by no one else.
    for (auto& item : getItems())
    {
        auto installed = quoted(item.getInstalledPath());
        script << "rm -rf " << installed << "\n"
               << "cp -RX \"$stage/" << escapeInDoubleQuotes(item.getName()) << "\" "
               << quoted(item.getDestinationFolder()) << "\n"
               << "chown -R root:wheel " << installed << "\n"
               << "chmod -R go-w " << installed << "\n";
    }

    // A write inside an existing bundle does not change the folder's time, which the kext cache watches.
    script << "touch " << quoted(getKext().getDestinationFolder()) << "\n";
    script << loadRequestLines(tool);
    return script;
}

juce::String DriverFiles::buildLoadScript(KextTool tool)
{
    return "#!/bin/sh -e\n" + searchPathLine + "\n" + loadRequestLines(tool);
}

juce::String DriverFiles::buildRemovalScript(const std::vector<DriverItem>& present,
                                             const juce::String& bundleIdentifier, KextTool tool,
                                             int consoleUserId)
{
    juce::String script;
    script << "#!/bin/sh -e\n"
           << searchPathLine << "\n"
           << lockLines() << "trap 'rm -rf \"$lock\"' EXIT\n"
           << "trap 'exit 129' HUP\n"
           << "trap 'exit 130' INT\n"
           << "trap 'exit 143' TERM\n";

    for (auto& item : present)
    {
        auto installed = quoted(item.getInstalledPath());
        script << "if [ -L " << installed << " ]; then\n"
               << "    echo " << quoted(item.getInstalledPath() + " is a symbolic link; nothing was removed.")
               << "\n    exit 3\n"
               << "fi\n";
    }

    auto has = [&](const DriverItem& wanted)
    {
        for (auto& item : present)
            if (item.path == wanted.path)
                return true;

        return false;
    };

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
               << " 2>&1 || echo \"The driver could not be unloaded now (status $?); it goes at the "
                  "restart.\"\n";
    }

    const auto& agent = getItems()[4];

    if (has(agent) && consoleUserId > 0)
        script << "launchctl bootout gui/" << consoleUserId << " " << quoted(agent.getInstalledPath())
               << " 2>&1 || echo \"The helper was not running (status $?).\"\n";

    for (auto& item : present)
        script << "rm -rf " << quoted(item.getInstalledPath()) << "\n";

    script << "touch " << quoted(getKext().getDestinationFolder()) << "\n";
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
    auto lines = juce::StringArray::fromLines(text);
    lines.removeEmptyStrings(true);

    if (lines.size() > count)
        lines.removeRange(0, lines.size() - count);

    return lines.joinIntoString("\n");
}
