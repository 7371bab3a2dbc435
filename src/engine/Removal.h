#pragma once

#include "engine/status/DriverStatus.h"

/** How a removal ended. */
struct RemovalResult
{
    enum class Outcome
    {
        removed,
        notAuthorized,    // the administrator approval was not given: nothing was removed
        nothingInstalled, // there was nothing to remove
        anotherRun,       // another installation or removal was at work: nothing was removed
        failed
    };

    Outcome outcome = Outcome::failed;

    bool succeeded() const { return outcome == Outcome::removed; }

    /** For people: what was removed and that a restart finishes it, or why it failed (then what the script
        wrote last, and where the log is). */
    juce::String message;

    /** The items the script said it removes (installed paths), as it decided them. */
    juce::StringArray items;

    juce::File log;
};

/** Removes the driver as administrator, on the calling thread: unloads the kext, stops its helper in the
    console user's session, removes the installed items that are present, and tells the kext cache. Each
    run is written to the install log. Blocks for as long as the administrator dialog is up: never call it
    on the message thread. */
namespace Removal
{
/** The installed items that a removal would remove now. */
juce::StringArray findItems();

/** Forgets what was kept about the installed driver: macOS's last answer to a load request (and with it
    any approval it waited for), its package's signature and the login item that checks after the
    restart. A removal does it with
    the items, and so does one that finds nothing to remove. */
void forgetAnswers();

RemovalResult run();
} // namespace Removal
