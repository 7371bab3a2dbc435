/*
 * Holds the boxes, file choosers and system requests that several windows share. Boxes and
 * choosers return before the user has answered, so whatever depends on an answer runs in a
 * callback. Requests to the system go through getPlatform(), which may also answer a file chooser
 * itself.
 */
#include "window/Dialogs.h"

#include "engine/SystemCheck.h"
#include "platform/Platform.h"

void showErrorBox(const juce::String& message, std::function<void()> onClosed)
{
    juce::ModalComponentManager::Callback* callback = nullptr;

    // Without onClosed the callback stays null, since calling an empty std::function would throw.
    if (onClosed != nullptr)
        callback = juce::ModalCallbackFunction::create([onClosed](int) { onClosed(); });

    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::QuestionIcon, "Error", message, "OK",
                                           nullptr, callback);
}

std::unique_ptr<RunLock> takeRunLock(const juce::String& activity)
{
    RunLock::Holder holder;
    juce::String problem;
    // Two outcomes have to be told apart: a null lock means that another copy holds it, as holder
    // describes, and the caller must stop. A lock that comes with a problem text lets the caller
    // go on after the box.
    auto lock = RunLock::acquire(activity, true, &holder, &problem);

    if (lock == nullptr)
        showErrorBox(RunLock::describe(holder));
    else if (problem.isNotEmpty())
        showErrorBox(problem + " Vantrel goes on without it.");

    return lock;
}

namespace
{
/** The system's file chooser with flags, starting at start, unless the platform answers it itself. One
    chooser at a time; it lives until the user has answered. */
void launchChooser(const juce::String& title, const juce::File& start, const juce::String& patterns,
                   int flags, std::function<void(const juce::File&)> onChosen)
{
    if (getPlatform().answerFileChooser(title, patterns, onChosen))
        return;

    // launchAsync() returns at once and a destroyed FileChooser takes its dialog with it, so a
    // local one would vanish here. The static one stays until the next call replaces it.
    static std::unique_ptr<juce::FileChooser> chooser;
    chooser = std::make_unique<juce::FileChooser>(title, start, patterns);
    chooser->launchAsync(flags,
                         [onChosen](const juce::FileChooser& answered) { onChosen(answered.getResult()); });
}
} // namespace

void askForFile(const juce::String& title, const juce::String& patterns,
                std::function<void(const juce::File&)> onChosen)
{
    launchChooser(title,
                  juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Downloads"),
                  patterns, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                  std::move(onChosen));
}

void askForFileToSave(const juce::String& title, const juce::File& suggested, const juce::String& patterns,
                      std::function<void(const juce::File&)> onChosen)
{
    launchChooser(title, suggested, patterns,
                  juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting,
                  std::move(onChosen));
}

void showSecuritySettings()
{
    getPlatform().openSecuritySettings(getSecuritySettingsAddress(getMacOSVersion()));
}

void requestRestartAndQuit(juce::Component* associated, const juce::String& afterFailure)
{
    // Asked first: when the request fails, the user is told before the program ends.
    auto restart = getPlatform().requestRestart();

    if (restart.wasOk())
    {
        // Stops the message loop directly, so VantrelApplication::mayQuitNow() is not asked on
        // this path.
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    // The box needs the message loop to be seen and answered, so here the loop is stopped only
    // from the box's callback.
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::QuestionIcon, "Error",
        "The restart could not be requested (" + restart.getErrorMessage().trim() + ").\n\n" + afterFailure,
        "OK", associated,
        juce::ModalCallbackFunction::create([](int)
                                            { juce::MessageManager::getInstance()->stopDispatchLoop(); }));
}
