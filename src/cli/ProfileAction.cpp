#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/administrator/ScriptResult.h"
#include "engine/image/InstallerPayload.h"
#include "engine/produced/KextPolicyProfile.h"
#include "engine/status/CodeSignature.h"
#include "engine/status/StatusParsers.h"
#include "platform/NewFile.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

using namespace CommandLine::ActionSupport;

namespace
{
/** --profile, read by read: each read ends it with an exit status, or lets it go on (nothing). */
class ProfileAction
{
public:
    ProfileAction(const CommandLine::ActionOptions& actionOptions, CommandLine::Console& actionConsole)
        : options(actionOptions), console(actionConsole)
    {
    }

    /** The kext to read: with no --image, the installed one; else the one in the image, taken out of its
        installer package into the work folder. */
    std::optional<int> findTheKext()
    {
        auto installedKext = system.getSystemRoot().getChildFile(DriverFiles::getKext().path);

        if (options.image.isEmpty() && installedKext.isDirectory())
        {
            kext = installedKext;
            return std::nullopt;
        }

        int status = 0;
        auto image = findImage(
            options, console, [&](const juce::String& text) { console.err << text << std::endl; }, status);

        if (image == juce::File())
            return status;

        if (!mounted.attach(image))
        {
            if (!mounted.madeFolder())
                return cannotRead(mounted.getRun().reason);

            console.err << Guidance::mountFailed() << "\n"
                        << ScriptOutput::lastLines(mounted.getRun().output) << std::endl;
            return CommandLine::mountFailed;
        }

        auto taken = InstallerPayload::extract(mounted.getVolume(), work);

        if (taken.kind == InstallerPayload::Result::Kind::notCopied)
            return cannotRead("the installer package could not be copied from the disk image");

        if (!taken.succeeded())
            return cannotRead(ScriptOutput::lastLines(taken.failedRun.output, 2));

        kext = taken.payload.getChildFile(DriverFiles::getKext().path);
        return std::nullopt;
    }

    /** The kext's bundle identifier, from its Info.plist. */
    std::optional<int> readItsIdentifier()
    {
        console.err << "Reading " << kext.getFullPathName() << std::endl;

        if (kext.isSymbolicLink())
            return cannotRead(kext.getFullPathName() + " is a symbolic link, not the driver's own folder");

        auto plist =
            OutsideFile::read(kext.getChildFile("Contents/Info.plist"), StatusParsers::maxBundleInfoSize);

        if (plist.outcome == OutsideFile::Read::Outcome::refused)
            return cannotRead("its Info.plist cannot be read: " + plist.problem);

        auto info = StatusParsers::parseBundleInfo(plist.text);

        if (!info.has_value())
            return cannotRead("its Info.plist names no bundle identifier");

        identifier = info->identifier;
        return std::nullopt;
    }

    /** The developer team that signed the kext, from its signature. */
    std::optional<int> readItsTeam()
    {
        auto signature = [&]
        {
            ScopedToolTimeLimit limit;
            return system.readCodeSignature(kext);
        }();

        if (auto read = CodeSignature::readTeamIdentifier(signature.output))
        {
            team = *read;
            return std::nullopt;
        }

        using Unteamed = CodeSignature::Unteamed;
        const char* const noProfile = " so no profile can allow it by its team. Nothing was written.";

        switch (CodeSignature::readUnteamed(signature.output))
        {
        case Unteamed::notSigned:
            console.err << "The driver's kext is not signed by a developer team: codesign reports that it is "
                           "not signed at all,"
                        << noProfile << std::endl;
            return CommandLine::kextNotSigned;
        case Unteamed::adHoc:
            console.err
                << "The driver's kext is not signed by a developer team: it is signed ad hoc, with no "
                   "identity and no team identifier,"
                << noProfile << std::endl;
            return CommandLine::kextNotSigned;
        case Unteamed::noTeamIdentifier:
            console.err
                << "The driver's kext is signed, but its signature names no team identifier (codesign "
                   "reports TeamIdentifier=not set, as signatures made before team identifiers do),"
                << noProfile << std::endl;
            return CommandLine::kextNoTeamIdentifier;
        case Unteamed::unreadable:
            break;
        }

        return cannotRead("codesign answered " + signature.describe() + ": " +
                          ScriptOutput::lastLines(signature.output, 2));
    }

    /** The profile for the team and the identifier read, to standard output, or to the file --profile
        names. */
    int writeTheProfile()
    {
        console.err << "Team identifier " << team << ", bundle identifier " << identifier << std::endl;
        auto text = KextPolicyProfile::build(team, identifier);

        if (!text.has_value())
            return cannotRead(
                "its bundle identifier holds a character that a profile cannot hold. Nothing was "
                "written");

        if (options.path.isEmpty())
        {
            console.out << *text << std::flush;
            return CommandLine::success;
        }

        auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.path);

        // A folder there is never replaced, empty or not: the profile goes to a file of its own.
        if (file.isDirectory() && !file.isSymbolicLink())
        {
            console.err << "The profile was not written: " << file.getFullPathName()
                        << " is a folder. Give the path of a file, such as "
                        << file.getChildFile("driver.mobileconfig").getFullPathName() << "." << std::endl;
            return CommandLine::profileNotWritten;
        }

        if (NewFile::writeAt(file, *text).isNotEmpty())
        {
            console.err << "The profile could not be written to " << file.getFullPathName() << "."
                        << std::endl;
            return CommandLine::profileNotWritten;
        }

        console.err << "The profile is in " << file.getFullPathName()
                    << ". Deploy it through your MDM (device channel) before installing the driver."
                    << std::endl;
        return CommandLine::success;
    }

private:
    int cannotRead(const juce::String& why)
    {
        console.err << "The driver's kext could not be read: " << why << std::endl;
        return CommandLine::kextUnreadable;
    }

    const CommandLine::ActionOptions& options;
    CommandLine::Console& console;
    Platform& system = getPlatform();

    /** The work folder that the image's kext is taken out into, removed at the end. */
    struct Tidy
    {
        juce::File work;
        ~Tidy() { work.deleteRecursively(); }
    };

    juce::File work = system.getTemporaryFolder().getChildFile("profile");
    MountedImage mounted{system.getTemporaryFolder().getChildFile("profile-mount")};
    Tidy tidy{work};

    juce::File kext;
    juce::String identifier, team;
};
} // namespace

/** Writes a configuration profile that allows exactly this driver's kext, from the kext in the image
    (--image, else the installed kext, else the downloaded image): its team identifier from its signature,
    its bundle identifier from its Info.plist. Standard output gets only the profile; what it reads and
    finds goes to standard error. */
int CommandLine::Actions::profile(const ActionOptions& options, Console& console)
{
    auto lock = takeLock("reading the driver's signature", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    ProfileAction action(options, console);

    for (auto read :
         {&ProfileAction::findTheKext, &ProfileAction::readItsIdentifier, &ProfileAction::readItsTeam})
        if (auto status = (action.*read)())
            return *status;

    return action.writeTheProfile();
}
