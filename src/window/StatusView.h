#pragma once

#include "engine/Guidance.h"
#include "engine/Removal.h"
#include "engine/RunLock.h"
#include "engine/status/DriverStatus.h"
#include "window/AskAgainButton.h"
#include "window/ReportSaving.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

class RemovalJob;
class StatusCheckJob;

/** "Driver Status": what this Mac says of the driver, finding by finding, with what to do when something
    is not right, and the ways to act on it: check again, the security settings and another load request
    while macOS waits for approval, and removing the driver. Checks as it opens, off the message thread. */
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

    const DriverStatus& getStatus() const { return status; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    std::function<void()> onDriverChanged;

    juce::Label headingLabel;
    juce::TextEditor findings;
    juce::Label guidanceLabel;
    juce::TextButton checkAgainButton{"Check Again"};
    juce::TextButton securityButton{"Open Security Settings"};
    AskAgainButton askAgainButton;
    juce::TextButton removeButton{juce::String::fromUTF8("Remove Driver\xe2\x80\xa6")};
    SaveReportButton saveReportButton;
    juce::TextButton closeButton{"Close"};

private:
    void startCheck();
    void showStatus(const DriverStatus& found);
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

    DriverStatus status;
    Guidance::Advice advice;
    bool checked = false;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<StatusCheckJob> checkJob;
    std::unique_ptr<RemovalJob> removalJob;

    JUCE_DECLARE_WEAK_REFERENCEABLE(StatusView)
};
