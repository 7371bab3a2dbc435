/*
 * Reads a 32-bit integer by sysctl name; value changes only when the read succeeds.
 */
#include "MacSysctl.h"

#include <sys/types.h>

#include <sys/sysctl.h>

bool readSysctlInt32(const char* name, int32_t& value)
{
    int32_t buffer = 0;
    size_t size = sizeof(buffer);

    if (sysctlbyname(name, &buffer, &size, nullptr, 0) != 0)
        return false;

    value = buffer;
    return true;
}
