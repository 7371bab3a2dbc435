#pragma once

#include "support/EngineSupport.h"
#include "window/Wizard.h"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

/** Runs the message loop until done() holds or timeoutMs has passed; returns done(). */
bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000);

/** Runs the message loop until every message posted so far (a triggered click, say) has been handled, or
    the loop has been told to stop; the test fails when that takes more than a minute. */
void settle();

/** settle(), then runs the message loop a while longer: for checking that nothing more happens. */
void pump(int milliseconds = 50);

/** The alert windows on screen now. */
juce::Array<juce::AlertWindow*> findAlerts();

/** Waits for exactly one alert window and returns it; when there is none by then, or more than one, the test
    fails (saying which) and this returns nullptr. */
juce::AlertWindow* waitForAlert(int timeoutMs = 30000);

/** Answers the alert with the button of that text and waits until the alert itself has gone (deleted: a
    new alert may be made where it was). The test fails, and this returns false, when there is no alert,
    no such button, or the alert is still there when the wait runs out. */
bool answerAlert(juce::AlertWindow* alert, const juce::String& button, int timeoutMs = 30000);

/** The message of an alert. JUCE 7.0.5 keeps it only in the window's description, as "<title>. <message>". */
juce::String alertMessage(juce::AlertWindow* alert);

/** The buttons of an alert, by their texts, in order. */
juce::StringArray alertButtons(juce::AlertWindow* alert);

/** The text of the button that saves a diagnostic report. */
inline const juce::String saveReportText = juce::String::fromUTF8("Save Report\xe2\x80\xa6");

/** Starts a job made with a result callback, runs the message loop until its one result has arrived, and
    returns that result; the test fails when none has arrived in time. */
template <typename JobType> juce::String runJobToEnd(int timeoutMs = 30000)
{
    std::optional<juce::String> result;
    JobType job([&](const juce::String& text) { result = text; });
    job.startThread();

    if (!runUntil([&] { return result.has_value(); }, timeoutMs))
        ADD_FAILURE() << "the job gave no result within " << timeoutMs << " ms";

    return result.value_or("<no result>");
}

/** The program's main component in a real window on screen. */
template <typename ContentType> struct ShownInWindow
{
    ShownInWindow() : window("Test", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        window.setContentNonOwned(&content, true);
        window.setVisible(true);
    }
    ~ShownInWindow() { window.clearContentComponent(); }

    juce::DocumentWindow window;
    ContentType content;
};
