#include "platform/mac/MacSysctl.h"

#include <sys/types.h>

#include <sys/sysctl.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

bool readSysctlBootTime(int64_t& seconds)
{
    struct timeval started
    {
    };
    size_t size = sizeof(started);

    if (sysctlbyname("kern.boottime", &started, &size, nullptr, 0) != 0 || size != sizeof(started))
        return false;

    seconds = (int64_t)started.tv_sec;
    return true;
}

bool readSysctlInt32(const char* name, int32_t& value)
{
    int32_t buffer = 0;
    size_t size = sizeof(buffer);

    if (sysctlbyname(name, &buffer, &size, nullptr, 0) != 0)
        return false;

    value = buffer;
    return true;
}

bool readSysctlText(const char* name, std::string& value)
{
    // The values read so are short ("25.2.0"); one that does not fit fails with ENOMEM and is not read.
    char buffer[256] = {};
    size_t size = sizeof(buffer) - 1;

    if (sysctlbyname(name, buffer, &size, nullptr, 0) != 0 || size == 0 || size >= sizeof(buffer))
        return false;

    buffer[size] = 0;
    value = buffer; // up to its terminating zero, which the size counts
    return true;
}
