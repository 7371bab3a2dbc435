#pragma once

#include "engine/base/RunLock.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The boxes and requests that the wizard's pages and Driver Status share. Message thread only. */

/** Shows an asynchronous "Error" box with the message and an "OK" button; onClosed, when given, runs
    once the box has been answered. */
void showErrorBox(const juce::String& message, std::function<void()> onClosed = nullptr);

/** Takes the lock that keeps two copies of the program from downloading, installing or removing at once,
    for activity ("installing the driver"); when another copy holds it, says so in an "Error" box and
    returns nullptr. When the lock's folder cannot be used, says so (naming the folder) and goes on. */
std::unique_ptr<RunLock> takeRunLock(const juce::String& activity);

/** Asks the system to restart the computer and ends the program. When the request fails, an "Error" box
    over associated says why, then afterFailure, and the program ends once it is answered. */
void requestRestartAndQuit(juce::Component* associated, const juce::String& afterFailure);

/** Asks the user for one existing file matching patterns ("*.dmg") in the system's file chooser;
    onChosen gets the file, or a default File when the user cancelled. Returns at once. */
void askForFile(const juce::String& title, const juce::String& patterns,
                std::function<void(const juce::File&)> onChosen);

/** Asks the user where to save a file, suggesting suggested, in the system's file chooser (one that warns
    before a file is replaced); onChosen gets the file, or a default File when the user cancelled. Returns
    at once. */
void askForFileToSave(const juce::String& title, const juce::File& suggested, const juce::String& patterns,
                      std::function<void(const juce::File&)> onChosen);

/** Moves the keyboard focus to the next control in content (the previous one when not forwards) that takes
    it, in JUCE's order (top to bottom, left to right), round again at either end; to the first or last when
    nothing in content has it. */
void moveKeyboardFocus(juce::Component& content, bool forwards);

/** The keys pressed anywhere in the window that a component is in, whatever has the focus there (the
    window itself included), for that component to answer: onKey says whether it used the key. */
class WindowKeys : private juce::KeyListener
{
public:
    ~WindowKeys() override;

    /** Listens to the window that component is in (call again when it moves to another window). */
    void listenTo(juce::Component& component);

    std::function<bool(const juce::KeyPress&)> onKey;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    juce::Component::SafePointer<juce::Component> window;
};

/** Tab and Shift-Tab (without Cmd or Alt): moves the keyboard focus through content's controls, and says
    true; any other key: false. */
bool moveFocusForTab(const juce::KeyPress& key, juce::Component& content);

/** Opens the system's settings where blocked system software is allowed, at its place for this macOS. */
void showSecuritySettings();

/** Lets a job that is no longer wanted finish on its own (its result is dropped by its callback): it is
    deleted once its thread has ended, or at the latest when the program ends. For a job that cannot be
    stopped but ends within a time limit, so that its owner can go at once. */
void letFinishAlone(std::unique_ptr<juce::Thread> job);

/** How many jobs are left to finish alone now. */
int countLeftToFinish();

/** Starts a job of type Job, made with a callback that hands its one result to owner's method on the
    message thread (dropped when the owner has gone by then) and with the further arguments. */
template <typename Job, typename Owner, typename Result, typename... Args>
std::unique_ptr<Job> startJob(Owner* owner, void (Owner::*finished)(const Result&), Args&&... args)
{
    auto job = std::make_unique<Job>(
        [owner = juce::Component::SafePointer<Owner>(owner), finished](const Result& result)
        {
            if (owner != nullptr)
                (owner.getComponent()->*finished)(result);
        },
        std::forward<Args>(args)...);
    job->startThread();
    return job;
}
