#pragma once

#include "engine/Guidance.h"
#include "engine/Removal.h"
#include "engine/base/RunLock.h"
#include "engine/jobs/StatusCheckJob.h"
#include "window/AskAgainButton.h"
#include "window/Dialogs.h"
#include "window/ReportSaving.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <set>

class RemovalJob;

/** "Driver Status": what this Mac says of the driver, first as a short checklist (installed, allowed by
    macOS, loaded by macOS, the interface connected), each line with a mark and, where it is not so, what to
    do; then what to do in a few sentences; then the details (paths, identifiers, the team) as the findings
    list; and the ways to act on it: check again, the security settings and another load request while
    macOS waits for approval, a report, and removing the driver. Checks as it opens, off the message thread,
    showing what the files tell at once and each tool's answer as it comes; "Close" and "Save Report…" stay
    usable meanwhile. */
class StatusView : public juce::Component
{
public:
    StatusView();
    ~StatusView() override;

    /** Opens the view in a window of its own over the window of over; onDriverChanged runs after the
        driver was removed or asked to load. Returns the window (which deletes itself when closed). */
    static juce::DialogWindow* show(juce::Component* over, std::function<void()> onDriverChanged = nullptr,
                                    bool afterRestart = false);

    /** When set, the headline says what the restart changed (AfterRestart::headline). */
    bool afterRestart = false;

    /** A check, a load request or a removal is running. */
    bool isBusy() const;

    /** A check is running (while it does, the checklist shows what is known so far). */
    bool isChecking() const { return checkJob != nullptr; }

    const DriverStatus& getStatus() const { return status; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    std::function<void()> onDriverChanged;

    /** One line of the checklist: its mark, what it is about, and how it stands. */
    class Line : public juce::Component
    {
    public:
        Line();

        enum class Mark
        {
            yes,
            no,
            unknown,
            asking // its tool has not answered yet
        };

        void show(const Guidance::Check& check, bool asking);
        Mark getMark() const { return mark; }

        /** The mark's word for a screen reader, and for tests: "yes", "no", "not known", "asking". */
        juce::String getMarkWord() const;

        /** As high as its texts need at width. */
        int getHeightFor(int width);

        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Label what, detail;

        static constexpr int markWidth = 24;

    private:
        Mark mark = Mark::asking;
    };

    juce::Label headingLabel;
    juce::Label macOSLabel;  // macOS 15: the last macOS for the 003 / 002
    juce::Label noticeLabel; // what the last action did without an error ("Nothing was removed: …")
    std::array<Line, 4> lines;
    juce::Label guidanceLabel;
    juce::Label detailsCaption;
    juce::TextEditor findings;
    juce::TextButton checkAgainButton{"Check Again"};
    juce::TextButton securityButton{"Open Security Settings"};
    AskAgainButton askAgainButton;
    juce::TextButton removeButton{juce::String::fromUTF8("Remove Driver\xe2\x80\xa6")};
    SaveReportButton saveReportButton;
    juce::TextButton closeButton{"Close"};

    /** The view's size: it fits a 1024 by 768 screen with its window's title bar. */
    static constexpr int viewWidth = 800, viewHeight = 600;

    /** The findings' font, and how many of its lines show in a height (whole lines only). */
    static juce::Font getFindingsFont()
    {
        return juce::Font(juce::Font::getDefaultMonospacedFontName(), 13.0f, 0);
    }

    /** What the notice says after a removal the administrator's password was not given for. */
    static const juce::String removalNotAuthorizedText;

private:
    void startCheck();
    void toolAnswered(const StatusCheckJob::Answer& answer);
    void showStatus(const DriverStatus& found);
    void showChecklist(const DriverStatus& shown);
    void showFindings(const DriverStatus& shown);
    void confirmRemoval();
    void startRemoval();
    void removalFinished(const RemovalResult& result);
    void updateButtons();

    /** Every button of the view, in the order they stand. */
    std::array<juce::TextButton*, 6> allButtons()
    {
        return {&checkAgainButton, &securityButton, &askAgainButton,
                &saveReportButton, &removeButton,   &closeButton};
    }

    DriverStatus status;        // what the last whole check found
    DriverStatus interim;       // what is known during a check
    std::set<AppleTool> asking; // the tools the running check still waits for
    Guidance::Advice advice;
    bool checked = false;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<StatusCheckJob> checkJob;
    std::unique_ptr<RemovalJob> removalJob;
    WindowKeys windowKeys;

    JUCE_DECLARE_WEAK_REFERENCEABLE(StatusView)
};
