// The report benchmark: how long vantrel-demo's --report takes on the simulated Mac, with the driver not
// installed, installed and working, and with a tool that never answers (ended at the time limit, which
// --time-limit shortens to 5 s here: the program's own is 20 s), three
// rounds each; it prints each round and the slowest. It asserts nothing; it is not part of the tests.

#include "platform/PosixProcess.h"

#include <iostream>

int main()
{
    auto scratch = juce::File::getCurrentWorkingDirectory().getChildFile("report-bench");
    scratch.deleteRecursively();
    scratch.createDirectory();

    const struct
    {
        const char* name;
        juce::StringArray options;
    } cases[] = {
        {"not installed", {"--fresh"}},
        {"working", {"--fresh", "--installed", "--loaded", "yes"}},
        {"system_profiler hangs", {"--fresh", "--installed", "--hang", "firewire", "--time-limit", "5"}},
    };

    for (auto& each : cases)
    {
        double slowest = 0;

        for (int round = 1; round <= 3; ++round)
        {
            auto report = scratch.getChildFile("report.zip");
            juce::StringArray command{"/usr/bin/env", "-u", "DISPLAY",
                                      "XDG_CACHE_HOME=" + scratch.getChildFile("cache").getFullPathName(),
                                      VANTREL_DEMO_BINARY};
            command.addArray(each.options);
            command.addArray({"--report", report.getFullPathName()});

            auto start = juce::Time::getMillisecondCounterHiRes();
            auto ran = runTool(command);
            auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

            if (!ran.succeeded() || !report.existsAsFile())
            {
                std::cerr << each.name << ": the report was not saved: " << ran.describe() << "\n"
                          << ran.output << std::endl;
                return 1;
            }

            std::cout << each.name << ", round " << round << ": " << seconds << " s (" << report.getSize()
                      << " bytes)" << std::endl;
            slowest = std::max(slowest, seconds);
        }

        std::cout << each.name << ": slowest " << slowest << " s" << std::endl;
    }

    scratch.deleteRecursively();
    return 0;
}
