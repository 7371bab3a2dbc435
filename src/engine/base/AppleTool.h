#pragma once

#include "engine/text/Word.h"

/** The answers of Apple's tools that the program asks for, each under one name: the name the status's
    listener hears, a report keeps its entries under (tools/NAME.json), the status lists among the tools
    that did not answer (its JSON's "unanswered"), and the demo's --hang takes. */
enum class AppleTool
{
    loadedKexts, // kextstat (10.15) or kmutil showloaded (11 and later): whether macOS has loaded the kext
    firewire,    // system_profiler SPFireWireDataType -xml: the FireWire bus
    codesign,    // codesign --display --verbose: the kext's signature
    csrutil,     // csrutil status: System Integrity Protection
    pkgutil      // pkgutil --check-signature: the installer package's signature
};

inline constexpr Word<AppleTool> appleToolWords[] = {
    {AppleTool::loadedKexts, "loaded-kexts"}, {AppleTool::firewire, "firewire"},
    {AppleTool::codesign, "codesign"},        {AppleTool::csrutil, "csrutil"},
    {AppleTool::pkgutil, "pkgutil"},
};

/** "loaded-kexts", "firewire", "codesign", "csrutil" or "pkgutil". */
inline juce::String nameOf(AppleTool tool)
{
    return wordOf(appleToolWords, tool);
}
