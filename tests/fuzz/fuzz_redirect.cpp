// A redirect's Location header, resolved against the address that answered with it.

#include "engine/image/Download.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto location = toolText(data, size);
    auto address =
        Download::resolveLocation(juce::URL("https://cdn.avid.com/AudioDrivers/Mac/image.dmg?x=1"), location);
    address.toString(true);
    address.getScheme();
    return 0;
}
