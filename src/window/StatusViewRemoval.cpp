/*
 * Takes the driver off in three steps: confirmRemoval lists the parts and asks, startRemoval takes
 * the run lock and starts the job, and removalFinished lets go of both and tells how it ended.
 * After each outcome, a refused password included, onDriverChanged is called and a new check
 * begins.
 */
#include "window/StatusView.h"

#include "engine/Removal.h"
#include "engine/jobs/RemovalJob.h"
#include "window/Boxes.h"

// Driver Status's removal of the driver: asked first (never the default), run as administrator, and
// its end said, with the restart that finishes it offered.

const juce::String StatusView::removalNotAuthorizedText =
    "Nothing was removed: the administrator's password was not given.";

void StatusView::confirmRemoval()
{
    auto items = Removal::findItems();

    if (isBusy() || items.isEmpty())
        return;

    // Removing is never the default: Return and Escape keep the driver.
    juce::WeakReference<StatusView> view(this);
    BoxRequest box{"Remove Driver",
                   "These parts of the driver will be removed:\n" + items.joinIntoString("\n") +
                       "\n\nmacOS will ask for an administrator's password. A restart finishes the removal.",
                   juce::MessageBoxIconType::WarningIcon};
    box.choices = {{"Remove", 1}, {"Cancel", 0}};
    box.over = this;
    showBox(box,
            [view](int result)
            {
                if (result == 1 && view != nullptr)
                    view->startRemoval();
            });
}

void StatusView::startRemoval()
{
    // Asked again, since other work may have begun while the box was open. A null lock means that
    // nothing is started; otherwise runLock is held until removalFinished.
    if (isBusy() || (runLock = takeRunLock("removing the driver")) == nullptr)
        return;

    // Takes down the notice that an earlier refused attempt may have left.
    noticeLabel.setVisible(false);
    removalJob = startJob<RemovalJob>(this, &StatusView::removalFinished);
    headingLabel.setText(juce::String::fromUTF8("Removing the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    updateButtons();
}

void StatusView::removalFinished(const RemovalResult& result)
{
    // Let go before the outcome is handled, so that onDriverChanged and the new check find no
    // removal running.
    removalJob = nullptr;
    runLock = nullptr;

    if (result.outcome == RemovalResult::Outcome::notAuthorized)
    {
        // The user's own choice, not an error: said here, without a box.
        noticeLabel.setText(removalNotAuthorizedText, juce::dontSendNotification);
        noticeLabel.setVisible(true);
    }
    else if (!result.succeeded())
    {
        showStepErrorBox(result.message);
    }
    else
    {
        juce::WeakReference<StatusView> view(this);
        BoxRequest box{"Driver Removed", result.message, juce::MessageBoxIconType::InfoIcon};
        box.choices = {{"Later", 0}, {"Restart", 1}};
        // Escape counts as "Later", so it does not restart the computer.
        box.escapeResult = 0;
        box.over = this;
        showBox(box,
                [view](int answer)
                {
                    // The restart is requested even if the view was deleted while the box was
                    // open; view.get() is null then.
                    if (answer == 1)
                        requestRestartAndQuit(view.get(), "The driver was removed. Please restart your "
                                                          "computer yourself.");
                });
    }

    if (onDriverChanged != nullptr)
        onDriverChanged();

    startCheck();
}
