/*
 * Greets the user, says what this Mac already has, and decides whether "Next >" may leave the
 * page. Each appearance reads the driver's files and the macOS note again, and both refreshes end
 * in resized(), because the note's place depends on whether the driver's line is visible.
 * willNext() checks the system and either lets the wizard on or opens a box and refuses. The box
 * is answered later, so going on anyway takes a second click, which finds goingOnAnyway set.
 */
#include "window/pages/IntroductionPage.h"

#include "engine/Guidance.h"
#include "engine/Installation.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/InstallLog.h"
#include "engine/status/StatusWords.h"
#include "window/Boxes.h"
#include "window/Dialogs.h"
#include "window/StatusView.h"
#include "window/TextFit.h"
#include "window/Wizard.h"

IntroductionPage::IntroductionPage()
{
    title = "Introduction";
    text = "This utility helps install the Avid 003/002 driver on Mac OS Intel systems running Catalina and "
           "later. Avid's driver installer is not compatible with Catalina and later, but the driver can be "
           "manually installed. This utility performs the manual steps for you to make it simpler for you.";

    // Added hidden, like the note and the button: the refreshes in didAppear() show them only when
    // there is something to say.
    addChildComponent(driverLabel);
    driverLabel.setJustificationType(juce::Justification::centredLeft);

    addChildComponent(macOSLabel);
    macOSLabel.setJustificationType(juce::Justification::topLeft);
    macOSLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    // At 1.0 the text is not squeezed to fit, so resized() has to give the label the full height
    // its text needs.
    macOSLabel.setMinimumHorizontalScale(1.0f);
    macOSLabel.setDescription("What this Mac's macOS means for the 003 / 002.");

    addChildComponent(statusButton);
    statusButton.setDescription("Shows whether the driver is installed and loaded, and whether the interface "
                                "is seen; also removes the driver.");
    statusButton.setMouseClickGrabsKeyboardFocus(false);
    // The driver can be removed from that view, so the callback reads the files again. It goes
    // through a SafePointer, which turns null if the page is deleted first.
    statusButton.onClick = [this]
    {
        juce::Component::SafePointer<IntroductionPage> page(this);
        StatusView::show(this,
                         [page]
                         {
                             if (page != nullptr)
                                 page->refreshDriverLine();
                         });
    };
}

void IntroductionPage::didAppear()
{
    WizardPage::didAppear();
    refreshDriverLine();
    refreshMacOSNote();

    // Once a start: a run as administrator that ended while no copy of the program was there to say how
    // (it was closed or killed meanwhile). Said here once, and written into the log.
    if (std::exchange(lastRunLooked, true))
        return;

    // An empty result means there is nothing to tell, and no box appears.
    if (auto run = AdministratorRecord::takeUnreportedRun())
        showLastRun(*run);
}

void IntroductionPage::showLastRun(const AdministratorRecord::Run& run)
{
    BoxRequest box{lastRunTitle,
                   run.describe() +
                       "\n\nVantrel was closed before it could tell you. The log has the details: " +
                       InstallLog::getDefaultFile().getFullPathName() + ".",
                   juce::MessageBoxIconType::InfoIcon};
    box.over = this;
    showBox(box);
}

// Counts the driver's files that are present. With three files to look for, three give
// "installed", one or two give "partly installed", and none leaves the line empty, which hides
// both the label and the status button.
void IntroductionPage::refreshDriverLine()
{
    auto files = DriverStatus::checkFiles();
    auto present = files.countPresent();
    juce::String line;

    if (present == (int)files.items.size())
        line = StatusWords::describeVersion(files).isNotEmpty()
                   ? "The driver is installed (version " + StatusWords::describeVersion(files) + ")."
                   : juce::String("The driver is installed.");
    else if (present > 0)
        line = "The driver is partly installed.";

    driverLabel.setText(line, juce::dontSendNotification);
    driverLabel.setVisible(line.isNotEmpty());
    statusButton.setVisible(line.isNotEmpty());
    resized();
}

void IntroductionPage::refreshMacOSNote()
{
    // What the box that "Next >" shows on macOS 26 says, said before anyone clicks.
    auto note = Guidance::macOSNote();

    macOSLabel.setText(note, juce::dontSendNotification);
    macOSLabel.setVisible(note.isNotEmpty());
    resized();
}

void IntroductionPage::resized()
{
    WizardPage::resized();
    // On a page 600 wide with a button text that needs less than 124, the button takes 124 and
    // starts at 468. The driver's line then runs from 8 to 460, which leaves 8 between them and at
    // the right edge.
    auto width = juce::jmax(0, getWidth() - 16);
    auto buttonWidth = juce::jmin(juce::jmax(124, TextFit::widthFor(statusButton)), width);
    driverLabel.setBounds(8, 128, juce::jmax(0, getWidth() - 24 - buttonWidth), 24);
    statusButton.setBounds(getWidth() - 8 - buttonWidth, 128, buttonWidth, 24);
    // Under the driver's line when there is one, else right under the page's text.
    macOSLabel.setBounds(8, driverLabel.isVisible() ? 160 : 128, width,
                         TextFit::heightFor(macOSLabel, width));
}

bool IntroductionPage::willNext()
{
    auto verdict = checkSystem();

    // Has to come before the question: the click that the box triggers ends up here again, and
    // without this test it would only open the same box once more.
    if (verdict.canGoOnAnyway() && goingOnAnyway)
        return true;

    if (verdict.canGoOnAnyway())
        askToGoOnAnyway(verdict);
    else if (!verdict.isAccepted())
        showErrorBox(verdict.message);

    return verdict.isAccepted();
}

void IntroductionPage::askToGoOnAnyway(const SystemVerdict& verdict)
{
    // Return and Escape both stay; only a click on "Install Anyway" goes on.
    BoxRequest box{verdict.title(), verdict.message, juce::MessageBoxIconType::WarningIcon};
    box.choices = {{installAnywayText, 1}, {"OK", 0}};
    box.over = this;

    // The verdict is captured as a copy, because the caller's own is gone by the time the box is
    // answered.
    juce::Component::SafePointer<IntroductionPage> page(this);
    showBox(box,
            [page, verdict](int answer)
            {
                if (answer != 1 || page == nullptr)
                    return;

                Installation::noteGoingOnAnyway(verdict, "the user chose Install Anyway");
                // Set before the click, since willNext() reads it. Nothing here clears it, so the
                // question is not asked again while this page lives.
                page->goingOnAnyway = true;

                if (auto* wizard = page->findParentComponentOfClass<Wizard>())
                    wizard->nextButton.triggerClick();
            });
}
