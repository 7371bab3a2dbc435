#include "engine/administrator/LoadAnswer.h"

#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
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

void LastLoadAnswer::save(LoadAnswer::Kind kind)
{
    auto folder = getPlatform().getSupportFolder();
    folder.createDirectory();
    LoadAnswer answer;
    answer.kind = kind;
    folder.getChildFile("last-load-answer")
        .replaceWithText(answer.getName() + "\n" + juce::String(juce::Time::currentTimeMillis()) + "\n",
                         false, false, "\n");
}

std::optional<LoadAnswer::Kind> LastLoadAnswer::read()
{
    auto file = getPlatform().getSupportFolder().getChildFile("last-load-answer");
    auto started = getPlatform().getBootTime();

    if (!file.existsAsFile() || file.isSymbolicLink() || !started.has_value())
        return std::nullopt;

    auto lines = juce::StringArray::fromLines(file.loadFileAsString());

    // Older than the system's last start: a restart has changed what it said.
    if (juce::Time(lines[1].getLargeIntValue()) < *started)
        return std::nullopt;

    for (auto kind : {LoadAnswer::Kind::loaded, LoadAnswer::Kind::approvalNeeded,
                      LoadAnswer::Kind::restartNeeded, LoadAnswer::Kind::couldNotLoad})
    {
        LoadAnswer answer;
        answer.kind = kind;

        if (answer.getName() == lines[0])
            return kind;
    }

    return std::nullopt;
}
