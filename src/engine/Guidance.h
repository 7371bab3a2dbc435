#pragma once

#include "engine/administrator/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/DriverStatus.h"

#include <juce_core/juce_core.h>

/** What the user is told about the driver, and what they can do about it, in one place: the last page of
    the wizard, Driver Status and the command line show these same words for the same answer. */
namespace Guidance
{
/** What the user can do, shown as buttons in the window. */
enum class Action
{
    openSecuritySettings, // "Open Security Settings"
    askAgain,             // "Ask Again": another load request, as administrator
    showLog,              // "Show Log"
    checkAgain,           // "Check Again"
    restart,              // restart the Mac
    removeDriver          // "Remove Driver…"
};

/** Who reads a text: in the window, where actions are buttons, or on the command line (an admin, an MDM
    tool's script), where they are commands; run as root, no one is asked for a password. */
struct Audience
{
    bool terminal = false;
    bool root = false;

    static Audience window() { return {}; }
    static Audience commandLine(bool asRoot) { return {true, asRoot}; }
};

/** What the reader knows the action by: the button's label in the window ("Ask Again"), the command on
    the command line ("Vantrel --ask-again"), the pane's name for the security settings. */
juce::String actionName(Action action, const Audience& audience);

struct Advice
{
    /** What to do, in sentences for people; may be empty when nothing needs doing. */
    juce::String text;

    /** The actions that apply, in the order they are offered. */
    juce::Array<Action> actions;

    bool offers(Action action) const { return actions.contains(action); }
};

/** After an installation's load request or "Ask Again": what macOS's answer means for the user. */
Advice forLoadAnswer(const LoadAnswer& answer, const Audience& audience = Audience::window());

/** For a status: what to do when it is not right (and how to see the interface when it is). */
Advice forStatus(const DriverStatus& status, const Audience& audience = Audience::window());

/** The installer's disk image could not be mounted. */
juce::String mountFailed();

/** A file the user gave is no disk image. */
juce::String notADiskImage(const juce::File& file);

/** "This file cannot be read: PATH (Permission denied)." */
juce::String unreadableImage(const juce::File& file, const juce::String& problem);

/** What a file that is no usable disk image is, as check found: not a disk image, or unreadable. */
juce::String forImageCheck(const juce::File& file, const InstallerImage::ImageCheck& check);
} // namespace Guidance
