#pragma once

#include <juce_core/juce_core.h>

/** What the user's session at the computer offers the program: opening a document with its application,
    the pane of the security settings, windows, and the restart.

    Each has an inert default (nothing opens, there are no windows, the restart is refused), so that a fake
    answers only what its test asks; the native platforms answer every one. */
class Desktop
{
public:
    virtual ~Desktop() = default;

    /** Hands a document to the system to open with its default application (a disk image: mounts it). */
    virtual bool openDocument(const juce::File& /*file*/) { return false; }

    /** Whether the system has a settings pane where the user allows blocked system software. */
    virtual bool hasSecuritySettings() { return false; }

    /** Opens that pane, at address (getSecuritySettingsAddress: it moved between versions of macOS);
        false when it could not be opened. */
    virtual bool openSecuritySettings(const juce::String& /*address*/) { return false; }

    /** Whether the program can open windows here (a display can be reached). */
    virtual bool canShowWindows() { return false; }

    /** Asks the system to restart the computer; the result says whether the request was taken. */
    virtual juce::Result requestRestart()
    {
        return juce::Result::fail("this system cannot be restarted here");
    }
};
