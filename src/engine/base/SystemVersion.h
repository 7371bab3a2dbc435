#pragma once

#include <juce_core/juce_core.h>

/** A macOS version as the system numbers it ("13.6.1": 13, 6, 1). All zero when it cannot be told. */
struct SystemVersion
{
    SystemVersion() = default;
    SystemVersion(int majorNumber, int minorNumber, int patchNumber = 0)
        : major(majorNumber), minor(minorNumber), patch(patchNumber)
    {
    }

    int major = 0, minor = 0, patch = 0;

    /** The version the system named when its kernel tells another: "10.16", what macOS 11 and later show
        a program under the compatibility setting (SYSTEM_VERSION_COMPAT=1, or an app built with an SDK
        older than 11). major is then the kernel's and minor not known (0). Empty otherwise. */
    juce::String shownAs;

    bool isKnown() const { return major > 0; }

    /** True when this version is major.minor or later. */
    bool isAtLeast(int otherMajor, int otherMinor = 0) const
    {
        return major > otherMajor || (major == otherMajor && minor >= otherMinor);
    }

    /** "10.15.7", "13 (shown as 10.16)", or "unknown". */
    juce::String toString() const;

    /** Reads the version from JUCE's system name ("Mac OSX 13.6") and, when the name does not tell,
        from its system type (whose low byte is 15 for 10.15, 16 for 11 and so on, 0 for a macOS newer
        than JUCE knows). A 10.16 (or any 10.x past 10.15) is macOS 11 or later seen through the
        compatibility setting: its major version is then the kernel's (kernelRelease, kern.osrelease:
        Darwin 20 to 24 are macOS 11 to 15, 25 is 26), and 11 when the kernel does not tell. Unknown for
        anything that is not macOS. */
    static SystemVersion fromSystem(const juce::String& systemName, int systemType,
                                    const juce::String& kernelRelease = {});
};

/** The macOS versions this build installs the driver on: from the first that checkSystem accepts to the
    last that has FireWire (lacksFireWire). */
namespace SupportedMacOS
{
constexpr const char* first = "10.15";
constexpr const char* last = "15";
} // namespace SupportedMacOS

/** The running system's macOS version, as the platform reports it (its name and type, and its kernel's
    release for a version seen through the compatibility setting). */
SystemVersion getMacOSVersion();

/** The kernel's release (kern.osrelease, "25.2.0"), read afresh; empty when it cannot be read. Unlike the
    product version, no compatibility setting changes it: Darwin 19 is macOS 10.15, 24 is macOS 15 and 25
    is macOS 26. */
juce::String getKernelRelease();

/** Whether that macOS is 26 or later, where FireWire no longer works: its product version is 26 or later,
    or exactly 16 (what macOS 26 shows an app under its compatibility setting, SYSTEM_VERSION_COMPAT=1), or
    its kernel (kernelRelease) is Darwin 25 or later. Either one is enough; neither known is not. */
bool lacksFireWire(const SystemVersion& version, const juce::String& kernelRelease);

/** The same for the running system. */
bool macOSLacksFireWire();
