#pragma once

#include "engine/base/Processor.h"
#include "engine/base/SystemVersion.h"

#include <juce_core/juce_core.h>

/** Whether this computer can take the driver: macOS 10.15 or later, an Intel processor, and the program
    running natively (not translated by Rosetta); and whether the interface can work there (not on macOS 26
    and later, which have no FireWire: the user may still choose to go on). */
struct SystemVerdict
{
    enum class Kind
    {
        accepted,
        systemTooOld,
        notIntel,
        noFireWire // macOS 26 or later: installing is possible, but the interface cannot work there
    };

    Kind kind = Kind::accepted;

    /** For people: empty when accepted, else the reason and what was detected. */
    juce::String message;

    bool isAccepted() const { return kind == Kind::accepted; }

    /** What the user is asked to confirm before going on anyway ("Install Anyway"); only for noFireWire. */
    bool canGoOnAnyway() const { return kind == Kind::noFireWire; }

    /** The title of the window's box that says so. */
    juce::String title() const
    {
        return kind == Kind::noFireWire ? "This Mac cannot use the 003 / 002" : "Error";
    }
};

/** Reads the system's values afresh and decides. */
SystemVerdict checkSystem();

/** The address that opens the settings where blocked system software is allowed, for that version:
    Security & Privacy → General in System Preferences on 10.15 to 12, the Security section of
    Privacy & Security in System Settings on 13 and later. */
juce::String getSecuritySettingsAddress(const SystemVersion& version);

/** What the user knows that place as: "Security & Privacy" or "Privacy & Security". */
juce::String getSecuritySettingsName(const SystemVersion& version);
