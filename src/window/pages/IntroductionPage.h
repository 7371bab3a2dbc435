#pragma once

#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorRecord.h"
#include "window/WizardPage.h"

/** First page: introduces the utility and lets the user on only on macOS 10.15 or later with an Intel
    processor, the program not running under translation. On macOS 26 and later, which have no FireWire,
    it says that the interface cannot work there and goes on only when the user chooses "Install Anyway"
    (never the default). */
class IntroductionPage : public WizardPage
{
public:
    IntroductionPage();
    bool willNext() override;
    void didAppear() override;
    void resized() override;

    /** Looks again whether the driver is installed, and shows or hides the line that says so. */
    void refreshDriverLine();

    /** Looks again at the system, and shows or hides the note on its macOS. */
    void refreshMacOSNote();

    /** The title of the box that tells, once, how a run as administrator ended while the program was not
        there to see it. */
    static constexpr const char* lastRunTitle = "The last run of Vantrel";

    /** Says how a run as administrator ended that no copy of the program was there to see. */
    void showLastRun(const AdministratorRecord::Run& run);

    /** The button of the macOS 26 box that goes on all the same. */
    static constexpr const char* installAnywayText = "Install Anyway";

    /** "The driver is installed (version …)." under the page's text, when any part of it is. */
    juce::Label driverLabel;
    juce::TextButton statusButton{juce::String::fromUTF8("Driver Status\xe2\x80\xa6")};

    /** What this Mac's macOS means for the 003 / 002, said at once: on macOS 26 and later that it cannot
        work there, on macOS 15 that 15 is the last macOS for it; hidden elsewhere. */
    juce::Label macOSLabel;

private:
    /** Says why the interface cannot work on this macOS; "Install Anyway" goes on, anything else stays. */
    void askToGoOnAnyway(const SystemVerdict& verdict);

    bool lastRunLooked = false;
    bool goingOnAnyway = false;
};
