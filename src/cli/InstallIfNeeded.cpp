#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/image/InstallerPayload.h"
#include "engine/status/StatusWords.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The identity of the kext in the installer's volume, taken out of its package as this user; empty, with
    why in problem, when it cannot be read. */
std::optional<StatusParsers::BundleInfo> readImageKext(const juce::File& volume, juce::String& problem)
{
    auto work = getPlatform().getTemporaryFolder().getChildFile("if-needed");

    struct Tidy
    {
        juce::File work;
        ~Tidy() { work.deleteRecursively(); }
    } tidy{work};

    auto taken = InstallerPayload::extract(volume, work);

    if (!taken.succeeded())
    {
        problem = taken.failedRun.output.isNotEmpty()
                      ? ScriptOutput::lastLines(taken.failedRun.output, 2)
                      : juce::String("the installer package could not be read from the disk image");
        return std::nullopt;
    }

    auto kext = taken.payload.getChildFile(DriverFiles::getKext().path);
    auto plist =
        OutsideFile::read(kext.getChildFile("Contents/Info.plist"), StatusParsers::maxBundleInfoSize);
    auto info = StatusParsers::parseBundleInfo(plist.text);

    if (!info.has_value())
        problem = "the kext's Info.plist in the disk image names no bundle identifier";

    return info;
}

/** "11.1.5", or "11.1.5 (11150)" when the bundle's two versions differ: as the status names the installed
    one (DriverStatus::describeVersion). */
juce::String versionOf(const StatusParsers::BundleInfo& info)
{
    DriverStatus named;
    named.shortVersion = info.shortVersion;
    named.bundleVersion = info.version;
    return StatusWords::describeVersion(named);
}
} // namespace

std::optional<int> CommandLine::ActionSupport::checkInstalledAgainst(const juce::File& volume,
                                                                     Console& console)
{
    using State = DriverStatus::State;
    auto files = DriverStatus::checkFiles();

    // Not whole: an installation puts every item in place (and a link's place gets the driver's own file).
    if (files.countPresent() < (int)files.items.size() || !files.kextWhole || files.findLink().isNotEmpty())
    {
        console.out << StatusWords::describeState(files) << " Installing it." << std::endl;
        return std::nullopt;
    }

    juce::String problem;
    auto inImage = readImageKext(volume, problem);

    if (!inImage.has_value())
    {
        // The installation reads the package again, as root, and says what is wrong with it.
        console.out << "The disk image's driver version could not be read (" << problem << "). Installing it."
                    << std::endl;
        return std::nullopt;
    }

    auto installed = StatusWords::describeVersion(files), offered = versionOf(*inImage);

    if (files.bundleIdentifier != inImage->identifier || installed != offered)
    {
        console.out << "The installed driver is "
                    << (installed.isNotEmpty() ? "version " + installed : "of no known version")
                    << "; the disk image holds version " << offered << ". Installing it." << std::endl;
        return std::nullopt;
    }

    // The driver is what the image holds: what is there decides the status, and macOS is asked nothing.
    auto found = DriverStatus::check();
    console.out << "The driver in the disk image (version " << offered
                << ") is installed whole: nothing to install, and macOS was not asked to load it.\n"
                << StatusWords::describeState(found) << std::endl;

    auto advice = Guidance::forStatus(found, audience()).text;

    switch (decide(found).state)
    {
    case State::working:
    case State::ready:
        return CommandLine::success;
    case State::waitingForRestart:
        console.out << advice << std::endl;
        return CommandLine::success;
    case State::waitingForApproval:
        console.out << advice << std::endl;
        return CommandLine::waitingForApproval;
    case State::connectedNotLoaded:
    case State::unsupportedMacOS:
        console.err << advice << std::endl;
        return CommandLine::couldNotLoad;
    case State::unknown:
        console.err << advice << std::endl;
        return CommandLine::statusUnknown;
    case State::partlyInstalled:
    case State::damaged:
    case State::notInstalled:
        break;
    }

    // Changed meanwhile (another copy cannot be at work: this one holds the lock).
    console.out << "Installing it." << std::endl;
    return std::nullopt;
}
