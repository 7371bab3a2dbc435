/*
 * Asks macOS once more to load a kext that is already installed, and turns the answer into an exit
 * status. The lock comes first, then the check that there is a kext, then a last look for a stop
 * signal; only after these is the request made. A request that was made goes on to
 * reportLoadAnswer, which gives the final status.
 */
#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/Installation.h"
#include "engine/base/StopRequest.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

using namespace CommandLine::ActionSupport;

namespace
{
/** What the load request says while it cannot be stopped. */
const char* const askingText = "\nmacOS is being asked as administrator to load the driver, which is not "
                               "stopped halfway: waiting for its answer.\n";
} // namespace

int CommandLine::Actions::askAgain(Console& console)
{
    auto lock = takeLock("asking macOS to load the driver", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    // The kext's path has to be relative: given an absolute one, getChildFile returns it as it is
    // and drops the system root.
    auto kext = getPlatform().getSystemRoot().getChildFile(DriverFiles::getKext().path);

    // exists() follows links, so a link whose target is gone fails it; the second test still
    // counts such a link as installed.
    if (!kext.exists() && !kext.isSymbolicLink())
    {
        console.err << "The driver's kernel extension is not installed ("
                    << DriverFiles::getKext().getInstalledPath()
                    << "): there is nothing for macOS to load. Install the driver (Vantrel --install)."
                    << std::endl;
        return CommandLine::notInstalled;
    }

    // From here on a stop no longer prevents the request; a signal then gets askingText while the
    // answer is awaited.
    if (StopRequest::requested())
        return stoppedBySignal(console, "Stopped; macOS was not asked.");

    console.out << "Asking macOS to load the driver" << howAdministratorIsAsked()
                << juce::String::fromUTF8("\xe2\x80\xa6") << std::endl;
    StopRequest::setFinishingMessage(askingText);
    auto result = Installation::requestLoad();
    StopRequest::setFinishingMessage(nullptr);

    using Outcome = InstallResult::Outcome;

    // Only asked goes on to the load answer. The outcomes grouped at the end share couldNotLoad
    // (17), and result.message tells them apart.
    switch (result.outcome)
    {
    case Outcome::asked:
        break;
    case Outcome::notAuthorized:
        console.err << result.message << std::endl;
        return CommandLine::approvalNotGiven;
    case Outcome::anotherRun:
        console.err << result.message << std::endl;
        return CommandLine::anotherCopyRunning;
    case Outcome::installed:
    case Outcome::untrusted:
    case Outcome::refused:
    case Outcome::tooLarge:
    case Outcome::stopped:
    case Outcome::failed:
        console.err << result.message << std::endl;
        return CommandLine::couldNotLoad;
    }

    auto status = reportLoadAnswer(result.load, console, false);

    if (result.logWritten && status != CommandLine::couldNotLoad)
        console.out << "The log is in " << result.log.getFullPathName() << "." << std::endl;

    return status;
}
