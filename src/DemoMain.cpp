// vantrel-demo: the real wizard on a simulated Mac, so that it can be clicked through on Linux. The disk
// image is a local stand-in, "mounting" it fills a sandbox volumes folder, the install script runs for
// real against a sandbox root, and the restart is only announced. Everything lives in the user's cache
// folder (~/.cache/vantrel-demo).

#include "Main.h"
#include "Simulation.h"

#include <iostream>

class DemoApplication : public VantrelApplication
{
public:
    DemoApplication()
    {
        platform.onRestart = [this]
        {
            std::cout
                << "vantrel-demo: here Vantrel would ask the system to restart; nothing was restarted.\n"
                << "vantrel-demo: the installed files are in "
                << platform.getInstallRoot().getChildFile("Library").getFullPathName() << std::endl;
        };
    }

    const juce::String getApplicationName() override { return "Vantrel (demo)"; }

    void initialise(const juce::String& commandLine) override
    {
        platform.reset();
        std::cout << "vantrel-demo: a simulated Mac (macOS 10.15.7, Intel) in " << sandbox.getFullPathName()
                  << std::endl;
        VantrelApplication::initialise(commandLine);
    }

private:
    const juce::File sandbox = getUserCacheFolder().getChildFile("sandbox");
    SimulatedPlatform platform{sandbox, juce::URL(juce::File(VANTREL_DEMO_IMAGE))};
    ScopedPlatform scope{platform};
};

START_JUCE_APPLICATION(DemoApplication)
