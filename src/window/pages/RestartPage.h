#pragma once

#include "engine/administrator/LoadAnswer.h"
#include "window/AskAgainButton.h"
#include "window/ReportSaving.h"
#include "window/WizardPage.h"

/** Last page: the driver is installed. Below the page's text, a note says what macOS answered to the
    request to load the driver and what to do now, with the buttons that help: the security settings and
    another request while macOS waits for the user's approval, the log when it could not load. */
class RestartPage : public WizardPage
{
public:
    RestartPage();

    bool canBack() override { return false; }
    bool isBusy() override { return askAgainButton.isBusy(); }
    void didAppear() override;
    void resized() override;

    /** Shows the answer's note and buttons; when macOS could not load the driver, the page's text says so
        instead of that the driver was installed successfully. */
    void showLoadAnswer(const LoadAnswer& answer);

    /** The page's text, after a load request that macOS answered, and after one it could not answer. */
    static const juce::String installedText, notLoadedText;

    const LoadAnswer& getLoadAnswer() const { return answer; }

    juce::Label approvalLabel;
    juce::TextButton securityButton{"Open Security Settings"};
    AskAgainButton askAgainButton;
    juce::TextButton showLogButton{"Show Log"};
    juce::TextButton statusButton{juce::String::fromUTF8("Driver Status\xe2\x80\xa6")};

    /** Shown while the driver is not working (macOS has not loaded it). */
    SaveReportButton saveReportButton;

    /** On by default: a one-time login item starts Vantrel after the restart to say what it changed. */
    juce::ToggleButton afterRestartToggle{"Check the driver after the restart"};

    /** Shown when the login item could not be added: why, and that the box was unticked. */
    juce::Label loginItemLabel;

private:
    void layOutButtons();

    /** Adds the login item; when that fails, unticks the box and says why. */
    void addLoginItem();

    LoadAnswer answer;
    bool appeared = false;
};
