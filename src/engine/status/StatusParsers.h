#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** Whether a FireWire device's name is the 003 / 002's ("Digi 003", "003 Rack", "Digi 002", …). */
bool isInterfaceName(const juce::String& deviceName);

/** Readers of what macOS's tools and files say. Each takes the real format's shape and answers nothing
    (empty) for empty, garbled or unexpected text. */
namespace StatusParsers
{
/** What system_profiler says of the FireWire buses: whether there is one, and the devices on them. */
struct FireWire
{
    std::optional<bool> bus; // empty: unknown
    juce::StringArray devices;
    juce::String problem; // why it is unknown
};

struct BundleInfo
{
    juce::String identifier, shortVersion, version, executable;
};

/** The most that a kext's Info.plist may hold to be read (a few KiB in practice). */
constexpr juce::int64 maxBundleInfoSize = 1024 * 1024;

/** A bundle's Info.plist (XML property list): CFBundleIdentifier, CFBundleShortVersionString and
    CFBundleVersion. Empty when there is no dictionary with an identifier. */
std::optional<BundleInfo> parseBundleInfo(const juce::String& plist);

/** The rows of kextstat -l -b ID (10.15) or kmutil showloaded --list-only --bundle-identifier ID (11 and
    later): whether a row names bundleIdentifier. kmutil's notes ("No variant specified, falling back to
    release") and the shim's "Executing: …" line are passed over; any other line that is not a row makes
    the answer unknown. */
std::optional<bool> parseLoaded(const juce::String& listing, const juce::String& bundleIdentifier);

/** system_profiler SPFireWireDataType -xml: an array holding one dictionary whose _items are the buses,
    each with its devices in its own _items, each named by _name. */
std::optional<FireWire> parseFireWire(const juce::String& xml);
} // namespace StatusParsers
