// The system's own words for its version (JUCE's operating-system name and type) and its kernel release
// (kern.osrelease): the version and whether that macOS has FireWire.

#include "engine/SystemCheck.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    // The type, then the name and the release, split at the first NUL (of the bytes: the text that is read
    // has no NUL left, each one became U+FFFD).
    auto type = 0x100 | data[0];
    auto* bytes = data + 1;
    auto* end = data + size;
    auto* nul = std::find(bytes, end, (uint8_t)0);
    auto name = fileText(bytes, (size_t)(nul - bytes));
    auto release = nul < end ? fileText(nul + 1, (size_t)(end - nul - 1)) : juce::String();
    auto version = SystemVersion::fromSystem(name, type, release);
    version.toString();
    lacksFireWire(version, release);

    // 10.16 (or any 10.x past 10.15) is what 11 and later show under the compatibility setting.
    require(!(version.major == 10 && version.minor >= 16), "a 10.x past 10.15 taken for a 10.x");
    require(version.shownAs.isEmpty() || version.isAtLeast(11), "a compatibility version below 11");
    return 0;
}
