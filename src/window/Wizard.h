#pragma once

#include "window/Dialogs.h"
#include "window/WizardPage.h"

/** Shows one page at a time above the buttons "< Back", "Next >" and "Cancel" (on the last page
    "Restart"), and moves between the pages it owns.

    Pages reach their wizard with findParentComponentOfClass<Wizard>(): they call updateButtons() after
    their busy state changed, and move the wizard on with nextButton.triggerClick(). */
class Wizard : public juce::Component
{
public:
    Wizard();
    ~Wizard() override;

    /** Takes ownership of page (created with new), appends it and returns to the first page. */
    void addPage(WizardPage* page);

    /** Recomputes the buttons' enabled and visible states from the current page. */
    void updateButtons();

    void resized() override;

    /** Asks the user to confirm, and quits on "Yes". */
    virtual void cancel();

    /** Asks the system to restart the computer and quits; when the request fails, says so first. When the
        last page warns that a restart would lose something (getRestartWarning), asks first, and only
        "Restart" in that box restarts. */
    virtual void finish();

    /** Ends the program without a restart ("Quit" on the last page). */
    virtual void quit();

    /** Return presses the default button when it is enabled: "Next >", and on the last page "Restart" or
        "Quit" when the page says that is what comes next (there may be none); Escape presses "Cancel".
        Tab and Shift-Tab move the keyboard focus through the window's controls, round again at the end.
        Works from anywhere in the wizard's window. */
    bool keyPressed(const juce::KeyPress& key) override;

    /** Goes back page by page (as "< Back" does) until the page at index is the current one, or a page does
        not let the wizard leave. */
    void goBackTo(int index);

    /** The button that Return presses now (marked as the default); nullptr when there is none. */
    juce::TextButton* getDefaultButton();

    /** The index of the visible page, or -1 while there is none. */
    int getCurrentPageIndex() const;
    WizardPage* getCurrentPage() const;
    int getNumPages() const { return pages.size(); }
    WizardPage* getPage(int index) const { return pages[index]; }

protected:
    juce::OwnedArray<WizardPage> pages;

public:
    juce::TextButton backButton{"< Back"};
    juce::TextButton nextButton{"Next >"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton finishButton{"Restart"};

    /** On the last page, when the page allows it: ends the program without a restart. */
    juce::TextButton quitButton{"Quit"};

    /** The title of the box that asks before a restart the last page warns of. */
    static constexpr const char* restartQuestionTitle = "Restart Now?";

private:
    void showPage(int index);
    void turnPage(int step);
    void restartNow();
    void parentHierarchyChanged() override;

    WindowKeys windowKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Wizard)
};
