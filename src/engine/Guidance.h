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
    restart               // restart the Mac
};

struct Advice
{
    /** What to do, in sentences for people; may be empty when nothing needs doing. */
    juce::String text;

    /** The actions that apply, in the order they are offered. */
    juce::Array<Action> actions;

    bool offers(Action action) const { return actions.contains(action); }
};

/** After an installation's load request or "Ask Again": what macOS's answer means for the user. */
Advice forLoadAnswer(const LoadAnswer& answer);

/** For a status: what to do when it is not right (and how to see the interface when it is). */
Advice forStatus(const DriverStatus& status);

/** The installer's disk image could not be mounted. */
juce::String mountFailed();

/** A file the user gave is no disk image. */
juce::String notADiskImage(const juce::File& file);

/** "This file cannot be read: PATH (Permission denied)." */
juce::String unreadableImage(const juce::File& file, const juce::String& problem);

/** What a file that is no usable disk image is, as check found: not a disk image, or unreadable. */
juce::String forImageCheck(const juce::File& file, const InstallerImage::ImageCheck& check);
} // namespace Guidance
