#pragma once

#include "engine/base/SystemVersion.h"
#include "platform/Platform.h"

#include <juce_core/juce_core.h>
#include <vector>

/** One of the five things the driver installs. Its place in the package's payload mirrors its place in
    the system: the payload's "Library/Extensions/Avid00Family.kext" goes to
    "/Library/Extensions/Avid00Family.kext". */
struct DriverItem
{
    /** Relative to the payload's top and to the system's root: "Library/Extensions/Avid00Family.kext". */
    juce::String path;

    /** True for a folder (a bundle), false for a single file. */
    bool isFolder = true;

    /** "Avid00Family.kext". */
    juce::String getName() const { return path.fromLastOccurrenceOf("/", false, false); }

    /** "/Library/Extensions/Avid00Family.kext". */
    juce::String getInstalledPath() const { return "/" + path; }

    /** "/Library/Extensions". */
    juce::String getDestinationFolder() const { return "/" + path.upToLastOccurrenceOf("/", false, false); }
};

/** The driver's files: what is installed where, and the tool that macOS is asked with about its kext. */
namespace DriverFiles
{
/** The five items, in the order they are installed. */
const std::vector<DriverItem>& getItems();

/** The kernel extension among them. */
const DriverItem& getKext();

/** The helper's LaunchAgent among them. */
const DriverItem& getAgent();

using KextTool = ::KextTool;

/** The kext tool for that version: kextload up to 10.15, kmutil from 11 on (where kextload only hands
    over to kmutil). The one choice: the status asks the tool it names, and the administrator scripts are
    given it (kext_tool=…), which then choose its commands themselves and say each one they run. */
KextTool getKextToolFor(const SystemVersion& version);

/** The first symbolic link among the items below payload, the folders on their way and everything
    inside them, as a path relative to payload; empty when there is none. */
juce::String findLink(const juce::File& payload);
} // namespace DriverFiles
