#pragma once

#include "engine/Installation.h"
#include "engine/base/RunLock.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

class LoadRequestJob;

/** "Ask Again": asks macOS once more, as administrator, to load the installed driver (so that the Allow
    button comes back in the security settings), for the last page and Driver Status alike. A click takes
    the program's lock (or says who holds it), runs the load request on its own thread and disables the
    button until the answer is back; a request that failed is said in an "Error" box (but not one whose
    administrator's password was not given: notAuthorizedText, for the owner to show); then onAnswered
    gets the result. Message thread only. */
class AskAgainButton : public juce::TextButton
{
public:
    AskAgainButton();
    ~AskAgainButton() override;

    /** What the owner says when the administrator's password was not given for the request. */
    static inline const juce::String notAuthorizedText =
        "macOS was not asked again: the administrator's password was not given.";

    /** A load request is running. */
    bool isBusy() const { return job != nullptr; }

    /** After the request has started (the owner shows that it waits). */
    std::function<void()> onStarted;

    /** With the request's result, once it is back (the owner shows macOS's answer). */
    std::function<void(const InstallResult&)> onAnswered;

private:
    void ask();
    void answered(const InstallResult& result);

    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<LoadRequestJob> job;
};
