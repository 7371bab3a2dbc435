/*
 * Puts the driver's state, or macOS's answer to a load request, into words for the user and picks
 * the actions to offer with them. forStatus() takes the paragraph for the state from sayState(),
 * then adds what macOS said of a missing part and what is seen on the FireWire bus.
 * forLoadAnswer() and headline() turn a load answer directly into a long and a short text. The
 * audience decides whether an action is named as a button or as something for the command line.
 * Nothing is kept between calls, but the texts also depend on the macOS version and on whether the
 * platform has security settings.
 */
#include "engine/Guidance.h"

#include "engine/SystemCheck.h"
#include "engine/base/InstallLog.h"
#include "engine/text/VisibleText.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
using Action = Guidance::Action;

juce::String settingsName()
{
    return getSecuritySettingsName(getMacOSVersion());
}

/** How the reader starts an action: "click Ask Again" in the window, "run Vantrel --ask-again" on the
    command line. */
juce::String doing(Action action, const Guidance::Audience& audience)
{
    // On the command line this reads well only for actions whose name is a command, such as
    // askAgain, checkAgain and removeDriver. The others are named as things ("the log, …", "a
    // restart of the Mac"), which cannot follow "run".
    return (audience.terminal ? "run " : "click ") + Guidance::actionName(action, audience);
}

/** macOS waits for the user to allow the driver's developer: the same words wherever that is known. */
juce::String approvalText(const Guidance::Audience& audience)
{
    // Used both right after a load request and for a later status check. The action's name is
    // quoted only for the window, where it is a button; on the command line it is a command and
    // stands bare.
    return "macOS is holding the driver back until you allow it. Open " + settingsName() +
           " and click Allow next to the message about system software from Avid, within 30 minutes of the "
           "installation or of a new load request (" +
           (audience.terminal ? actionName(Action::askAgain, audience)
                              : "\"" + actionName(Action::askAgain, audience) + "\"") +
           "); then restart. If there is no Allow button, ask again. " + Guidance::allowDoesNothing();
}

/** After a restart with macOS still waiting for the approval: the Allow button has gone with the restart,
    and comes back when macOS is asked again. */
juce::String approvalAfterRestartText(const Guidance::Audience& audience)
{
    return "macOS still waits for you to allow the driver: a restart does not allow it. Connect the 003 / "
           "002 and switch it on (off and on again if it is on), or " +
           doing(Action::askAgain, audience) +
           ": macOS then blocks the driver again and shows the Allow button in " + settingsName() +
           " for 30 minutes. Click Allow next to the message about system software from Avid, then restart. "
           "(If you clicked Allow before the restart, connecting the interface loads the driver, and this "
           "changes to working.) " +
           Guidance::allowDoesNothing();
}

/** macOS 26 and later: no driver can make the interface work. */
const char* const noFireWireText =
    "macOS 26 (Tahoe) and later no longer support FireWire, so the 003 / 002 cannot be used on this Mac with "
    "any driver. macOS 15 (Sequoia) is the last macOS on which it works.";

/** A part of the system that the driver needs was not found: on macOS 26, Apple's FireWire support. */
juce::String missingDependencyText(const juce::String& macOSNamed)
{
    // The name may be empty: the FireWire sentence then names IOFireWireFamily itself, and the
    // general one leaves out its brackets. The FireWire sentence is chosen for that family's name
    // on any macOS, and for any name, even an empty one, where macOSLacksFireWire() is true.
    auto library = visibleText(macOSNamed); // macOS's word, from the load request's answer
    if (library == "com.apple.iokit.IOFireWireFamily" || macOSLacksFireWire())
        return "macOS could not load the driver: it needs Apple's FireWire support (" +
               juce::String(library.isNotEmpty() ? library : "com.apple.iokit.IOFireWireFamily") +
               "), which this macOS does not have. " + noFireWireText;

    return "macOS could not load the driver: a part of the system that it needs" +
           (library.isNotEmpty() ? " (" + library + ")" : juce::String()) +
           " was not found. Installing the driver again does not help; the log has what macOS said.";
}

// Shared by forLoadAnswer() and sayState(), so that the advice after the load request and the one
// at a later check agree.
const char* const restartText =
    "macOS has accepted the driver and will load it after the restart: restart your computer.";

/** The security-settings action only where the system has such settings. */
juce::Array<Action> withSettings(std::initializer_list<Action> actions)
{
    juce::Array<Action> result;

    // The order given is the order kept. Where the platform has no security settings,
    // {openSecuritySettings, askAgain} becomes {askAgain}.
    for (auto action : actions)
        if (action != Action::openSecuritySettings || getPlatform().hasSecuritySettings())
            result.add(action);

    return result;
}

/** What the state means for the reader, added to text, and the actions it offers, set in actions. */
void sayState(const DriverStatus& status, const StatusVerdict& verdict, const Guidance::Audience& audience,
              juce::StringArray& text, juce::Array<Action>& actions)
{
    using State = DriverStatus::State;
    using Guidance::actionName;

    // Each state adds at least one paragraph, and a new state needs its own case because there is
    // no default. A state that leaves actions empty still offers Check Again, which forStatus()
    // puts in front afterwards.
    switch (verdict.state)
    {
    case State::working:
        text.add("The driver is working. If the 003 / 002 is not listed in Audio MIDI Setup, check its cable "
                 "and that it is switched on, then check again.");
        break;
    case State::ready:
        text.add(
            "The driver is ready: connect the 003 / 002 and switch it on. macOS loads the driver when it "
            "sees the interface; then check again. " +
            Guidance::adapterChain());
        break;
    case State::waitingForApproval:
        // The optional is tested before it is read: without a recorded answer the reader gets the
        // ordinary approval text. An answer given before the last start needs the other one, since
        // the button it would send the reader to has gone.
        text.add(status.lastAnswer.has_value() && status.lastAnswer->beforeLastStart
                     ? approvalAfterRestartText(audience)
                     : approvalText(audience));
        actions = withSettings({Action::openSecuritySettings, Action::askAgain});
        break;
    case State::waitingForRestart:
        text.add(restartText);
        actions.add(Action::restart);
        break;
    case State::connectedNotLoaded:
        // The state alone does not tell whether the user has allowed the driver, so the text
        // covers both cases and the log is offered as well.
        text.add(
            "The 003 / 002 is on the FireWire bus, but macOS has not loaded the driver. If you have not "
            "allowed the driver yet, open " +
            settingsName() + " and look for a message about system software from Avid (or " +
            (audience.terminal ? doing(Action::askAgain, audience) : "ask again") +
            " to have it shown), then restart. If you allowed it and restarted, switch the interface "
            "off and on; if it stays so, the log may tell why (the installation's load request is in it). " +
            Guidance::allowDoesNothing());
        actions = withSettings({Action::openSecuritySettings, Action::askAgain, Action::showLog});
        break;
    case State::damaged:
        // Both faults are cured by installing again, but a link is named by its path, so that the
        // reader can see what stands in the driver's place. An empty findLink() leads to the text
        // about lacking files.
        if (status.findLink().isNotEmpty())
            text.add(
                "A symbolic link stands where a driver file should be (" + status.findLink() +
                "); macOS does not load a driver from there. Install the driver again with this utility: "
                "it puts the driver's own files in place of the link.");
        else
            text.add("The driver's kernel extension lacks files (an interrupted copy, or a disk error): "
                     "install the driver again with this utility.");
        break;
    case State::partlyInstalled:
        text.add("Some parts of the driver are missing: install it again with this utility.");
        break;
    case State::notInstalled:
        text.add("Install the driver with this utility.");
        break;
    case State::unknown:
        // The sentence goes on with ". Check again", so verdict.problem must come without a full
        // stop of its own. The button's name goes through fromUTF8 because it has bytes outside
        // ASCII, which juce::String's plain constructor does not take.
        if (!status.unanswered.isEmpty())
            text.add(verdict.problem +
                     ". Check again in a moment. If it does not answer again, restart the Mac and check "
                     "again, or save a report" +
                     (audience.terminal ? juce::String(" (Vantrel --report)")
                                        : juce::String::fromUTF8(" (Save Report\xe2\x80\xa6)")) +
                     " and send it to whoever helps you.");
        else
            text.add("Check again in a moment.");
        break;
    case State::unsupportedMacOS:
        text.add(noFireWireText);

        // Removal is suggested only when at least one part of the driver is present. The window's
        // reader sees "(Remove Driver, or --remove on the command line)", the terminal's "(Vantrel
        // --remove)".
        if (status.countPresent() > 0)
            text.add("The installed driver cannot help on this macOS: remove it (" +
                     actionName(Action::removeDriver, audience) +
                     (audience.terminal ? juce::String() : ", or --remove on the command line") + ").");
        break;
    }
}
} // namespace

// For the window these are button names. For the terminal they are a command where the program has
// one, otherwise a phrase that fits into a sentence, such as the settings' name or the log with
// its path; check the sentences that use a name before changing it.
juce::String Guidance::actionName(Action action, const Audience& audience)
{
    switch (action)
    {
    case Action::openSecuritySettings:
        return audience.terminal ? settingsName() : juce::String("Open Security Settings");
    case Action::askAgain:
        return audience.terminal ? "Vantrel --ask-again" : "Ask Again";
    case Action::showLog:
        return audience.terminal ? "the log, " + InstallLog::getDefaultFile().getFullPathName()
                                 : juce::String("Show Log");
    case Action::checkAgain:
        return audience.terminal ? "Vantrel --status" : "Check Again";
    case Action::restart:
        return audience.terminal ? "a restart of the Mac" : "Restart";
    case Action::removeDriver:
        return audience.terminal ? "Vantrel --remove" : "Remove Driver";
    }

    return {};
}

Guidance::Advice Guidance::forLoadAnswer(const LoadAnswer& answer, const Audience& audience)
{
    using Kind = LoadAnswer::Kind;

    switch (answer.kind)
    {
    case Kind::notAsked:
        // There is no answer from macOS to go by, so the text only says what may happen and offers
        // both the settings and the restart.
        return {"macOS may report that system software from the driver's developer was blocked from loading. "
                "If it does, allow it in " +
                    settingsName() + ", then restart.",
                withSettings({Action::openSecuritySettings, Action::restart})};
    case Kind::approvalNeeded:
        return {approvalText(audience),
                withSettings({Action::openSecuritySettings, Action::askAgain, Action::restart})};
    case Kind::restartNeeded:
        return {restartText, {Action::restart}};
    case Kind::loaded:
        return {"macOS has loaded the driver: you can connect the 003 / 002 now. " + Guidance::adapterChain(),
                {}};
    case Kind::missingDependency:
        return {missingDependencyText(answer.missingLibrary) + "\nThe log is in " +
                    InstallLog::getDefaultFile().getFullPathName() + ".",
                {Action::showLog}};
    case Kind::couldNotLoad:
        // Leaves the switch for the general text below, which quotes macOS's own output.
        break;
    }

    // Only the last two lines of the output are quoted, to keep the message short; the log's path
    // is given for the rest.
    return {"macOS could not load the driver. It answered:\n" + ScriptOutput::lastLines(answer.output, 2) +
                "\nThe log is in " + InstallLog::getDefaultFile().getFullPathName() + ".",
            {Action::showLog}};
}

Guidance::Advice Guidance::forStatus(const DriverStatus& status, const Audience& audience)
{
    // For callers without a verdict. One that has already decided should pass it to the other
    // overload, so that its own display and this advice rest on the same verdict.
    return forStatus(status, decide(status), audience);
}

Guidance::Advice Guidance::forStatus(const DriverStatus& status, const StatusVerdict& verdict,
                                     const Audience& audience)
{
    using State = DriverStatus::State;
    Advice advice;
    juce::StringArray text;
    // Comes first, so that the paragraph about the state leads the text and the additions below
    // follow it.
    sayState(status, verdict, audience, text, advice.actions);

    // What macOS said of a missing part of the system, where the state does not say it already.
    if (status.lastAnswer.has_value() && status.lastAnswer->kind == LoadAnswer::Kind::missingDependency &&
        verdict.state != State::unsupportedMacOS)
        text.add(missingDependencyText(status.lastAnswer->missingLibrary));

    // Advice about the bus and adapters makes no sense where FireWire cannot work at all.
    if (status.firewire.bus.has_value() && verdict.state != State::notInstalled &&
        verdict.state != State::unsupportedMacOS)
    {
        // The bus has a value here, as the condition above made sure; without one nothing is said
        // about it. False means that no port is seen. True with an empty device list gives the
        // second text, and true with a device on the bus adds nothing.
        if (!*status.firewire.bus)
            text.add("No FireWire port is seen. Connect the 003 / 002 to a FireWire port, or through a "
                     "Thunderbolt to FireWire adapter, then check again. " +
                     Guidance::adapterChain());
        else if (status.firewire.devices.isEmpty())
            text.add("Nothing is seen on the FireWire bus. Check the adapter chain (adapters pass on little "
                     "power), the cable and that the interface is switched on, then check again.");
    }

    // One blank line between paragraphs, and none at the ends.
    advice.text = text.joinIntoString("\n\n");
    // Must come after sayState(), which for some states assigns the whole list and would drop an
    // action put in earlier. Waiting for approval ends as Check Again, Open Security Settings, Ask
    // Again, the middle one only where there are such settings.
    advice.actions.insert(0, Action::checkAgain);
    return advice;
}

juce::String Guidance::mountFailed()
{
    return "Unable to mount driver DMG.";
}

juce::String Guidance::notADiskImage(const juce::File& file)
{
    return "This file is not a disk image: " + file.getFullPathName() + ".";
}

juce::String Guidance::unreadableImage(const juce::File& file, const juce::String& problem)
{
    return "This file cannot be read: " + file.getFullPathName() + " (" + problem + ").";
}

juce::String Guidance::forImageCheck(const juce::File& file, const InstallerImage::ImageCheck& check)
{
    // Any kind other than unreadable gets the "not a disk image" text, so this is meant for a
    // check that has failed, not for one that passed.
    return check.kind == InstallerImage::ImageCheck::Kind::unreadable ? unreadableImage(file, check.problem)
                                                                      : notADiskImage(file);
}

// The padlock sentence is added only for a known version before 13: 12.6 gets it, while 13.0 and
// an unknown version do not. It begins with a space because it is appended directly to the full
// stop before it.
juce::String Guidance::allowDoesNothing()
{
    // Clicks on that button that do not come from the Mac's own pointing device are ignored (a protection
    // against software that clicks it); System Preferences (10.15 to 12) also keeps its pane locked.
    auto padlock = getMacOSVersion().isKnown() && !getMacOSVersion().isAtLeast(13)
                       ? " Click the padlock first, to unlock the pane."
                       : "";
    return juce::String(
               "If clicking Allow does nothing: macOS ignores clicks on that button that come from "
               "screen sharing, remote control, and some mouse, keyboard or accessibility tools; click "
               "it with the Mac's own mouse or trackpad.") +
           padlock;
}

// Callers append this to a sentence of their own and supply the space before it.
juce::String Guidance::adapterChain()
{
    return "On a Mac with Thunderbolt 3 (USB-C) ports, connect it through Apple's Thunderbolt 3 (USB-C) to "
           "Thunderbolt 2 Adapter, then Apple's Thunderbolt to FireWire Adapter, then a FireWire 800-to-400 "
           "cable into the 003 / 002's FireWire 400 port.";
}

juce::String Guidance::lastMacOSNote()
{
    auto version = getMacOSVersion();

    // Only a Mac on version 15 that still has FireWire gets the note: 15.4 does, while 14.7 and
    // 26.0 get an empty string. The FireWire test keeps the note away wherever
    // macOSLacksFireWire() says that there is none, whatever the major version.
    if (version.major != 15 || macOSLacksFireWire())
        return {};

    return "macOS 15 (Sequoia) is the last macOS on which the 003 / 002 can work: macOS 26 (Tahoe) has no "
           "FireWire. Stay on macOS 15 on this Mac for as long as you use the interface.";
}

juce::String Guidance::macOSNote()
{
    // At most one of the two notes applies. The result is empty on a macOS before 15 that has
    // FireWire, so a caller must be ready to show nothing.
    return macOSLacksFireWire() ? juce::String(noFireWireText) : lastMacOSNote();
}

// The short counterpart of forLoadAnswer(), over the same kinds of answer: a change to what one
// says for a kind usually needs the same change in the other. It takes no audience and so names
// none of the program's buttons or commands.
juce::String Guidance::headline(const LoadAnswer& answer)
{
    using Kind = LoadAnswer::Kind;

    switch (answer.kind)
    {
    case Kind::notAsked:
        return "Restart your Mac. If macOS then says that system software was blocked, allow it in " +
               settingsName() + ".";
    case Kind::approvalNeeded:
        return "Allow the driver now: in " + settingsName() +
               ", click Allow within 30 minutes. Then restart.";
    case Kind::restartNeeded:
        return "Restart your Mac: macOS loads the driver after the restart.";
    case Kind::loaded:
        return "The driver is working: connect the 003 / 002. No restart is needed.";
    case Kind::missingDependency:
        // The same choice as in missingDependencyText(). Keep the two in step, or the headline and
        // the advice below it could give different reasons for one answer.
        if (answer.missingLibrary == "com.apple.iokit.IOFireWireFamily" || macOSLacksFireWire())
            return "This macOS has no FireWire: the 003 / 002 cannot work on this Mac.";

        return "macOS could not load the driver: a part of the system that it needs is missing.";
    case Kind::couldNotLoad:
        break;
    }

    // Reached for couldNotLoad. What macOS answered is left to forLoadAnswer(), which quotes it.
    return "macOS could not load the driver.";
}
