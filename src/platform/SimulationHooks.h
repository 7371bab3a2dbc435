#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <sys/types.h>

/** What only a simulated or test system changes: where the download comes from and is written, whom the
    administrator runs run as, and the file chooser's answer. The defaults are the real system's: the
    native platforms never override them. */
class SimulationHooks
{
public:
    virtual ~SimulationHooks() = default;

    /** Where the driver disk image is downloaded from, when this system serves it itself (a simulated or
        test system's local image); empty on a real system, which downloads from the vendor's address
        (Download::getAddress). */
    virtual juce::URL getDownloadAddress() { return {}; }

    /** Opens a download address that names a local file (file:), for reading. */
    virtual std::unique_ptr<juce::InputStream> openDownloadFile(const juce::File& file)
    {
        return file.createInputStream();
    }

    /** Makes the file a download is written into, for writing without a buffer. */
    virtual std::unique_ptr<juce::FileOutputStream> createDownloadFile(const juce::File& file)
    {
        return std::make_unique<juce::FileOutputStream>(file, 0);
    }

    /** The user that the privileged run runs tools as, who owns what the administrator scripts keep: root
        on a real system; a simulated system runs them as the user who runs the program. */
    virtual uid_t getAdministratorUserId() { return 0; }

    /** Where a simulated or test system answers the file chooser itself: hands onChosen the file (a default
        File for a cancel) later on the message thread, and returns true. The native platforms return
        false, and the window shows the system's own chooser. */
    virtual bool answerFileChooser(const juce::String& /*title*/, const juce::String& /*patterns*/,
                                   std::function<void(const juce::File&)> /*onChosen*/)
    {
        return false;
    }
};
