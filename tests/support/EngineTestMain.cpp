// The engine's tests: no window and no X server, so JUCE's core alone.

#include "support/SandboxShells.h"

#include <gtest/gtest.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SandboxShellsPresent);
    return RUN_ALL_TESTS();
}
