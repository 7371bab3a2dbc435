#include "engine/base/SystemVersion.h"

#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
constexpr int macOSType = 0x0100;
} // namespace

juce::String SystemVersion::toString() const
{
    if (!isKnown())
        return "unknown";

    if (shownAs.isNotEmpty())
        return juce::String(major) + " (shown as " + shownAs + ")";

    return juce::String(major) + "." + juce::String(minor) + (patch > 0 ? "." + juce::String(patch) : "");
}

namespace
{
/** The major number of kern.osrelease ("20.6.0": 20); 0 when it is none. */
int darwinMajor(const juce::String& kernelRelease)
{
    auto darwin = kernelRelease.trim().upToFirstOccurrenceOf(".", false, false);
    return darwin.isNotEmpty() && darwin.length() <= 4 && darwin.containsOnly("0123456789")
               ? darwin.getIntValue()
               : 0;
}

/** A 10.x past 10.15 is macOS 11 or later as the compatibility setting shows it (Libsystem answers 10.16
    to a program built with an SDK before 11, or under SYSTEM_VERSION_COMPAT=1): the kernel tells which. */
SystemVersion withoutCompatibility(SystemVersion version, const juce::String& kernelRelease)
{
    if (version.major != 10 || version.minor < 16)
        return version;

    auto darwin = darwinMajor(kernelRelease);
    SystemVersion real;
    real.major = darwin >= 25 ? darwin + 1 : darwin >= 20 ? darwin - 9 : 11;
    real.shownAs = juce::String(version.major) + "." + juce::String(version.minor) +
                   (version.patch > 0 ? "." + juce::String(version.patch) : "");
    return real;
}
} // namespace

SystemVersion SystemVersion::fromSystem(const juce::String& systemName, int systemType,
                                        const juce::String& kernelRelease)
{
    SystemVersion version;

    if ((systemType & macOSType) == 0)
        return version;

    // JUCE names the system "Mac OSX " followed by SystemVersion.plist's ProductVersion.
    auto numbers = juce::StringArray::fromTokens(
        systemName.fromFirstOccurrenceOf("Mac OSX ", false, false).upToFirstOccurrenceOf(" ", false, false),
        ".", {});

    if (numbers.size() >= 2 && numbers[0].containsOnly("0123456789") && numbers[0].getIntValue() >= 10)
    {
        version.major = numbers[0].getIntValue();
        version.minor = numbers[1].getIntValue();
        version.patch = numbers[2].getIntValue();
        return withoutCompatibility(version, kernelRelease);
    }

    // From the type alone: 15 is 10.15, 16 to 18 are macOS 11 to 13.
    auto code = systemType & 0xFF;

    if (code >= 7 && code <= 15)
        version = {10, code, 0};
    else if (code >= 16)
        version = {code - 5, 0, 0};

    return version;
}

SystemVersion getMacOSVersion()
{
    auto& system = getPlatform();
    return SystemVersion::fromSystem(system.getOperatingSystemName(), system.getOperatingSystemType(),
                                     getKernelRelease());
}

juce::String getKernelRelease()
{
    juce::String release;

    if (!getPlatform().readSystemText("kern.osrelease", release))
        return {};

    return release.trim();
}

bool lacksFireWire(const SystemVersion& version, const juce::String& kernelRelease)
{
    // macOS jumped from 15 to 26: a 16 is 26 seen through the compatibility setting.
    if (version.major >= 26 || version.major == 16)
        return true;

    return darwinMajor(kernelRelease) >= 25;
}

bool macOSLacksFireWire()
{
    return lacksFireWire(getMacOSVersion(), getKernelRelease());
}
