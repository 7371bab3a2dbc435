#pragma once

#include "DriverStatus.h"

/** How a removal ended. */
struct RemovalResult
{
    bool succeeded = false;
    bool notAuthorized = false; // the administrator approval was not given: nothing was removed
    bool nothingInstalled = false;
    bool anotherRun = false; // another installation or removal was at work: nothing was removed

    /** For people: what was removed and that a restart finishes it, or why it failed (then what the script
        wrote last, and where the log is). */
    juce::String message;

    /** The items the script was to remove (installed paths). */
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

RemovalResult run();
} // namespace Removal
