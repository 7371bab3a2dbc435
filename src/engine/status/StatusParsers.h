#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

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

/** A disk image attached now: its file, and where its volumes are mounted. */
struct AttachedImage
{
    juce::String imagePath;        // "/Users/me/Library/Caches/Vantrel/003_Family_11.1.5.dmg"
    juce::StringArray mountPoints; // "/Volumes/Avid 003 Family 1"; none for an image attached -nomount
};

/** hdiutil info -plist (hdiutil(1), "info": the images attached now; "-plist": as a property list): a
    dictionary whose "images" array holds a dictionary for each image, with its file ("image-path") and its
    "system-entities", the disks and partitions it gave the system, each with its device ("dev-entry") and,
    for a mounted volume, its "mount-point". Only those keys are read; an image without a path, and a mount
    point that is not a path, are passed over. Empty when the answer is no such property list; an answer
    with no image attached gives an empty list. */
std::optional<std::vector<AttachedImage>> parseAttachedImages(const juce::String& plist);
} // namespace StatusParsers
