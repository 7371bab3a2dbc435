// kextstat -l -b ID and kmutil showloaded --list-only --bundle-identifier ID: whether the driver is loaded.

#include "engine/status/StatusParsers.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto listing = toolText(data, size);
    auto loaded = StatusParsers::parseLoaded(listing, "com.avid.driver.Avid00Family");

    // The driver is never said to be loaded by a listing that does not name it.
    require(!loaded.value_or(false) || listing.contains("com.avid.driver.Avid00Family"),
            "loaded without its name");
    return 0;
}
