#pragma once

#include "engine/base/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/StatusDecision.h"

#include <juce_core/juce_core.h>
#include <vector>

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

/** For a status: what to do when it is not right (and how to see the interface when it is), as its
    findings decide it. */
Advice forStatus(const DriverStatus& status, const Audience& audience = Audience::window());

/** The same, for the verdict on status's findings (decide; a table of states sets one itself). */
Advice forStatus(const DriverStatus& status, const StatusVerdict& verdict,
                 const Audience& audience = Audience::window());

/** After an installation's load request or "Ask Again": the one step the user takes now, for the top of
    the last page ("Allow the driver now: …", "Restart your Mac: …", "The driver is working: …"). */
juce::String headline(const LoadAnswer& answer);

/** Wherever the user is asked to click Allow: what to do when the button does not react (macOS ignores
    clicks that do not come from the Mac's own mouse or trackpad; on 10.15 to 12 the pane's padlock). */
juce::String allowDoesNothing();

/** Wherever the user is asked to connect the interface: the adapters a Mac with Thunderbolt 3 (USB-C)
    ports needs, in their order. */
juce::String adapterChain();

/** On macOS 15: that 15 is the last macOS for the 003 / 002 (said before an upgrade); elsewhere empty. */
juce::String lastMacOSNote();

/** What this Mac's macOS means for the interface, said at once on the first page: on macOS 26 and later
    that it cannot work there, on 15 lastMacOSNote(); elsewhere empty. Reads only the system's version. */
juce::String macOSNote();

/** One line of Driver Status's checklist: one thing a working 003 / 002 needs, whether it is so, and what to
    do where it is not. */
struct Check
{
    enum class Mark
    {
        yes,
        no,
        unknown
    };

    /** The thing, said as when it is so: "The driver is installed". */
    juce::String what;
    Mark mark = Mark::unknown;

    /** How it stands and what to do, where it is not so (or not known); empty where it is so. */
    juce::String detail;

    /** The tool whose answer the line waits for (the loaded kexts', the FireWire bus's); none: the files
        tell it. */
    std::optional<AppleTool> tool;
};

/** The four lines, in order: the driver is installed (whole), macOS allows it, macOS has loaded it, the
    interface is connected. */
std::vector<Check> checklist(const DriverStatus& status);

/** The installer's disk image could not be mounted. */
juce::String mountFailed();

/** A file the user gave is no disk image. */
juce::String notADiskImage(const juce::File& file);

/** "This file cannot be read: PATH (Permission denied)." */
juce::String unreadableImage(const juce::File& file, const juce::String& problem);

/** What a file that is no usable disk image is, as check found: not a disk image, or unreadable. */
juce::String forImageCheck(const juce::File& file, const InstallerImage::ImageCheck& check);
} // namespace Guidance
