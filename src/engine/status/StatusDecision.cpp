#include "engine/status/StatusDecision.h"

#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
using State = DriverStatus::State;
using Approval = DriverStatus::Approval;
using Kind = LoadAnswer::Kind;

/** Whether macOS's last answer, as kept, was kind. */
bool answered(const DriverStatus& findings, Kind kind)
{
    return findings.lastAnswer.has_value() && findings.lastAnswer->kind == kind;
}

/** Whether a 003 / 002 is on the FireWire bus; empty when the bus could not be read. */
std::optional<bool> interfaceOnTheBus(const DriverStatus& findings)
{
    if (!findings.firewire.bus.has_value())
        return std::nullopt;

    for (auto& device : findings.firewire.devices)
        if (isInterfaceName(device))
            return true;

    return false;
}

/** The state from the files, macOS's answers and the bus; problem says why, where it is unknown. */
State stateOf(const DriverStatus& findings, const StatusVerdict& known, juce::String& problem)
{
    auto present = findings.countPresent();

    if (findings.macOSWithoutFireWire)
        return State::unsupportedMacOS; // whatever is installed: nothing can make the interface work here

    if (present == 0)
        return State::notInstalled;

    if (present < (int)findings.items.size())
        return State::partlyInstalled;

    if (!findings.kextWhole || findings.findLink().isNotEmpty())
        return State::damaged;

    if (!findings.loaded.has_value())
    {
        problem = findings.loadProblem.isNotEmpty()
                      ? findings.loadProblem
                      : juce::String("macOS was not asked whether it loaded the driver");
        return State::unknown;
    }

    if (*findings.loaded)
        return State::working;

    if (known.approval == Approval::needed)
        return State::waitingForApproval;

    if (known.restartPending.value_or(false))
        return State::waitingForRestart;

    if (known.interfaceConnected.value_or(false))
        return State::connectedNotLoaded;

    return State::ready; // macOS loads a device's driver when the device appears
}
} // namespace

StatusVerdict decide(const DriverStatus& findings)
{
    StatusVerdict verdict;

    // What is known of the interface, the approval and a restart.
    verdict.interfaceConnected = interfaceOnTheBus(findings);
    auto loaded = findings.loaded.value_or(false);
    verdict.approval = loaded || answered(findings, Kind::loaded) || answered(findings, Kind::restartNeeded)
                           ? Approval::granted
                       : answered(findings, Kind::approvalNeeded) ? Approval::needed
                                                                  : Approval::unknown;

    if (loaded)
        verdict.restartPending = false;
    else if (answered(findings, Kind::restartNeeded))
        verdict.restartPending = true;

    verdict.state = stateOf(findings, verdict, verdict.problem);

    // Past the files, every state rests on the tools' answers: one that did not come leaves it untold.
    auto state = verdict.state;
    auto restsOnTools = state != State::unsupportedMacOS && state != State::notInstalled &&
                        state != State::partlyInstalled && state != State::damaged;

    if (restsOnTools && !findings.unanswered.isEmpty())
    {
        juce::StringArray tools;

        for (auto& tool : findings.unanswered)
            tools.add(findings.describeTool(tool));

        verdict.state = State::unknown;
        verdict.problem =
            tools.joinIntoString(" and ") + " did not answer within " + ToolTimeLimit::describe();
    }

    return verdict;
}
