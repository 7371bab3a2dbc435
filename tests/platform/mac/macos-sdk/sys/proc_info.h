// sys/proc_info.h (macOS SDK, from xnu's bsd/sys/proc_info.h): the BSD information of a process that
// proc_pidinfo fills for PROC_PIDTBSDINFO. Its members up to the real user id, in xnu's order; the rest
// of Apple's structure is not used here and is left out.
#ifndef _SYS_PROC_INFO_H
#define _SYS_PROC_INFO_H

#include <stdint.h>
#include <sys/param.h>
#include <sys/types.h>

struct proc_bsdinfo
{
    uint32_t pbi_flags;
    uint32_t pbi_status;
    uint32_t pbi_xstatus;
    uint32_t pbi_pid;
    uint32_t pbi_ppid;
    uid_t pbi_uid;
    gid_t pbi_gid;
    uid_t pbi_ruid;
    gid_t pbi_rgid;
};

#define PROC_PIDTBSDINFO 3
#define PROC_PIDTBSDINFO_SIZE (sizeof(struct proc_bsdinfo))

// 4 × MAXPATHLEN (1024 on macOS).
#define PROC_PIDPATHINFO_MAXSIZE (4 * MAXPATHLEN)

#endif
