#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** The administrator scripts' tests run once more under each shell and awk that macOS ships, and under
    dash (VANTREL_SANDBOX_SHELL and VANTREL_SANDBOX_AWK, which the sandbox runs the scripts with): where
    the one named is absent (a checkout without ../shared/macos-tools), every test skips and says why. */
class SandboxShellsPresent : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (auto* name : {"VANTREL_SANDBOX_SHELL", "VANTREL_SANDBOX_AWK"})
        {
            auto value = juce::SystemStats::getEnvironmentVariable(name, {});

            if (value.isNotEmpty() && !juce::File(value).existsAsFile())
                GTEST_SKIP() << name << " names " << value
                             << ", which is not there (Apple's bash and awk built for Linux live in "
                                "../shared/macos-tools, which this checkout does not have)";
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SandboxShellsPresent);

    // JUCE opens the X libraries at run time and closes them at shutdown; kept loaded, whatever they hold
    // for the life of the process can be named (and set aside) by the leak checker of sanitizer builds.
    for (auto* library : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                          "libXrandr.so.2", "libXrender.so.1"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);

    // Makes JUCE install its X error handler, as it does for an application; without it a bare X server
    // ends the process on the first window.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
