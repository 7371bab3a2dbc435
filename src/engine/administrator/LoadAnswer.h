#pragma once

#include "engine/text/Word.h"

#include <juce_core/juce_core.h>
#include <optional>

/** How macOS answered the request to load the driver's kext. */
struct LoadAnswer
{
    enum class Kind
    {
        notAsked,          // the request was not made (or its answer was lost)
        loaded,            // the driver runs now
        approvalNeeded,    // macOS waits for the user to allow the driver's developer
        restartNeeded,     // it will be loaded after the restart
        missingDependency, // a part of the system that the driver's kext needs was not found
                           // (missingLibrary): the answer names the driver's kext as the one that lacks it
        couldNotLoad       // anything else (another kext's missing dependency included)
    };

    Kind kind = Kind::notAsked;
    int status = -1;      // the load command's exit status
    juce::String output;  // what it wrote
    juce::String command; // the command that ran, as the script said it (as a shell would read it)

    /** missingDependency: the library that was not found ("com.apple.iokit.IOFireWireFamily"), when the
        answer names it. */
    juce::String missingLibrary;

    /** Decides from the command's status and what it wrote. */
    static LoadAnswer classify(int status, const juce::String& output);

    /** "loaded", "approval needed", "restart needed", "missing dependency", "could not load" or
        "not asked". */
    juce::String getName() const;

    /** The answer whose getName() is name; empty for any other text. */
    static std::optional<Kind> kindNamed(const juce::String& name);
};

/** Each answer's name, as the log, the status and the kept answer say it. */
inline constexpr Word<LoadAnswer::Kind> loadAnswerWords[] = {
    {LoadAnswer::Kind::notAsked, "not asked"},
    {LoadAnswer::Kind::loaded, "loaded"},
    {LoadAnswer::Kind::approvalNeeded, "approval needed"},
    {LoadAnswer::Kind::restartNeeded, "restart needed"},
    {LoadAnswer::Kind::missingDependency, "missing dependency"},
    {LoadAnswer::Kind::couldNotLoad, "could not load"},
};

/** What macOS answered to the last request to load the driver (an installation's or "Ask Again"), with
    its time, kept in the program's support folder. A restart changes what most answers say, so they are
    read only while no restart has happened since; but a restart never gives the user's approval, so an
    answer that macOS waits for it stays until a later answer replaces it. */
namespace LastLoadAnswer
{
struct Kept
{
    LoadAnswer::Kind kind = LoadAnswer::Kind::notAsked;
    juce::String missingLibrary;
    bool beforeLastStart = false; // given before the system last started
};

/** The most that the kept answer's file may hold: more is no answer of this program's. */
constexpr juce::int64 maxSize = 64 * 1024;

void save(const LoadAnswer& answer);
void save(LoadAnswer::Kind kind);

/** Forgets the kept answer: a removal takes the driver it was about away with it. */
void forget();

/** Empty when there is none, or when it is older than the system's last start (or that start is
    unknown) and says anything but that macOS waits for the user's approval. */
std::optional<Kept> read();

/** What read() makes of the file's text, at the time now, for a system that last started at started. */
std::optional<Kept> parse(const juce::String& text, juce::Time now, std::optional<juce::Time> started);
} // namespace LastLoadAnswer
