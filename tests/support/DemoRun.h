#pragma once

// The real program, vantrel-demo's command line, run as a process on a simulated Mac of its own.

#include "platform/PosixProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

struct Ran
{
    int status = -1;
    juce::String output; // standard output and error
};

/** A run with its standard output and error apart (JSON on standard output is the program's alone). */
struct RanApart
{
    int status = -1;
    juce::String out, err;
    bool ended = false; // by itself, within the minute it was given

    /** What a run with standard output and error apart left: ended by itself (not at its time limit), or
        not, and then no status. */
    static RanApart from(const ToolRun& run)
    {
        RanApart ran;
        ran.ended = !run.timedOut && run.outcome == ToolRun::Outcome::exited;
        ran.status = ran.ended ? run.status : -1;
        ran.out = run.output;
        ran.err = run.errorOutput;
        return ran;
    }
};

/** The demo with its own cache folder (its sandbox), no display, the arguments given. */
class Demo
{
public:
    Demo() { EXPECT_TRUE(makeFixture(fixture.get())); }

    Ran run(const juce::StringArray& args)
    {
        auto command = commandFor(args);
        juce::MemoryOutputStream output;
        ToolRun process;
        {
            // Under a time limit the demo runs in a process group of its own: one that has not ended (and
            // closed its output) within two minutes is ended whole, and the test fails.
            ScopedToolTimeLimit limit(120000);
            runProcessInto(
                command, [&](const char* data, size_t size) { output.write(data, size); }, process);
        }
        Ran ran;
        ran.output =
            juce::String::fromUTF8(static_cast<const char*>(output.getData()), (int)output.getDataSize());

        if (process.outcome == ToolRun::Outcome::exited)
            ran.status = process.status;
        else
            ADD_FAILURE() << "the demo did not end by itself (" << process.describe()
                          << "): " << args.joinIntoString(" ") << "\n"
                          << ran.output;

        return ran;
    }

    /** run, with standard output and error apart; a run that has not ended within a minute is ended (its
        whole process group) and says so: the wait fails when it runs out. */
    RanApart runApart(const juce::StringArray& args)
    {
        ScopedToolTimeLimit limit(60000);
        return RanApart::from(runToolSeparately(commandFor(args)));
    }

    /** The command line that runs the demo with args, as run does. */
    juce::StringArray commandFor(const juce::StringArray& args) const
    {
        auto command = wrapper;
        command.addArray(
            {"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.get().getFullPathName()});
        command.addArray(environment);
        command.add(VANTREL_DEMO_BINARY);
        command.addArray(args);
        return command;
    }

    /** Further variables of the demo's environment: "HOME=/tmp/…". */
    juce::StringArray environment;

    /** A command the demo is started through, the demo's own command line after it: "/bin/sh", "-c",
        "ulimit -v 4194304 && exec \"$0\" \"$@\"" (empty: none). */
    juce::StringArray wrapper;

    juce::String image() const { return (fixture / "003_Family_11.1.5.dmg").getFullPathName(); }

    /** The simulated Mac's root, where the administrator scripts install. */
    juce::File root() const { return cache.get().getChildFile("vantrel-demo/sandbox/root"); }

    /** The simulated Mac's folders: the whole sandbox, the program's support folder, its cache. */
    juce::File sandbox() const { return cache.get().getChildFile("vantrel-demo/sandbox"); }
    juce::File support() const { return sandbox().getChildFile("Support/Vantrel"); }

    /** The folder the demo's cache lives in (XDG_CACHE_HOME). */
    juce::File cacheHome() const { return cache.get(); }

    /** The fixture's folder, where a test makes images of its own. */
    juce::File fixtures() const { return fixture.get(); }

private:
    SandboxFolder cache, fixture;
};
