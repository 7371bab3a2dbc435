#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** How macOS answered the request to load the driver's kext. */
struct LoadAnswer
{
    enum class Kind
    {
        notAsked,       // the request was not made (or its answer was lost)
        loaded,         // the driver runs now
        approvalNeeded, // macOS waits for the user to allow the driver's developer
        restartNeeded,  // it will be loaded after the restart
        couldNotLoad    // anything else
    };

    Kind kind = Kind::notAsked;
    int status = -1;      // the load command's exit status
    juce::String output;  // what it wrote
    juce::String command; // the command, as a shell would read it

    /** Decides from the command's status and what it wrote. */
    static LoadAnswer classify(int status, const juce::String& output);

    /** "loaded", "approval needed", "restart needed", "could not load" or "not asked". */
    juce::String getName() const;
};

/** What macOS answered to the last request to load the driver (an installation's or "Ask Again"), with
    its time, kept in the program's support folder. It says something of the driver's state only until
    the system starts again, so it is read only while no restart has happened since. */
namespace LastLoadAnswer
{
void save(LoadAnswer::Kind kind);

/** Empty when there is none, it is older than the system's last start, or that start is unknown. */
std::optional<LoadAnswer::Kind> read();
} // namespace LastLoadAnswer
