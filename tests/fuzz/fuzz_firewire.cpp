// system_profiler SPFireWireDataType -xml: the FireWire buses and the devices on them.

#include "engine/status/StatusParsers.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (auto found = StatusParsers::parseFireWire(toolText(data, size)))
    {
        require(found->bus.has_value(), "a report read with no word on the bus");
        require(*found->bus || found->devices.isEmpty(), "devices without a bus");

        for (auto& device : found->devices)
            isInterfaceName(device);
    }

    return 0;
}
