/*
 * Leads the user through an ordered list of pages and keeps the buttons in step with the one
 * shown. Which page is visible is the only record of the position: showPage sets it and
 * getCurrentPageIndex looks for it. Clicks on Back and Next go to turnPage, which asks the current
 * page for leave before it shows the neighbour. Return and Escape click the same buttons, so they
 * obey the same enabled states. cancel, finish and quit are the ways out of the program.
 */
#include "window/Wizard.h"

#include "platform/Platform.h"
#include "window/Appearance.h"
#include "window/Boxes.h"
#include "window/Dialogs.h"

Wizard::Wizard()
{
    addAndMakeVisible(backButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(finishButton);
    addChildComponent(quitButton);

    backButton.onClick = [this] { turnPage(-1); };
    nextButton.onClick = [this] { turnPage(+1); };
    cancelButton.onClick = [this] { cancel(); };
    finishButton.onClick = [this] { finish(); };
    quitButton.onClick = [this] { quit(); };

    backButton.setDescription("Goes back to the previous step.");
    nextButton.setDescription("Goes on to the next step. Key: Return.");
    cancelButton.setDescription("Ends the installer, after asking. Key: Escape.");
    finishButton.setDescription("Restarts the computer, so that the driver is loaded.");
    quitButton.setDescription("Ends the installer without restarting the computer.");

    // A click does not move the keyboard focus to a button, so that Return keeps meaning the default.
    for (auto* button : {&backButton, &nextButton, &cancelButton, &finishButton, &quitButton})
        button->setMouseClickGrabsKeyboardFocus(false);
}

// The buttons, declared after the pages, go first; then the pages, the last first, each deleting any job
// it still holds.
Wizard::~Wizard() = default;

void Wizard::parentHierarchyChanged()
{
    // Keys are heard at the top of the window, so that they work whatever has the focus.
    windowKeys.onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
    windowKeys.listenTo(*this);
}

bool Wizard::keyPressed(const juce::KeyPress& key)
{
    // False leaves the key unhandled. triggerClick only posts the click, so onClick runs after
    // this method has returned.
    auto activate = [](juce::Button* button)
    {
        if (button == nullptr || !button->isEnabled() || !button->isVisible())
            return false;

        button->triggerClick();
        return true;
    };

    if (key == juce::KeyPress(juce::KeyPress::returnKey))
        return activate(getDefaultButton());

    // On the last page "Cancel" is disabled and hidden, so Escape does nothing there.
    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        return activate(&cancelButton);

    return moveFocusForTab(key, *this);
}

void Wizard::goBackTo(int index)
{
    // The index is read again after each turn, because a page may refuse; without the check below,
    // a refusal would loop forever. From page 4, goBackTo(2) turns twice, and an index at or past
    // the current page turns none.
    for (auto k = getCurrentPageIndex(); k > index && k > 0; k = getCurrentPageIndex())
    {
        turnPage(-1);

        if (getCurrentPageIndex() == k)
            return; // the page did not let the wizard leave
    }
}

juce::TextButton* Wizard::getDefaultButton()
{
    auto k = getCurrentPageIndex();
    // OwnedArray gives nullptr for an index out of range, so the -1 of an empty wizard is covered
    // too.
    auto* page = pages[k];

    if (page == nullptr)
        return nullptr;

    // May be returned while disabled; keyPressed checks that before it clicks.
    if (k < pages.size() - 1)
        return &nextButton;

    // Asked before "Quit", so "Restart" wins when a page names both.
    if (page->isRestartNext())
        return &finishButton;

    if (page->canQuit() && page->isQuitNext())
        return &quitButton;

    return nullptr;
}

// Each call shows the first page again and runs its didAppear: with three pages added, the first
// one's has run three times, so it must bear being repeated.
void Wizard::addPage(WizardPage* page)
{
    addChildComponent(page);
    pages.add(page);
    showPage(0);
    updateButtons();
    pages.getFirst()->didAppear();
}

int Wizard::getCurrentPageIndex() const
{
    for (int i = 0; i < pages.size(); ++i)
        if (pages.getUnchecked(i)->isVisible())
            return i;

    return -1;
}

WizardPage* Wizard::getCurrentPage() const
{
    return pages[getCurrentPageIndex()];
}

void Wizard::showPage(int index)
{
    for (int i = 0; i < pages.size(); ++i)
        pages.getUnchecked(i)->setVisible(i == index);
}

void Wizard::updateButtons()
{
    auto k = getCurrentPageIndex();
    auto* p = pages[k];

    if (p == nullptr)
        return;

    auto last = pages.size() - 1;

    backButton.setEnabled(!p->isBusy() && p->canBack() && k > 0);
    nextButton.setEnabled(!p->isBusy() && p->canNext() && k < last);
    // While the page is busy, canCancelWhileBusy alone decides and canCancel is not asked.
    cancelButton.setEnabled(k != last && (p->isBusy() ? p->canCancelWhileBusy() : p->canCancel()));
    finishButton.setEnabled(!p->isBusy() && p->canFinish() && k == last);
    // "Cancel" and "Restart" share one place in the row, so only one of them may be visible.
    cancelButton.setVisible(k < last);
    finishButton.setVisible(k == last);
    quitButton.setEnabled(!p->isBusy() && k == last && p->canQuit());
    // "Quit" stays in sight while the last page is busy, but disabled.
    quitButton.setVisible(k == last && p->canQuit());

    auto* defaultButton = getDefaultButton();

    for (auto* button : {&backButton, &nextButton, &cancelButton, &finishButton, &quitButton})
        Appearance::markDefault(*button, button == defaultButton);
}

void Wizard::turnPage(int step)
{
    auto k = getCurrentPageIndex();
    auto* current = pages[k];
    auto* target = pages[k + step];

    // Before the first page or after the last there is no target, and the current page is not even
    // asked.
    if (current == nullptr || target == nullptr)
        return;

    // Asked before anything changes, so a refusal leaves the page and the buttons as they were.
    if (!(step < 0 ? current->willBack() : current->willNext()))
        return;

    showPage(k + step);
    updateButtons();
    // Comes last, so that a page which uses the wizard from didAppear is already the current one.
    target->didAppear();
}

void Wizard::resized()
{
    // A margin of 8 on each side. All sizes are held at zero or more, so a tiny window gives empty
    // bounds, not negative ones.
    auto w = juce::jmax(0, getWidth() - 16);
    auto h = juce::jmax(0, getHeight() - 16);
    auto r = juce::jmin(24, h);
    auto rowTop = 8 + h - r;

    auto right = 8 + w;
    auto remaining = w;

    // Hands out the row from the right; calls whose result is not used leave gaps. In a wizard 616
    // wide, right starts at 608, which puts "Cancel" at 508, "Next >" at 384 and "< Back" at 276.
    // When the row runs out, widths shrink to zero.
    auto take = [&](int wanted)
    {
        auto width = juce::jmin(wanted, remaining);
        right -= width;
        remaining -= width;
        return width;
    };

    auto cancelWidth = take(100);
    cancelButton.setBounds(right, rowTop, cancelWidth, r);
    finishButton.setBounds(cancelButton.getBounds());
    take(24);
    auto nextWidth = take(100);
    nextButton.setBounds(right, rowTop, nextWidth, r);
    take(8);
    auto backWidth = take(100);
    backButton.setBounds(right, rowTop, backWidth, r);

    // "Quit", when the last page offers it, at the row's left end.
    quitButton.setBounds(8, rowTop, juce::jmin(100, w), r);

    // Leaves a gap of 8 above the row: at a height of 416 the page is 368 high and ends at 376,
    // and the buttons begin at 384.
    auto pageHeight = h - r - juce::jmin(8, h - r);

    for (auto* page : pages)
        page->setBounds(8, 8, w, pageHeight);
}

void Wizard::cancel()
{
    BoxRequest box{"Cancel", "Are you sure you want to exit the install process?"};
    box.choices = {{"No", 0}, {"Yes", 1}};
    box.escapeResult = 0;
    box.over = this;
    showBox(box,
            [](int result)
            {
                // Uses nothing of the wizard, so unlike finish() it needs no pointer that watches
                // for its deletion.
                if (result == 1)
                    juce::MessageManager::getInstance()->stopDispatchLoop();
            });
}

void Wizard::finish()
{
    auto* page = getCurrentPage();
    auto warning = page != nullptr ? page->getRestartWarning() : juce::String();

    if (warning.isEmpty())
        return restartNow();

    // Restarting is never the default here: Return and Escape keep the program open.
    BoxRequest box{restartQuestionTitle, warning, juce::MessageBoxIconType::WarningIcon};
    box.choices = {{"Restart", 1}, {"Don't Restart", 0}};
    box.over = this;
    juce::Component::SafePointer<Wizard> wizard(this);
    showBox(box,
            [wizard](int answer)
            {
                if (answer == 1 && wizard != nullptr)
                    wizard->restartNow();
            });
}

void Wizard::restartNow()
{
    // Disabled at once, so that a second click does not send a second request.
    finishButton.setEnabled(false);
    ::requestRestartAndQuit(this, "The driver is installed. Please restart your computer yourself.");
}

// The dispatch loop is stopped directly only where there is no JUCE application object to ask.
void Wizard::quit()
{
    // As the window's close button: not while something runs as administrator (the application says so).
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}
