#include "window/Dialogs.h"

#include "engine/SystemCheck.h"
#include "platform/Platform.h"

void showErrorBox(const juce::String& message, std::function<void()> onClosed)
{
    juce::ModalComponentManager::Callback* callback = nullptr;

    if (onClosed != nullptr)
        callback = juce::ModalCallbackFunction::create([onClosed](int) { onClosed(); });

    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::QuestionIcon, "Error", message, "OK",
                                           nullptr, callback);
}

std::unique_ptr<RunLock> takeRunLock(const juce::String& activity)
{
    RunLock::Holder holder;
    juce::String problem;
    auto lock = RunLock::acquire(activity, true, &holder, &problem);

    if (lock == nullptr)
        showErrorBox(RunLock::describe(holder));
    else if (problem.isNotEmpty())
        showErrorBox(problem + " Vantrel goes on without it.");

    return lock;
}

void askForFile(const juce::String& title, const juce::String& patterns,
                std::function<void(const juce::File&)> onChosen)
{
    if (getPlatform().answerFileChooser(title, patterns, onChosen))
        return;

    // One chooser at a time; it lives until the user has answered.
    static std::unique_ptr<juce::FileChooser> chooser;
    chooser = std::make_unique<juce::FileChooser>(
        title, juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Downloads"),
        patterns);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [onChosen](const juce::FileChooser& answered) { onChosen(answered.getResult()); });
}

void askForFileToSave(const juce::String& title, const juce::File& suggested, const juce::String& patterns,
                      std::function<void(const juce::File&)> onChosen)
{
    if (getPlatform().answerFileChooser(title, patterns, onChosen))
        return;

    static std::unique_ptr<juce::FileChooser> chooser;
    chooser = std::make_unique<juce::FileChooser>(title, suggested, patterns);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [onChosen](const juce::FileChooser& answered) { onChosen(answered.getResult()); });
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
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::QuestionIcon, "Error",
        "The restart could not be requested (" + restart.getErrorMessage().trim() + ").\n\n" + afterFailure,
        "OK", associated,
        juce::ModalCallbackFunction::create([](int)
                                            { juce::MessageManager::getInstance()->stopDispatchLoop(); }));
}
