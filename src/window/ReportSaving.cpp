/*
 * Takes one report from reading the Mac to a saved zip, as a chain of asynchronous steps: the
 * job's answer leads to collected() and the listing, the listing's answer to askWhere(), and the
 * chosen file to save(). Steps that end the run go through finish(), which deletes the object, so
 * the callbacks of the job, the boxes and the file dialog hold weak references and check them
 * first. The pointer current blocks a second run, while alive counts the objects that exist.
 */
#include "window/ReportSaving.h"

#include "engine/jobs/ReportJob.h"
#include "window/Dialogs.h"
#include "window/TextFit.h"

#include <atomic>

namespace
{
/** The button's text, in Driver Status, on the last page and in the error box. */
const juce::String saveReportText = juce::String::fromUTF8("Save Report\xe2\x80\xa6");

// Doesn't own the run. It is null again as soon as a run is cancelled, even though that object
// still exists.
ReportSaving* current = nullptr;
// Can exceed one: cancel a run while its tools are read, start another, and this is 2 until the
// first job answers, while current names the second.
std::atomic<int> alive{0};
} // namespace

// Private, because the object must come from new: finish() deletes it.
ReportSaving::ReportSaving()
{
    current = this;
    ++alive;

    BoxRequest request{
        "Reading This Mac",
        "Vantrel reads what this Mac says of the driver for a report. This takes a few seconds; "
        "nothing is sent anywhere.",
        juce::MessageBoxIconType::NoIcon};
    request.choices = {{"Cancel", 0}};
    progressBox = std::make_unique<Box>(request);
    progressBar.setSize(300, 20);
    progressBar.setTitle("Reading progress");
    progressBox->addUnderMessage(progressBar);
    progressBox->open(
        [saving = juce::WeakReference<ReportSaving>(this)](int)
        {
            // Cancelled while the tools are read: their answers are dropped when they come (the box also
            // ends when they have come).
            if (saving != nullptr && saving->job != nullptr)
            {
                // The job is left running, so the object has to stay until collected() sees this
                // flag.
                saving->cancelled = true;

                if (current == saving.get())
                    current = nullptr; // another may start meanwhile
            }
        },
        false);

    job = std::make_unique<ReportJob>(
        [saving = juce::WeakReference<ReportSaving>(this)](const DiagnosticReport& read)
        {
            if (saving != nullptr)
                saving->collected(read);
        });
    job->startThread();
    startTimer(100);
}

ReportSaving::~ReportSaving()
{
    stopTimer();
    job = nullptr;
    // The boxes go while the bar and the text they show still exist. Left to the implicit order,
    // those two members, declared later, would be destroyed first.
    listingBox = nullptr;
    progressBox = nullptr;

    // A cancelled run can be deleted after another has started, and must not clear that one's
    // mark.
    if (current == this)
        current = nullptr;

    --alive;
}

int ReportSaving::countAlive()
{
    return alive;
}

void ReportSaving::start()
{
    if (current == nullptr)
        new ReportSaving(); // deletes itself when done (or at shutdown)
}

ReportSaving* ReportSaving::getCurrent()
{
    return current;
}

void ReportSaving::timerCallback()
{
    // The bar holds a reference to progress and redraws from it by itself, so copying the number
    // is enough.
    if (job != nullptr)
        progress = job->getProgress();
}

void ReportSaving::collected(const DiagnosticReport& collectedReport)
{
    stopTimer();
    // Reset before the box: the box's callback takes a job that still exists as a cancel.
    job = nullptr;
    progressBox = nullptr;

    // A cancelled run ends here, without a listing.
    if (cancelled)
        return finish();

    report = collectedReport;
    showListing();
}

void ReportSaving::showListing()
{
    juce::String message = "The report will hold these files. Your home folder and user name are replaced by "
                           "\"~\" and \"<user>\"; nothing is sent anywhere.";
    auto odd = report.findOddities();

    if (!odd.isEmpty())
        message << "\n\nSome of this Mac's answers were odd: the report says which.";

    message << "\n\n" << DiagnosticReport::whereToSend();

    BoxRequest request{"Save a Diagnostic Report", message, juce::MessageBoxIconType::InfoIcon};
    request.choices = {{"Cancel", 0}, {juce::String::fromUTF8("Save\xe2\x80\xa6"), 1}};
    request.escapeResult = 0;
    listingBox = std::make_unique<Box>(request);
    listingText.setMultiLine(true, false);
    listingText.setReadOnly(true);
    listingText.setCaretVisible(false);
    listingText.setScrollbarsShown(true);
    listingText.setTitle("The report's contents");
    // Twelve whole lines: the last one shown is never cut by the edge (with no indent at the top, which the
    // editor scrolls away as soon as it has the focus).
    listingText.setIndents(4, 0);
    listingText.setFont(juce::Font(14.0f));
    listingText.setText(report.listing().joinIntoString("\n"), false);
    listingText.setSize(420, TextFit::heightForLines(listingText, 12));
    listingBox->addUnderMessage(listingText);
    listingBox->open(
        [saving = juce::WeakReference<ReportSaving>(this)](int answer)
        {
            if (saving == nullptr)
                return;

            // Only 1 goes on to the file dialog; Cancel gives 0 and ends the run.
            if (answer == 1)
                saving->askWhere();
            else
                saving->finish();
        },
        false);
}

void ReportSaving::askWhere()
{
    auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    // Without a Desktop folder, the dialog starts in the home folder.
    auto folder =
        desktop.isDirectory() ? desktop : juce::File::getSpecialLocation(juce::File::userHomeDirectory);

    askForFileToSave("Save the Report", folder.getChildFile(DiagnosticReport::defaultFileName()), "*.zip",
                     [saving = juce::WeakReference<ReportSaving>(this)](const juce::File& chosen)
                     {
                         if (saving == nullptr)
                             return;

                         if (chosen == juce::File())
                             saving->finish(); // cancelled
                         else
                             saving->save(chosen);
                     });
}

void ReportSaving::save(const juce::File& destination)
{
    // "status" and "status.txt" both become "status.zip"; "status.ZIP" stays, as the comparison
    // ignores case.
    auto file = destination.hasFileExtension("zip") ? destination : destination.withFileExtension("zip");
    auto saved = report.save(file);

    if (saved.failed())
        showErrorBox(saved.getErrorMessage());
    else
        showBox({"Report Saved",
                 "The report is saved as " + file.getFullPathName() + ".\n\n" +
                     DiagnosticReport::whereToSend() + " Vantrel has sent nothing.",
                 juce::MessageBoxIconType::InfoIcon});

    // A failed save ends the run too, so another try starts with a new reading.
    finish();
}

void ReportSaving::finish()
{
    juce::MessageManager::callAsync(
        [saving = juce::WeakReference<ReportSaving>(this)]
        {
            // Shutdown may have deleted the run before this message arrives.
            if (saving != nullptr)
                delete saving.get();
        });
}

SaveReportButton::SaveReportButton() : juce::TextButton(saveReportText)
{
    setDescription("Saves a report of what this Mac says of the driver, to send to whoever helps you.");
    onClick = [] { ReportSaving::start(); };
}

void showStepErrorBox(const juce::String& message, std::function<void()> onClosed)
{
    BoxRequest box{"Error", message};
    box.choices = {{saveReportText, 2}, {"OK", 1}};
    showBox(box,
            [onClosed](int answer)
            {
                // Choosing the report doesn't replace onClosed: start() returns without waiting
                // for the report, and onClosed then runs as it does after "OK".
                if (answer == 2)
                    ReportSaving::start();

                if (onClosed != nullptr)
                    onClosed();
            });
}
