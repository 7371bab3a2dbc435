#include "engine/administrator/LoadAnswer.h"

#include "engine/base/DriverFiles.h"
#include "engine/base/InstallLog.h"
#include "platform/NewFile.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <cstring>
#include <vector>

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

/** One kext that an answer says lacks a library it depends on: the kext as the answer names it (a path or a
    bundle identifier), and the library, when the answer names it. */
struct MissingDependency
{
    juce::String kext, library;
};

/** word without the quotes and the punctuation around it: "'com.x.y'," is com.x.y. */
juce::String bare(const juce::String& word)
{
    return word.trim().trimCharactersAtStart("'\"`(").trimCharactersAtEnd("'\"`):,.;");
}

/** The first word of text. */
juce::String firstWord(const juce::String& text)
{
    return bare(text.trimStart().upToFirstOccurrenceOf(" ", false, false));
}

/** The last word of text. */
juce::String lastWord(const juce::String& text)
{
    return bare(text.trimEnd().fromLastOccurrenceOf(" ", false, false));
}

/** What lies between before and after in line (after before), trimmed; empty when either is missing. */
juce::String between(const juce::String& line, const char* before, const char* after)
{
    auto start = line.indexOfIgnoreCase(before);

    if (start < 0)
        return {};

    start += (int)std::strlen(before);
    auto end = line.indexOf(start, after);
    return end > start ? line.substring(start, end).trim() : juce::String();
}

/** Each statement of a missing dependency in the answer, with the kext it is about. The forms:
    kmutil's "… 'KEXT' names a dependency on 'LIB', which was not found." (11 and later; published from a
    real Mac in vulgo/ga-h97n-wifi-hackintosh#31, "Unable to resolve dependencies: 'com.wdc.driver.USB-64HP'
    names a dependency on 'com.apple.iokit.IOUSBMassStorageClass' …") and "Unable to resolve dependencies
    for KEXT …"; kextload's "PATH failed to load - (libkern/kext) dependency resolution failure" (xnu's
    string for kOSKextReturnDependencies); OSKext's "PATH - dependency 'LIB' not found.", "PATH - no
    compatible dependency found for LIB." and its diagnostics ("Diagnostics for PATH:" … "… for these
    libraries:" and the libraries below), as kextload, kextutil and kextd write them up to 10.15 (IOKitUser's
    OSKext.c); and the kernel's "Dependency LIB was not found for kext KEXT". */
std::vector<MissingDependency> missingDependencies(const juce::String& output)
{
    std::vector<MissingDependency> found;
    auto lines = juce::StringArray::fromLines(output);
    juce::String diagnosed; // the kext of the diagnostics being read

    for (int i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i];
        int at = -1;

        if (auto start = line.indexOfIgnoreCase("Diagnostics for "); start >= 0)
            diagnosed = bare(line.substring(start + 16).upToLastOccurrenceOf(":", false, false));

        if ((at = line.indexOfIgnoreCase(" names a dependency on")) >= 0)
            found.push_back({lastWord(line.substring(0, at)), between(line, "dependency on '", "'")});
        else if ((at = line.indexOfIgnoreCase("Unable to resolve dependencies for ")) >= 0)
        {
            auto rest = line.substring(at + 35);
            found.push_back({firstWord(rest), between(rest, "'", "'")});
        }
        else if ((at = line.indexOfIgnoreCase(
                      " failed to load - (libkern/kext) dependency resolution failure")) >= 0)
            found.push_back({bare(line.substring(0, at)), {}});
        else if ((at = line.indexOfIgnoreCase(" - dependency '")) >= 0 &&
                 line.containsIgnoreCase("' not found"))
            found.push_back({bare(line.substring(0, at)), between(line, " - dependency '", "'")});
        else if ((at = line.indexOfIgnoreCase(" - no compatible dependency found for ")) >= 0)
            found.push_back({bare(line.substring(0, at)), bare(line.substring(at + 38))});
        else if (line.containsIgnoreCase("for these libraries:"))
            found.push_back({diagnosed, bare(lines[i + 1])});
        else if ((at = line.indexOfIgnoreCase(" was not found for kext ")) >= 0 &&
                 line.trimStart().startsWithIgnoreCase("Dependency "))
            found.push_back(
                {firstWord(line.substring(at + 24)), between(line, "Dependency ", " was not found")});
    }

    // A library is one word; anything else there is no name of one.
    for (auto& statement : found)
        if (statement.library.containsAnyOf(" \t"))
            statement.library = {};

    return found;
}

/** Whether an answer names this driver's kext: its file ("…/Avid00Family.kext") or a bundle identifier
    whose last part is its name ("com.avid.driver.Avid00Family"). */
bool namesTheDriver(const juce::String& kext)
{
    auto file = DriverFiles::getKext().getName();
    auto name = file.upToLastOccurrenceOf(".", false, false);
    return kext.fromLastOccurrenceOf("/", false, false) == file || kext == name || kext.endsWith("." + name);
}
} // namespace

LoadAnswer LoadAnswer::classify(int status, const juce::String& output)
{
    LoadAnswer answer;
    answer.status = status;
    answer.output = output;

    // A missing library is the driver's own only when the answer says that this driver lacks it: another
    // installed kext's missing dependency (kmutil builds one collection of them all) is no such verdict,
    // and the answer is then read like any other. The texts of the other answers: kextload on 10.15 ("…
    // failed to load - (libkern/kext) system policy prevents loading; …", exit status 27, kext_tools'
    // kextload_main.c), kmutil on 11 and later ("Extension with identifiers … not approved to load. Please
    // approve using System Preferences." or "System Settings."), and a request whose collection is only
    // built at the next start ("A system reboot is required …").
    for (auto& missing : missingDependencies(output))
    {
        if (namesTheDriver(missing.kext))
        {
            answer.kind = Kind::missingDependency;
            answer.missingLibrary = missing.library;
            return answer;
        }
    }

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
    return wordOf(loadAnswerWords, kind);
}

std::optional<LoadAnswer::Kind> LoadAnswer::kindNamed(const juce::String& name)
{
    return valueOf(loadAnswerWords, name);
}

void LastLoadAnswer::save(const LoadAnswer& answer)
{
    // The answer, its time and the library it named, a line each.
    getPlatform().getSupportFolder().createDirectory();
    NewFile::writeAt(keptAnswerFile(), answer.getName() + "\n" +
                                           juce::String(juce::Time::currentTimeMillis()) + "\n" +
                                           answer.missingLibrary + "\n");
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
