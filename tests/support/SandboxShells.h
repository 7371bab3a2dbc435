#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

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
