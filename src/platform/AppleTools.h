#pragma once

#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>

/** The family of tools that loads, unloads and lists kexts: kextload and kextstat (up to macOS 10.15),
    or kmutil (from 11 on). */
enum class KextTool
{
    kextload,
    kmutil
};

/** The command that lists the loaded kexts with this bundle identifier, with the tools of that family:
    kextstat -l -b ID, or kmutil showloaded --list-only --bundle-identifier ID. */
juce::StringArray loadedKextCommand(const juce::String& bundleIdentifier, KextTool tool);

/** The command-line tools of the system that the program runs as the user: the package and disk-image
    tools, and the questions to Apple's tools, each answered as what the tool wrote and how it ended.

    Each has an inert default: nothing is started (a default ToolRun, notStarted), so that a fake answers
    only what its test asks; the native platforms answer every one. */
class AppleTools
{
public:
    virtual ~AppleTools() = default;

    /** Expands a flat installer package into destination, which must not exist yet. */
    virtual ToolRun expandPackage(const juce::File& /*package*/, const juce::File& /*destination*/)
    {
        return {};
    }

    /** Extracts a payload archive into the existing folder destination. */
    virtual ToolRun extractArchive(const juce::File& /*archive*/, const juce::File& /*destination*/)
    {
        return {};
    }

    /** Asks the system, without administrator rights, which loaded kernel extensions have this bundle
        identifier, with the kext tools of that family (kextstat beside kextload, kmutil's own query): a
        listing in the format of kextstat's rows (empty when none is loaded). */
    virtual ToolRun queryLoadedKext(const juce::String& /*bundleIdentifier*/, KextTool /*tool*/)
    {
        return {};
    }

    /** Asks the system for its FireWire buses and the devices on them, as system_profiler's property list
        (SPFireWireDataType, -xml). */
    virtual ToolRun queryFireWire() { return {}; }

    /** Asks the system, without administrator rights, how the bundle or file at path is signed: what
        codesign --display --verbose writes (its "TeamIdentifier=" line among others). */
    virtual ToolRun readCodeSignature(const juce::File& /*path*/) { return {}; }

    /** Asks the system, without administrator rights, who signed the installer package at path and whether
        that signature holds: what pkgutil --check-signature writes (PackageSignature reads it). */
    virtual ToolRun checkPackageSignature(const juce::File& /*package*/) { return {}; }

    /** Asks the system whether System Integrity Protection is on: what csrutil status writes ("System
        Integrity Protection status: enabled."). Only a diagnostic report reads it. */
    virtual ToolRun querySystemIntegrity() { return {}; }

    /** Attaches a disk image without showing it to the user (no Finder window), read-only, with its volume
        mounted at mountPoint, an existing empty folder. */
    virtual ToolRun attachDiskImage(const juce::File& /*image*/, const juce::File& /*mountPoint*/)
    {
        return {};
    }

    /** Detaches what attachDiskImage mounted at mountPoint. */
    virtual ToolRun detachDiskImage(const juce::File& /*mountPoint*/) { return {}; }

    /** Asks the system which disk images are attached now, whoever attached them, and where their volumes
        are mounted: what hdiutil info -plist answers (StatusParsers::parseAttachedImages reads it). A
        system without disk images cannot tell (notStarted). */
    virtual ToolRun listAttachedImages() { return {}; }
};
