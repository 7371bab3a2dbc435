// A kext's Info.plist, as the status and the profile read it (a file in the image or on the system).

#include "engine/status/StatusParsers.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto info = StatusParsers::parseBundleInfo(fileText(data, size));
    require(!info.has_value() || info->identifier.isNotEmpty(), "a bundle without an identifier");
    return 0;
}
