// libproc.h (macOS SDK, libsyscall's wrappers of proc_info(2)): the process information calls, which
// return the number of bytes they filled, or 0 or less on failure (errno set).
#ifndef _LIBPROC_H_
#define _LIBPROC_H_

#include <stdint.h>
#include <sys/proc_info.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C"
{
#endif

    int proc_pidinfo(int pid, int flavor, uint64_t arg, void* buffer, int buffersize);
    int proc_pidpath(int pid, void* buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif

#endif
