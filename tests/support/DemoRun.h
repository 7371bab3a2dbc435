#pragma once

// The real program, vantrel-demo's command line, run as a process on a simulated Mac of its own.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

struct Ran
{
    int status = -1;
    juce::String output; // standard output and error
};

/** The demo with its own cache folder (its sandbox), no display, the arguments given. */
class Demo
{
public:
    Demo() { EXPECT_TRUE(makeFixture(fixture.get())); }

    Ran run(const juce::StringArray& args)
    {
        auto command = wrapper;
        command.addArray(
            {"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.get().getFullPathName()});
        command.addArray(environment);
        command.add(VANTREL_DEMO_BINARY);
        command.addArray(args);
        juce::ChildProcess process;
        Ran ran;

        if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return ran;

        ran.output = process.readAllProcessOutput();
        process.waitForProcessToFinish(120000);
        ran.status = (int)process.getExitCode();
        return ran;
    }

    /** Further variables of the demo's environment: "HOME=/tmp/…". */
    juce::StringArray environment;

    /** A command the demo is started through, the demo's own command line after it: "/usr/bin/timeout",
        "-s", "KILL", "60" (empty: none). */
    juce::StringArray wrapper;

    juce::String image() const { return (fixture / "003_Family_11.1.5.dmg").getFullPathName(); }

    /** The simulated Mac's root, where the administrator scripts install. */
    juce::File root() const { return cache.get().getChildFile("vantrel-demo/sandbox/root"); }

private:
    SandboxFolder cache, fixture;
};
