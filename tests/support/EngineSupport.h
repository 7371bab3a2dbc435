#pragma once

// What the tests share that needs no window: the fake system, gates, the command line run in the test's
// own process, and the stand-in installer.

#include "support/FakePlatform.h"

#include <future>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>

/** The process's file-creation mask, set for as long as this object lives. */
struct ScopedUmask
{
    explicit ScopedUmask(mode_t mask) : previous(umask(mask)) {}
    ~ScopedUmask() { umask(previous); }
    mode_t previous;
};

/** A gate that a step on another thread waits at until the test opens it: the test holds a state for as
    long as it needs to see it, whatever the machine's speed. Opening it twice is harmless. */
class Gate
{
public:
    void open()
    {
        std::call_once(once, [this] { promise.set_value(); });
    }

    /** Waits until the test opens the gate, at most two minutes: a gate left shut fails the test. */
    void wait() const
    {
        if (opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            ADD_FAILURE() << "a gate stayed shut for two minutes";
    }

private:
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    std::once_flag once;
};

/** Opens a gate when it goes. Made after what waits at the gate (a page whose job waits there), it lets
    the job go on before its owner waits for it to end, however the test ends. */
struct OpenedAtExit
{
    Gate& gate;
    ~OpenedAtExit() { gate.open(); }
};

/** What an install script writes when it got as far as the load request (command, as the script says
    it), which ended with status after writing text, and then to its end. */
juce::String loadReport(int status, const juce::String& text = {},
                        const juce::String& command = "kextload /Library/Extensions/Avid00Family.kext");

/** What the command line printed and how it ended. */
struct CommandLineRun
{
    int status = -1;
    juce::String out, err;
};

/** Runs the command line with args; answers, when given, are what the user types at each question (no
    answers: there is no terminal to ask on). */
CommandLineRun runCommandLine(const juce::StringArray& args,
                              std::optional<juce::StringArray> answers = std::nullopt);

/** What kextload writes on 10.15 when macOS refuses the driver until the user allows it. */
extern const juce::String policyRefusal;

/** Hands output to onLine a line at a time, as a runner does while the tool runs. */
void feedLines(const juce::String& output, const LineCallback& onLine);

/** Builds the stand-in installer package and disk image into folder (scripts/make-fixture.sh);
    options are the script's own. True when the script succeeded. */
bool makeFixture(const juce::File& folder, const juce::StringArray& options = {});

/** The files of the fixture's driver tree that are missing below library (an installed "/Library"). */
juce::StringArray missingDriverFiles(const juce::File& library);
