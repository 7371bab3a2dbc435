// Authorization Services (Security framework), as documented by Apple: only what the program uses.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
// Callers and the definitions they link to must both use unmangled C names, or C++ code would not
// link.
extern "C"
{
#endif

    typedef int32_t OSStatus;
    typedef uint32_t UInt32;

    // The struct is never defined here, so a reference can be passed on and compared but not
    // dereferenced.
    typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
    typedef const char* AuthorizationString;
    typedef UInt32 AuthorizationFlags;

    // Each flag is one bit, so flags combine with a bitwise or: 1 | 2 | 16 gives 19, which allows
    // interaction, extends rights and preauthorizes.
    enum : UInt32
    {
        kAuthorizationFlagDefaults = 0,
        kAuthorizationFlagInteractionAllowed = (1u << 0),
        kAuthorizationFlagExtendRights = (1u << 1),
        kAuthorizationFlagPartialRights = (1u << 2),
        kAuthorizationFlagDestroyRights = (1u << 3),
        kAuthorizationFlagPreAuthorize = (1u << 4)
    };

    enum
    {
        errAuthorizationSuccess = 0,
        errAuthorizationInvalidSet = -60001,
        errAuthorizationInvalidRef = -60002,
        errAuthorizationInvalidTag = -60003,
        errAuthorizationInvalidPointer = -60004,
        errAuthorizationDenied = -60005,
        errAuthorizationCanceled = -60006,
        errAuthorizationInteractionNotAllowed = -60007,
        errAuthorizationInternal = -60008,
        errAuthorizationInvalidFlags = -60011,
        errAuthorizationToolExecuteFailure = -60031,
        errAuthorizationToolEnvironmentError = -60032
    };

    typedef struct
    {
        AuthorizationString name;
        // Counts the bytes behind value without a terminator, since value is untyped. A path with
        // a two-byte UTF-8 letter therefore has one more byte than it has characters.
        size_t valueLength;
        void* value;
        UInt32 flags;
    } AuthorizationItem;

    typedef struct
    {
        UInt32 count;
        AuthorizationItem* items;
    } AuthorizationItemSet;

    // Rights and environment are the same type, so the compiler does not notice when the two are
    // swapped in a call.
    typedef AuthorizationItemSet AuthorizationRights;
    typedef AuthorizationItemSet AuthorizationEnvironment;

#define kAuthorizationRightExecute "system.privilege.admin"
#define kAuthorizationEmptyEnvironment NULL

    OSStatus AuthorizationCreate(const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRef* authorization);

    OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                     const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                     AuthorizationRights** authorizedRights);

    // The arguments end with a null pointer and leave out the tool's own path. Success means that
    // the tool was started; its exit status is not part of the answer.
    OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                                AuthorizationFlags options, char* const* arguments,
                                                FILE** communicationsPipe);

    OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

#ifdef __cplusplus
}
#endif
