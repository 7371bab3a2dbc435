/*
 * Moves between pages by showing one and hiding the rest. No index is stored: the visible page is
 * the current one, and buttons and page turns are worked out from that. turnPage asks the current
 * page for leave, shows the target, recomputes the buttons and then tells the target it has
 * appeared. Keys go through the same buttons, so a disabled button also blocks its key.
 */
#include "window/Wizard.h"

#include "platform/Platform.h"
#include "window/Dialogs.h"

Wizard::Wizard()
{
    addAndMakeVisible(backButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(finishButton);

    backButton.onClick = [this] { turnPage(-1); };
    nextButton.onClick = [this] { turnPage(+1); };
    cancelButton.onClick = [this] { cancel(); };
    finishButton.onClick = [this] { finish(); };

    backButton.setDescription("Goes back to the previous step.");
    nextButton.setDescription("Goes on to the next step. Key: Return.");
    cancelButton.setDescription("Ends the installer, after asking. Key: Escape.");
    finishButton.setDescription("Restarts the computer, so that the driver is loaded. Key: Return.");

    // A click does not move the keyboard focus to a button, so that Return keeps meaning "Next >".
    for (auto* button : {&backButton, &nextButton, &cancelButton, &finishButton})
        button->setMouseClickGrabsKeyboardFocus(false);
}

// The buttons, declared after the pages, go first; then the pages, the last first, each deleting any job
// it still holds.
Wizard::~Wizard()
{
    // Null when the window was deleted first; there is then no listener left to remove.
    if (keySource != nullptr)
        keySource->removeKeyListener(this);
}

void Wizard::parentHierarchyChanged()
{
    // Keys are heard at the top of the window, so that they work whatever has the focus.
    auto* top = getTopLevelComponent();

    // When the wizard is itself the top component, its own keyPressed hears the keys. When the top
    // is unchanged, the listener is already in place.
    if (top == this || top == keySource.getComponent())
        return;

    if (keySource != nullptr)
        keySource->removeKeyListener(this);

    keySource = top;
    top->addKeyListener(this);
}

bool Wizard::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    return keyPressed(key);
}

bool Wizard::keyPressed(const juce::KeyPress& key)
{
    auto activate = [](juce::Button& button)
    {
        // Returning false lets the caller try another button, or lets the key travel on to other
        // components.
        if (!button.isEnabled() || !button.isVisible())
            return false;

        button.triggerClick();
        return true;
    };

    // On the last page "Next >" is disabled, so Return falls through to "Restart".
    if (key == juce::KeyPress(juce::KeyPress::returnKey))
        return activate(nextButton) || activate(finishButton);

    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        return activate(cancelButton);

    return false;
}

// The first page's didAppear runs again with each page added: three calls run it three times. What
// must happen once needs its own guard there.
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
    // The array gives null for an index out of range, so -1 turns into a null page.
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
    // A busy page is asked canCancelWhileBusy instead of canCancel. On the last page "Cancel" is
    // off whatever the page says, as "Restart" takes its place.
    cancelButton.setEnabled(k != last && (p->isBusy() ? p->canCancelWhileBusy() : p->canCancel()));
    finishButton.setEnabled(!p->isBusy() && p->canFinish() && k == last);
    cancelButton.setVisible(k < last);
    finishButton.setVisible(k == last);
}

void Wizard::turnPage(int step)
{
    auto k = getCurrentPageIndex();
    auto* current = pages[k];
    // Null before the first page and after the last, so a step over either end does nothing.
    auto* target = pages[k + step];

    if (current == nullptr || target == nullptr)
        return;

    if (!(step < 0 ? current->willBack() : current->willNext()))
        return;

    showPage(k + step);
    updateButtons();
    // Comes last, so that a page which starts work or calls updateButtons here is already the
    // current one.
    target->didAppear();
}

void Wizard::resized()
{
    // With 600 by 400, w is 584 and the row starts at 368. "Cancel" lands at x 492, "Next >" at
    // 368 and "Back" at 260; pages are 352 high and end 8 above the row.
    auto w = juce::jmax(0, getWidth() - 16);
    auto h = juce::jmax(0, getHeight() - 16);
    auto r = juce::jmin(24, h);
    auto rowTop = 8 + h - r;

    auto right = 8 + w;
    auto remaining = w;

    // Hands out width from the right and never more than remains: with w at 150, "Cancel" gets
    // 100, the gap 24, "Next >" 26 and "Back" nothing.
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

    auto pageHeight = h - r - juce::jmin(8, h - r);

    for (auto* page : pages)
        page->setBounds(8, 8, w, pageHeight);
}

void Wizard::cancel()
{
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Cancel",
                                       "Are you sure you want to exit the install process?", "Yes", "No",
                                       this,
                                       juce::ModalCallbackFunction::create(
                                           [](int result)
                                           {
                                               if (result == 1)
                                                   juce::MessageManager::getInstance()->stopDispatchLoop();
                                           }));
}

void Wizard::finish()
{
    // Keeps a second click or Return from sending the request twice.
    finishButton.setEnabled(false);
    ::requestRestartAndQuit(this, "The driver is installed. Please restart your computer yourself.");
}
