#pragma once

#include "engine/administrator/LoadAnswer.h"
#include "window/AskAgainButton.h"
#include "window/ReportSaving.h"
#include "window/WizardPage.h"

/** Last page: the driver is installed. Above the page's text, a headline says the one step the user takes
    now (allow the driver, restart, connect the interface, or what went wrong), with the buttons that help
    right under it: the security settings and another request while macOS waits for the user's approval.
    Below the page's text, a note says what macOS answered and more of what to do, with the log when it
    could not load. "Restart" is the default only when a restart is what comes next; while macOS waits for
    the approval, or could not load the driver, it asks first; when the driver is loaded already, "Quit"
    ends the program without one. */
class RestartPage : public WizardPage
{
public:
    RestartPage();

    bool canBack() override { return false; }
    bool isBusy() override { return askAgainButton.isBusy(); }
    bool isRestartNext() override;
    bool canQuit() override { return !isRestartNext(); }
    bool isQuitNext() override { return answer.kind == LoadAnswer::Kind::loaded; }
    juce::String getRestartWarning() override;
    void didAppear() override;
    void resized() override;

    /** Shows the answer's note and buttons; when macOS could not load the driver, the page's text says so
        instead of that the driver was installed successfully. */
    void showLoadAnswer(const LoadAnswer& answer);

    /** The page's text, after a load request that macOS answered, and after one it could not answer. */
    static const juce::String installedText, notLoadedText;

    const LoadAnswer& getLoadAnswer() const { return answer; }

    static juce::Font getHeadlineFont() { return juce::Font(16.0f, juce::Font::bold); }
    static juce::Font getNoteFont() { return juce::Font(14.0f); }

    /** The step to take now, first on the page. */
    juce::Label headlineLabel;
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
    /** Lays out the visible ones of buttons in a row at y; false when none is visible. */
    bool layOutRow(std::initializer_list<juce::TextButton*> buttons, int y);

    /** Adds the login item; when that fails, unticks the box and says why. */
    void addLoginItem();

    LoadAnswer answer;
    bool appeared = false;
};
