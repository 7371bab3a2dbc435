#pragma once

#include <cstdint>
#include <string>

/** Reads a 32-bit integer kernel value by name with sysctlbyname into a zeroed 4-byte buffer.
    Returns false, leaving value alone, when the call does not return 0. */
bool readSysctlInt32(const char* name, int32_t& value);

/** Reads when the system started (kern.boottime, a struct timeval), in seconds since 1970. Returns false,
    leaving seconds alone, when the call does not return 0 or fills another size. */
bool readSysctlBootTime(int64_t& seconds);

/** Reads a text kernel value by name with sysctlbyname ("kern.osrelease": "25.2.0") into a zeroed buffer
    of 256 bytes. Returns false, leaving value alone, when the call does not return 0 or fills nothing. */
bool readSysctlText(const char* name, std::string& value);
