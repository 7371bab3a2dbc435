#pragma once

#include "window/WizardPage.h"

/** Shows one page at a time above the buttons "< Back", "Next >" and "Cancel" (on the last page
    "Restart"), and moves between the pages it owns.

    Pages reach their wizard with findParentComponentOfClass<Wizard>(): they call updateButtons() after
    their busy state changed, and move the wizard on with nextButton.triggerClick(). */
class Wizard : public juce::Component, private juce::KeyListener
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

    /** Asks the system to restart the computer and quits; when the request fails, says so first. */
    virtual void finish();

    /** Return activates "Next >" (on the last page "Restart") and Escape "Cancel", when enabled. Works
        from anywhere in the wizard's window. */
    bool keyPressed(const juce::KeyPress& key) override;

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

private:
    void showPage(int index);
    void turnPage(int step);
    void parentHierarchyChanged() override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

    juce::Component::SafePointer<juce::Component> keySource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Wizard)
};
