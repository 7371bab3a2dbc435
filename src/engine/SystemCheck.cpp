#include "engine/SystemCheck.h"

#include "engine/base/Processor.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
constexpr int macOSType = 0x0100;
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

    // Intel, and not translated: Rosetta runs an Intel program on Apple Silicon.
    if (auto cpuType = readCpuType(); !(cpuType.has_value() && isAppleSilicon(*cpuType)) && !runsTranslated())
        return checkFireWire();

    return {SystemVerdict::Kind::notIntel,
            "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: " +
                describeProcessor() + "."};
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
