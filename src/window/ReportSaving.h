#pragma once

#include "engine/report/DiagnosticReport.h"
#include "window/Boxes.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class ReportJob;

/** "Save Report…", for Driver Status, the last page and the error box of a failed step: reads this Mac
    into a diagnostic report on its own thread while a box shows the progress (and can cancel it), then
    lists what the file will hold, asks where to save it and saves it (nothing is sent anywhere). It lives on
   its own, so the window that started it may close meanwhile. One at a time; message thread only. */
class ReportSaving : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~ReportSaving() override;

    /** Starts, unless one is under way already. */
    static void start();

    /** The one under way; nullptr when there is none. */
    static ReportSaving* getCurrent();

    /** How many there are, a cancelled one still waiting for its tools included. */
    static int countAlive();

    /** The report read, once it is (what the listing shows and the file holds). */
    const DiagnosticReport& getReport() const { return report; }

private:
    ReportSaving();

    void timerCallback() override;
    void collected(const DiagnosticReport& collectedReport);
    void showListing();
    void askWhere();
    void save(const juce::File& destination);

    /** Ends this run (asynchronously: it may be inside a callback of its own boxes). */
    void finish();

    double progress = 0.0;
    bool cancelled = false; // the user cancelled while the tools were read
    std::unique_ptr<ReportJob> job;
    std::unique_ptr<Box> progressBox, listingBox;
    juce::ProgressBar progressBar{progress};
    juce::TextEditor listingText;
    DiagnosticReport report;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ReportSaving)
};

/** A "Save Report…" button: starts ReportSaving when clicked. */
class SaveReportButton : public juce::TextButton
{
public:
    SaveReportButton();
};

/** The "Error" box of a step that failed: the message, "OK" and "Save Report…"; onClosed, when given,
    runs once the box has been answered. */
void showStepErrorBox(const juce::String& message, std::function<void()> onClosed = nullptr);
