#include "engine/SystemCheck.h"

#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
constexpr int macOSType = 0x0100;
constexpr int32_t arm64CpuType = 0x0100000C;

bool readValue(const char* name, int32_t& value)
{
    value = 0;
    return getPlatform().readSystemValue(name, value);
}

bool isArm(int32_t cpuType)
{
    return (cpuType & arm64CpuType) == arm64CpuType;
}

/** An Intel Mac that the driver can be installed on: accepted, unless its macOS has no FireWire. */
SystemVerdict checkFireWire()
{
    auto version = getMacOSVersion();
    auto release = getKernelRelease();

    if (!lacksFireWire(version, release))
        return {};

    juce::StringArray detected;

    if (version.isKnown())
        detected.add("macOS " + version.toString());

    if (release.isNotEmpty())
        detected.add("Darwin " + release);

    return {
        SystemVerdict::Kind::noFireWire,
        "macOS 26 (Tahoe) and later no longer support FireWire, so the Avid 003 / 002 cannot be used on "
        "this Mac with any driver. macOS 15 (Sequoia) is the last macOS on which it works.\n\nDetected: " +
            detected.joinIntoString(", ") + "."};
}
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

SystemVerdict checkSystem()
{
    auto& system = getPlatform();
    auto type = system.getOperatingSystemType();
    auto version = type & 0xFF;

    // A macOS type with version code 0 is a macOS newer than JUCE knows (JUCE 7.0.5 reports macOS 14
    // and later so); type 0 is a system JUCE cannot tell.
    auto systemAccepted = type == 0 || ((type & macOSType) != 0 && (version >= 15 || version == 0));

    if (!systemAccepted)
        return {SystemVerdict::Kind::systemTooOld,
                "macOS Catalina or later is required.\n\nDetected: " + system.getOperatingSystemName() +
                    " (0x" + juce::String::toHexString(type) + ")."};

    int32_t cpuType = 0;

    if (!(readValue("hw.cputype", cpuType) && isArm(cpuType)))
    {
        int32_t translated = 0;

        if (!readValue("sysctl.proc_translated", translated) || translated != 1)
            return checkFireWire();
    }

    return {SystemVerdict::Kind::notIntel,
            "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: " +
                describeProcessor() + "."};
}

juce::String describeProcessor()
{
    int32_t cpuType = 0;
    auto cpuRead = readValue("hw.cputype", cpuType);

    if (!cpuRead)
        cpuType = 0;

    juce::String description = !cpuRead ? "unknown CPU" : isArm(cpuType) ? "Apple Silicon" : "Intel";
    description << " (hw.cputype=0x" << juce::String::toHexString((uint32_t)cpuType).paddedLeft('0', 8)
                << ")";

    int32_t translated = 0;

    if (readValue("sysctl.proc_translated", translated) && translated == 1)
        description << ", running under Rosetta";

    return description;
}

juce::String getSecuritySettingsAddress(const SystemVersion& version)
{
    // 13 and later: System Settings' Privacy & Security pane, whose identifier Apple's EndpointSecurity
    // header (ESClient.h, macOS 13 SDK) gives for its deep links; the "Security" anchor scrolls to the
    // section that holds the Allow button (reported by other projects, not documented by Apple).
    // An unknown version is taken to be a newer one.
    if (!version.isKnown() || version.isAtLeast(13))
        return "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Security";

    // 10.15 to 12: System Preferences' Security & Privacy pane, General tab.
    return "x-apple.systempreferences:com.apple.preference.security?General";
}

juce::String getSecuritySettingsName(const SystemVersion& version)
{
    if (!version.isKnown() || version.isAtLeast(13))
        return juce::String::fromUTF8("System Settings \xe2\x86\x92 Privacy & Security");

    return juce::String::fromUTF8("System Preferences \xe2\x86\x92 Security & Privacy");
}
