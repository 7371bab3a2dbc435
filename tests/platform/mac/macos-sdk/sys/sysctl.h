// sys/sysctl.h (macOS SDK): sysctlbyname. Apple's header reaches size_t through its own includes
// (sys/cdefs.h, sys/time.h); on macOS newp is void*, unlike FreeBSD's const void*.
#ifndef _SYS_SYSCTL_H_
#define _SYS_SYSCTL_H_

#include <sys/cdefs.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C"
{
#endif

    int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

#ifdef __cplusplus
}
#endif

#endif
