/*
 * Maps the driver's state to an exit status, and carries out --status and --remove. A removal
 * passes its gates in a fixed order: the lock, the list of installed items, the question and a
 * last look for a stop signal. A gate that does not pass returns before Removal::run() is reached.
 */
#include "cli/Actions.h"

#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/Removal.h"
#include "engine/base/StopRequest.h"
#include "engine/status/StatusWords.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
using CommandLine::ActionOptions;
using namespace CommandLine::ActionSupport;

/** What the removal says while it cannot be stopped. */
const char* const removingText =
    "\nThe driver is being removed as administrator, which is not stopped halfway: "
    "waiting for the removal to finish, then reporting its result.\n";
} // namespace

int CommandLine::Actions::exitStatusFor(const DriverStatus& status)
{
    using State = DriverStatus::State;

    // There is no default case, so a compiler that warns of unhandled enumerators names a state
    // added later; such a state would end as statusUnknown.
    switch (decide(status).state)
    {
    case State::working:
    case State::ready:
        return success;
    case State::waitingForApproval:
    case State::waitingForRestart:
    case State::connectedNotLoaded:
        return statusWaiting;
    case State::partlyInstalled:
        return statusPartlyInstalled;
    case State::notInstalled:
        return notInstalled;
    case State::damaged:
        return statusDamaged;
    case State::unsupportedMacOS:
        return statusUnsupportedMacOS;
    case State::unknown:
        break;
    }

    return statusUnknown;
}

int CommandLine::Actions::status(const ActionOptions& options, Console& console)
{
    // Checked once, so that the printed findings and the exit status agree; a second check could
    // see another state.
    auto found = DriverStatus::check();

    if (options.json)
        console.out << StatusWords::toJson(found) << std::endl;
    else
        console.out << StatusWords::toText(found) << "\n\n"
                    << Guidance::forStatus(found, audience()).text << std::endl;

    return exitStatusFor(found);
}

int CommandLine::Actions::remove(const ActionOptions& options, Console& console,
                                 const juce::String& programName)
{
    // Held in a local until the function returns, so the list, the question and the removal share
    // one lock.
    auto lock = takeLock("removing the driver", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    auto items = Removal::findItems();

    // What was asked for holds already: for a management tool's policy that is a success.
    if (items.isEmpty())
    {
        Removal::forgetAnswers();
        console.out << "The driver is not installed: there is nothing to remove." << std::endl;
        return CommandLine::success;
    }

    console.out << "These parts of the driver will be removed:" << std::endl;

    for (auto& item : items)
        console.out << "  " << item << std::endl;

    if (!options.yes)
    {
        // CommandLine::main sets readLine only when standard input is a terminal, so a script
        // without --yes ends here with 18.
        if (console.readLine == nullptr)
        {
            console.err << programName << ": --remove asks before it removes anything, and there is no "
                        << "terminal to ask on; give --yes to remove without asking." << std::endl;
            return CommandLine::notConfirmed;
        }

        if (!confirm(console, "Remove the driver?"))
        {
            // Looked at before the answer counts as a no: a stop during the question is reported
            // as a stop, not as 18.
            if (StopRequest::requested())
                return stoppedBySignal(console, "Stopped; nothing was removed.");

            console.out << "Nothing was removed." << std::endl;
            return CommandLine::notConfirmed;
        }
    }

    // Catches a signal that came with --yes, where no question was asked, or around a yes. It is
    // the last point where a stop still prevents the removal.
    if (StopRequest::requested())
        return stoppedBySignal(console, "Stopped; nothing was removed.");

    console.out << "Removing the driver" << howAdministratorIsAsked()
                << juce::String::fromUTF8("\xe2\x80\xa6") << std::endl;
    // Set only around the run and cleared right after it, since the text is true only while the
    // removal is under way.
    StopRequest::setFinishingMessage(removingText);
    auto result = Removal::run();
    StopRequest::setFinishingMessage(nullptr);
    (result.succeeded() ? console.out : console.err) << result.message << std::endl;
    using Outcome = RemovalResult::Outcome;

    // nothingInstalled is a success here as with the empty list above: the wanted state holds
    // either way.
    switch (result.outcome)
    {
    case Outcome::removed:
        return CommandLine::success;
    case Outcome::anotherRun:
        return CommandLine::anotherCopyRunning;
    case Outcome::notAuthorized:
        return CommandLine::approvalNotGiven;
    case Outcome::nothingInstalled:
        return CommandLine::success;
    case Outcome::failed:
        break;
    }

    return CommandLine::removalFailed;
}
