#include "engine/produced/AfterRestart.h"

#include "engine/status/StatusWords.h"
#include "engine/text/XmlText.h"
#include "platform/NewFile.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
const juce::String label = VANTREL_BUNDLE_ID ".after-restart";
} // namespace

juce::File AfterRestart::getLoginItem()
{
    return getPlatform().getUserLaunchAgentsFolder().getChildFile(label + ".plist");
}

std::optional<juce::String> AfterRestart::buildLoginItem(const juce::File& program, const juce::File& item)
{
    auto programPath = xmlEscaped(program.getFullPathName());
    auto itemPath = xmlEscaped(item.getFullPathName());

    if (!programPath.has_value() || !itemPath.has_value())
        return std::nullopt;

    // launchd runs ProgramArguments directly (no shell reads the paths): the small shell script gets the
    // program and the item as $0 and $1, starts the program once, or removes the item when the program
    // has gone (moved to the Trash, say). RunAtLoad: at the next login, in the user's graphical session.
    // AssociatedBundleIdentifiers (launchd.plist(5), macOS 13 and later): System Settings' Login Items
    // and its "Background Items Added" notice show the item under the app it names, not as "sh".
    juce::String plist;
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          << "<plist version=\"1.0\">\n<dict>\n"
          << "\t<key>Label</key>\n\t<string>" << label << "</string>\n"
          << "\t<key>AssociatedBundleIdentifiers</key>\n\t<array>\n\t\t<string>" << VANTREL_BUNDLE_ID
          << "</string>\n\t</array>\n"
          << "\t<key>LimitLoadToSessionType</key>\n\t<string>Aqua</string>\n"
          << "\t<key>ProgramArguments</key>\n\t<array>\n"
          << "\t\t<string>/bin/sh</string>\n\t\t<string>-c</string>\n"
          << "\t\t<string>if [ -x \"$0\" ]; then exec \"$0\" " << option << "; fi; rm -f \"$1\"</string>\n"
          << "\t\t<string>" << *programPath << "</string>\n"
          << "\t\t<string>" << *itemPath << "</string>\n"
          << "\t</array>\n"
          << "\t<key>RunAtLoad</key>\n\t<true/>\n"
          << "</dict>\n</plist>\n";
    return plist;
}

juce::Result AfterRestart::add(const juce::File& program)
{
    auto item = getLoginItem();
    auto target =
        program != juce::File() ? program : juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    auto fail = [&](const juce::String& why)
    {
        return juce::Result::fail(
            "Vantrel cannot start itself after the restart: " + why +
            " Open Vantrel yourself after the restart to see whether the driver works.");
    };

    auto text = buildLoginItem(target, item);

    if (!text.has_value())
        return fail("the path of the program or of the login item holds a character that a login item "
                    "cannot hold.");

    // Written beside its place and renamed into it: a link planted at the place is replaced, not followed.
    // A folder there is left alone: it is not the program's to remove.
    if (item.isDirectory() && !item.isSymbolicLink())
        return fail("a folder stands where its login item goes (" + item.getFullPathName() + ").");

    auto folder = item.getParentDirectory().createDirectory();

    if (folder.failed())
        return fail("its folder " + item.getParentDirectory().getFullPathName() + " could not be made (" +
                    folder.getErrorMessage() + ").");

    if (NewFile::writeAt(item, *text).isNotEmpty())
        return fail("its login item " + item.getFullPathName() + " could not be written.");

    return juce::Result::ok();
}

void AfterRestart::remove()
{
    getLoginItem().deleteFile();
}

juce::String AfterRestart::headline(const DriverStatus& status)
{
    using State = DriverStatus::State;

    switch (decide(status).state)
    {
    case State::working:
        return "The 003 / 002 driver is working.";
    case State::ready:
        return "Connect the interface: the driver is ready, and macOS loads it when it sees the 003 / 002.";
    case State::waitingForApproval:
        return "macOS still waits for your approval of the driver.";
    case State::waitingForRestart:
        return "macOS still needs a restart to load the driver.";
    case State::connectedNotLoaded:
        return "The 003 / 002 is connected, but macOS has not loaded the driver: it may still wait for your "
               "approval.";
    case State::partlyInstalled:
    case State::damaged:
    case State::notInstalled:
    case State::unknown:
    case State::unsupportedMacOS:
        break;
    }

    return StatusWords::describeState(status);
}
