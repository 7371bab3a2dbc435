#include "engine/administrator/LoadAnswer.h"

#include "engine/InstallLog.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** Where the last answer is kept. */
juce::File keptAnswerFile()
{
    return getPlatform().getSupportFolder().getChildFile("last-load-answer");
}

/** Whether text is a time in milliseconds (digits only) that is not after now. */
bool isPastTime(const juce::String& text, juce::Time now)
{
    auto digits = text.trim();
    return digits.isNotEmpty() && digits.length() <= 18 && digits.containsOnly("0123456789") &&
           juce::Time(digits.getLargeIntValue()) <= now;
}

bool containsIgnoringCase(const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (text.containsIgnoreCase(word))
            return true;

    return false;
}

/** The library that an answer about a missing dependency names: "dependency 'LIB' not found" and "no
    compatible dependency found for LIB." (IOKitUser's OSKext.c, which kextload and kextd use up to 10.15),
    "names a dependency on 'LIB', which was not found" (kmutil), "Dependency LIB was not found for kext …"
    (the kernel's log), or the first library under "… for these libraries:" (OSKext's diagnostics). */
juce::String libraryNamedIn(const juce::String& output)
{
    auto between = [&](const char* before, const char* after) -> juce::String
    {
        auto start = output.indexOfIgnoreCase(before);

        if (start < 0)
            return {};

        start += (int)std::strlen(before);
        auto end = output.indexOf(start, after);
        return end > start ? output.substring(start, end).trim() : juce::String();
    };

    for (auto [before, after] :
         {std::pair{"dependency '", "'"}, std::pair{"dependency on '", "'"},
          std::pair{"no compatible dependency found for ", "\n"}, std::pair{"Dependency ", " was not found"}})
    {
        auto library = between(before, after).trimCharactersAtEnd(".");

        if (library.isNotEmpty() && !library.containsAnyOf(" \t\n"))
            return library;
    }

    auto listed = output.fromFirstOccurrenceOf("for these libraries:", false, true).trim();
    return juce::StringArray::fromLines(listed)[0].trim();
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
    // A missing library: kextload's "(libkern/kext) dependency resolution failure" (xnu's error string
    // for kOSKextReturnDependencies), OSKext's "dependency 'LIB' not found", "no compatible dependency
    // found for LIB" and "No kexts found for these libraries" (IOKitUser), kmutil's "names a dependency on
    // 'LIB', which was not found", and the kernel's "Dependency LIB was not found for kext …".
    if (containsIgnoringCase(output,
                             {"dependency resolution failure", "no compatible dependency found",
                              "for these libraries:", "names a dependency on", "was not found for kext"}) ||
        (output.containsIgnoreCase("dependency '") && output.containsIgnoreCase("' not found")))
    {
        answer.kind = Kind::missingDependency;
        answer.missingLibrary = libraryNamedIn(output);
    }
    else if (containsIgnoringCase(output, {"system policy prevents loading", "not approved to load"}))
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
    case Kind::missingDependency:
        return "missing dependency";
    case Kind::couldNotLoad:
        return "could not load";
    }

    return {};
}

std::optional<LoadAnswer::Kind> LoadAnswer::kindNamed(const juce::String& name)
{
    for (auto kind : {Kind::notAsked, Kind::loaded, Kind::approvalNeeded, Kind::restartNeeded,
                      Kind::missingDependency, Kind::couldNotLoad})
    {
        LoadAnswer answer;
        answer.kind = kind;

        if (answer.getName() == name)
            return kind;
    }

    return std::nullopt;
}

void LastLoadAnswer::save(const LoadAnswer& answer)
{
    // The answer, its time and the library it named, a line each.
    getPlatform().getSupportFolder().createDirectory();
    keptAnswerFile().replaceWithText(answer.getName() + "\n" + juce::String(juce::Time::currentTimeMillis()) +
                                         "\n" + answer.missingLibrary + "\n",
                                     false, false, "\n");
}

void LastLoadAnswer::save(LoadAnswer::Kind kind)
{
    LoadAnswer answer;
    answer.kind = kind;
    save(answer);
}

void LastLoadAnswer::forget()
{
    keptAnswerFile().deleteFile();
}

std::optional<LastLoadAnswer::Kept> LastLoadAnswer::read()
{
    auto file = keptAnswerFile();
    auto read = OutsideFile::read(file, maxSize);

    if (!read.wasRead())
    {
        if (read.outcome == OutsideFile::Read::Outcome::refused)
            InstallLog::noteIgnored(file, read.problem);

        return std::nullopt;
    }

    auto now = juce::Time::getCurrentTime();
    auto lines = juce::StringArray::fromLines(read.text);

    if (LoadAnswer::kindNamed(lines[0]).has_value() && !isPastTime(lines[1], now))
        InstallLog::noteIgnored(file, "its time is not a time that has passed");

    return parse(read.text, now, getPlatform().getBootTime());
}

std::optional<LastLoadAnswer::Kept> LastLoadAnswer::parse(const juce::String& text, juce::Time now,
                                                          std::optional<juce::Time> started)
{
    auto lines = juce::StringArray::fromLines(text);
    auto kind = LoadAnswer::kindNamed(lines[0]);

    if (!kind.has_value() || *kind == LoadAnswer::Kind::notAsked)
        return std::nullopt;

    // An answer from the future (a clock set back, or a file made by hand) would never grow old.
    if (!isPastTime(lines[1], now))
        return std::nullopt;

    auto given = juce::Time(lines[1].trim().getLargeIntValue());
    Kept kept;
    kept.kind = *kind;
    kept.missingLibrary = lines[2].trim();

    // Older than the system's last start: a restart has changed what it said, unless macOS waited for the
    // user's approval, which no restart gives.
    kept.beforeLastStart = !started.has_value() || given < *started;

    if (kept.beforeLastStart && kept.kind != LoadAnswer::Kind::approvalNeeded)
        return std::nullopt;

    return kept;
}
