#pragma once

#include "platform/AppleTools.h"
#include "platform/Desktop.h"
#include "platform/Network.h"
#include "platform/Places.h"
#include "platform/PrivilegedRun.h"
#include "platform/SimulationHooks.h"
#include "platform/SystemFacts.h"
#include "platform/ToolInput.h"
#include "platform/ToolRun.h"
#include "platform/WebRequest.h"

#include <juce_core/juce_core.h>

/** Everything the program asks of the operating system, in narrow seams: what the system is
    (SystemFacts), where its folders and the program's files are (Places), its tools (AppleTools), the run
    as administrator (PrivilegedRun), the user's session (Desktop), the network (Network), and what only a
    simulated or test system changes (SimulationHooks).

    Every question has an inert default, so that a fake fills in only what its test asks: a new question
    is written in its seam, in the Mac and Linux platforms, and in the one fake that needs it. The product
    uses the native implementation of the system it was built for; tests and the demo put their own in its
    place with ScopedPlatform. Nothing outside the platform files knows which system it runs on. */
class Platform : public SystemFacts,
                 public Places,
                 public AppleTools,
                 public PrivilegedRun,
                 public Desktop,
                 public Network,
                 public SimulationHooks
{
};

/** What the native platforms share: the system's own identification, the user at its screen, the root
    and volumes folders and the privileged runner (PrivilegedRunner.h). */
class SystemPlatform : public Platform
{
public:
    int getOperatingSystemType() override;
    juce::String getOperatingSystemName() override;
    juce::File getSystemRoot() override;
    juce::File getVolumesFolder() override;
    ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                               const std::function<void()>& started, const LineCallback& onLine,
                               const ToolInput& input) override;
    int getConsoleUserId() override;
};

/** The platform in use: the one installed by the innermost ScopedPlatform, else the native one. */
Platform& getPlatform();

/** The real services of the system the program was built for. */
Platform& getNativePlatform();

/** Puts another platform in place for as long as this object lives. Create and destroy it on the message
    thread while no background job runs. */
class ScopedPlatform
{
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();

    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous;
};

/** A per-user folder named after the running executable, below the folder that the environment variable
    variable names when it holds an absolute path, else below fallback (relative to the home folder):
    for example $XDG_CACHE_HOME, else ~/.cache. Not created here. */
juce::File getUserFolder(const char* variable, const char* fallback);

/** The per-user cache folder named after the running executable, created when missing:
    $XDG_CACHE_HOME (else ~/.cache) followed by the executable's name. */
juce::File getUserCacheFolder();
