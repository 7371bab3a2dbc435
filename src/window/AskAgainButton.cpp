#include "window/AskAgainButton.h"

#include "engine/jobs/LoadRequestJob.h"
#include "window/Dialogs.h"
#include "window/ReportSaving.h"

AskAgainButton::AskAgainButton() : juce::TextButton("Ask Again")
{
    // A click does not take the keyboard focus: Return keeps meaning the window's own default button.
    setMouseClickGrabsKeyboardFocus(false);
    onClick = [this] { ask(); };
}

AskAgainButton::~AskAgainButton()
{
    // The job goes before the lock, so the lock stays held as long as the job exists.
    job = nullptr;
    runLock = nullptr;
}

void AskAgainButton::ask()
{
    if (job != nullptr || (runLock = takeRunLock("asking macOS to load the driver")) == nullptr)
        return;

    job = startJob<LoadRequestJob>(this, &AskAgainButton::answered);
    setEnabled(false);

    if (onStarted != nullptr)
        onStarted();
}

void AskAgainButton::answered(const InstallResult& result)
{
    job = nullptr;
    runLock = nullptr;
    setEnabled(true);

    // The password not given is the user's own choice, no error: the owner says what it means.
    if (!result.succeeded() && result.outcome != InstallResult::Outcome::notAuthorized)
        showStepErrorBox(result.message);

    if (onAnswered != nullptr)
        onAnswered(result);
}
