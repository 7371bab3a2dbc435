#include "window/Dialogs.h"

#include "engine/SystemCheck.h"
#include "platform/Platform.h"
#include "window/Boxes.h"

void showErrorBox(const juce::String& message, std::function<void()> onClosed)
{
    showBox({"Error", message},
            [onClosed](int)
            {
                if (onClosed != nullptr)
                    onClosed();
            });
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

namespace
{
/** The jobs left to finish alone, deleted as their threads end. */
class Leftovers : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~Leftovers() override
    {
        stopTimer();
        jobs.clear(); // each waits for its thread
        clearSingletonInstance();
    }

    int count() const { return (int)jobs.size(); }

    void add(std::unique_ptr<juce::Thread> job)
    {
        jobs.push_back(std::move(job));
        startTimer(100);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(Leftovers)

private:
    void timerCallback() override
    {
        jobs.erase(
            std::remove_if(jobs.begin(), jobs.end(), [](auto& job) { return !job->isThreadRunning(); }),
            jobs.end());

        if (jobs.empty())
            stopTimer();
    }

    std::vector<std::unique_ptr<juce::Thread>> jobs;
};

JUCE_IMPLEMENT_SINGLETON(Leftovers)
} // namespace

void letFinishAlone(std::unique_ptr<juce::Thread> job)
{
    if (job != nullptr)
        Leftovers::getInstance()->add(std::move(job));
}

int countLeftToFinish()
{
    auto* leftovers = Leftovers::getInstanceWithoutCreating();
    return leftovers != nullptr ? leftovers->count() : 0;
}

void moveKeyboardFocus(juce::Component& content, bool forwards)
{
    auto all = content.createKeyboardFocusTraverser()->getAllComponents(&content);

    if (all.empty())
        return;

    auto at = std::find(all.begin(), all.end(), juce::Component::getCurrentlyFocusedComponent());
    juce::Component* next = nullptr;

    if (at == all.end())
        next = forwards ? all.front() : all.back();
    else if (forwards)
        next = std::next(at) == all.end() ? all.front() : *std::next(at);
    else
        next = at == all.begin() ? all.back() : *std::prev(at);

    next->grabKeyboardFocus();
}

WindowKeys::~WindowKeys()
{
    if (window != nullptr)
        window->removeKeyListener(this);
}

void WindowKeys::listenTo(juce::Component& component)
{
    auto* top = component.getTopLevelComponent();

    if (top == &component || top == window.getComponent())
        return;

    if (window != nullptr)
        window->removeKeyListener(this);

    window = top;
    top->addKeyListener(this);
}

bool WindowKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    return onKey != nullptr && onKey(key);
}

bool moveFocusForTab(const juce::KeyPress& key, juce::Component& content)
{
    if (!key.isKeyCode(juce::KeyPress::tabKey) || key.getModifiers().isCommandDown() ||
        key.getModifiers().isAltDown())
        return false;

    moveKeyboardFocus(content, !key.getModifiers().isShiftDown());
    return true;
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

    BoxRequest box{"Error", "The restart could not be requested (" + restart.getErrorMessage().trim() +
                                ").\n\n" + afterFailure};
    box.over = associated;
    showBox(box, [](int) { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}
