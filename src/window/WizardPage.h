#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One page of the wizard: a title and a body text at the top, and the hooks through which the wizard
    asks the page what its buttons may do. Concrete pages assign title and text in their constructors
    and override only the hooks they need. */
class WizardPage : public juce::Component
{
public:
    WizardPage();

    void resized() override;

    /** May "< Back" be enabled while this page is current? */
    virtual bool canBack() { return true; }
    /** May "Next >" be enabled? */
    virtual bool canNext() { return true; }
    /** The user clicked "< Back": may the wizard leave this page? */
    virtual bool willBack() { return true; }
    /** The user clicked "Next >": may the wizard leave this page? */
    virtual bool willNext() { return true; }
    /** May "Cancel" be enabled? */
    virtual bool canCancel() { return true; }
    /** May "Restart" be enabled? */
    virtual bool canFinish() { return true; }
    /** Is the page running work? While it is, all four buttons are disabled, but for "Cancel" on a page
        whose canCancelWhileBusy() says so. */
    virtual bool isBusy() { return false; }
    /** May "Cancel" stay enabled while the page is busy (its work can be abandoned at any moment)? */
    virtual bool canCancelWhileBusy() { return false; }
    /** The page has just become the current page: shows its title and text. */
    virtual void didAppear();

    /** On the last page: is a restart what the user should do next? Only then is "Restart" the default
        button (Return). */
    virtual bool isRestartNext() { return true; }
    /** On the last page: may the user end the program there without a restart ("Quit")? */
    virtual bool canQuit() { return false; }
    /** On the last page: is quitting what the user should do next (nothing is left to do)? Then "Quit" is
        the default button. */
    virtual bool isQuitNext() { return false; }
    /** On the last page: why a restart now would lose something, asked before "Restart" restarts (the
        default answer keeps the program open); empty: "Restart" restarts at once. */
    virtual juce::String getRestartWarning() { return {}; }

    /** The title's font: larger and bold, above the body text. */
    static juce::Font getTitleFont() { return juce::Font(20.0f, juce::Font::bold); }

    juce::String text;
    juce::String title;

protected:
    juce::Label textLabel;
    juce::Label titleLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WizardPage)
};
