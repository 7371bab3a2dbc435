/*
 * Turns one DriverStatus into four lines of text, each with a mark and, where the mark is not yes,
 * words on what stands in the way or what to do. checklist has decide weigh the status once and
 * hands that verdict to the allowed, loaded and connected lines, so these rest on the same
 * reading; the installed line needs the status alone. An answer that is missing stays unknown and
 * is not turned into a no. Nothing is kept between calls.
 */
#include "engine/Guidance.h"

#include "engine/SystemCheck.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

// Driver Status's checklist: a line for each thing a working 003 / 002 needs, in the order they come.

namespace
{
using Check = Guidance::Check;
using Mark = Check::Mark;
using State = DriverStatus::State;

/** Installed, whole. */
Check installedLine(const DriverStatus& status)
{
    auto present = status.countPresent();
    // Having every item is not enough: the kext must be whole too and findLink must come back
    // empty. Either of these failing with all items present ends in the "damaged" text below.
    auto whole = present == (int)status.items.size() && status.kextWhole && status.findLink().isEmpty();
    Check installed{"The driver is installed", whole ? Mark::yes : Mark::no, {}, {}};

    // Zero is tested before the count of missing parts, so that an absent driver is not described
    // as a partial one. With 5 items and 3 present, the second branch says "2 of its 5 parts are
    // missing".
    if (present == 0)
        installed.detail = "It is not installed: install it with this utility.";
    else if (present < (int)status.items.size())
        installed.detail = juce::String((int)status.items.size() - present) + " of its " +
                           juce::String((int)status.items.size()) +
                           " parts are missing: install it again with this utility.";
    else if (!whole)
        installed.detail = "It is damaged: install it again with this utility.";

    return installed;
}

/** Allowed. */
Check allowedLine(const DriverStatus& status, const StatusVerdict& verdict)
{
    using Approval = DriverStatus::Approval;
    Check allowed{"macOS allows it", Mark::unknown, {}, {}};

    // An approval that is neither granted nor needed leaves the mark at unknown, and the detail
    // then depends on whether any part is installed.
    if (verdict.approval == Approval::granted)
        allowed.mark = Mark::yes;
    else if (verdict.approval == Approval::needed)
    {
        allowed.mark = Mark::no;
        allowed.detail = "macOS waits for you: click Allow in " + getSecuritySettingsName(getMacOSVersion()) +
                         " (Ask Again brings the Allow button back for 30 minutes), then restart.";
    }
    else
        allowed.detail = status.countPresent() == 0
                             ? juce::String("Not known before the driver is installed.")
                             : juce::String("Not known yet: macOS tells it when it loads the driver "
                                            "or asks you to allow it.");

    return allowed;
}

/** A tool that did not answer in time, in words: "system_profiler (the FireWire bus) did not answer within
    20 seconds: check again." */
juce::String unanswered(const DriverStatus& status, AppleTool tool)
{
    // The limit's wording comes from ToolTimeLimit, so this sentence follows the limit if it
    // changes.
    return status.describeTool(tool) + " did not answer within " + ToolTimeLimit::describe() +
           ": check again.";
}

/** Loaded. */
Check loadedLine(const DriverStatus& status, const StatusVerdict& verdict)
{
    Check loaded{"macOS has loaded it", Mark::unknown, {}, AppleTool::loadedKexts};

    if (status.loaded.has_value())
    {
        loaded.mark = *status.loaded ? Mark::yes : Mark::no;

        // The verdict's state picks the reason; a state not named here gets the last text, which
        // asks nothing of the user.
        if (!*status.loaded)
            loaded.detail = verdict.state == State::waitingForRestart
                                ? "It loads after the restart: restart your Mac."
                            : verdict.state == State::waitingForApproval
                                ? "It loads once you have allowed it and restarted."
                            : verdict.state == State::connectedNotLoaded
                                ? "Switch the interface off and on; if it stays so, the log may tell why."
                                : "macOS loads it when it sees the 003 / 002.";
    }
    else
    {
        // The order matters: with no part installed, a tool that timed out is not worth reporting,
        // and a timeout is told apart from an answer that could not be read.
        loaded.detail =
            status.countPresent() == 0                    ? juce::String("Not installed.")
            : status.didNotAnswer(AppleTool::loadedKexts) ? unanswered(status, AppleTool::loadedKexts)
            : verdict.state == State::unknown
                ? juce::String("Not known: macOS's answer could not be read (the details say why). "
                               "Check again.")
                : juce::String("Not known.");
    }

    return loaded;
}

/** Connected. */
Check connectedLine(const DriverStatus& status, const StatusVerdict& verdict)
{
    Check connected{"The 003 / 002 is connected", Mark::unknown, {}, AppleTool::firewire};

    if (verdict.interfaceConnected.has_value())
    {
        connected.mark = *verdict.interfaceConnected ? Mark::yes : Mark::no;

        // A macOS without FireWire comes first, since advice on cables or adapters would be
        // useless there. A bus with no value counts as no port, through value_or(false).
        if (!*verdict.interfaceConnected)
            connected.detail = status.macOSWithoutFireWire
                                   ? "This macOS has no FireWire: no adapter can help."
                               : status.firewire.bus.value_or(false)
                                   ? "It is not seen on the FireWire bus: connect it and switch it on."
                                   : "No FireWire port is seen: connect it through the adapters below.";
    }
    else
    {
        connected.detail =
            status.didNotAnswer(AppleTool::firewire)
                ? unanswered(status, AppleTool::firewire)
                : juce::String("Not known: the FireWire bus could not be read (the details say why). "
                               "Check again.");
    }

    return connected;
}
} // namespace

std::vector<Guidance::Check> Guidance::checklist(const DriverStatus& status)
{
    auto verdict = decide(status);
    return {installedLine(status), allowedLine(status, verdict), loadedLine(status, verdict),
            connectedLine(status, verdict)};
}
