// The system's own words for its version (JUCE's operating-system name and type) and its kernel release
// (kern.osrelease): the version and whether that macOS has FireWire.

#include "engine/SystemCheck.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    // The type, then the name and the release, split at the first NUL.
    auto type = 0x100 | data[0];
    auto text = fileText(data + 1, size - 1);
    auto name = text.upToFirstOccurrenceOf(juce::String::charToString(0), false, false);
    auto release = text.fromFirstOccurrenceOf(juce::String::charToString(0), false, false);
    auto version = SystemVersion::fromSystem(name, type);
    version.toString();
    lacksFireWire(version, release);
    return 0;
}
