// Security/Authorization.h (macOS SDK; Apple's Security project,
// OSX/libsecurity_authorization/lib/Authorization.h): Authorization Services, the declarations the
// program uses, with the includes of Apple's header (and no others: in particular not
// AuthorizationTags.h).
#ifndef _SECURITY_AUTHORIZATION_H_
#define _SECURITY_AUTHORIZATION_H_

#include <Availability.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFAvailability.h>
#include <CoreFoundation/CFBase.h>
#include <MacTypes.h>
#include <TargetConditionals.h>

#include <stdio.h>

#if defined(__cplusplus)
extern "C"
{
#endif

    // Up to the matching end, a pointer without an annotation counts as non-null for clang, so
    // those that may be null say so.
    CF_ASSUME_NONNULL_BEGIN

#define kAuthorizationEmptyEnvironment NULL

    CF_ENUM(OSStatus){
        // With one argument CF_ENUM selects its anonymous form, enum : OSStatus. The constants
        // therefore have no type name of their own and compare directly with the OSStatus that the
        // functions return.
        errAuthorizationSuccess = 0,
        errAuthorizationInvalidSet = -60001,
        errAuthorizationInvalidRef = -60002,
        errAuthorizationInvalidTag = -60003,
        errAuthorizationInvalidPointer = -60004,
        errAuthorizationDenied = -60005,
        errAuthorizationCanceled = -60006,
        errAuthorizationInteractionNotAllowed = -60007,
        errAuthorizationInternal = -60008,
        errAuthorizationExternalizeNotAllowed = -60009,
        errAuthorizationInternalizeNotAllowed = -60010,
        errAuthorizationInvalidFlags = -60011,
        errAuthorizationToolExecuteFailure = -60031,
        errAuthorizationToolEnvironmentError = -60032,
        errAuthorizationBadAddress = -60033,
    };

    // Expands to a typedef of UInt32 followed by an anonymous enumeration of that type. Flags thus
    // combine without a cast in C++: interaction allowed, extend rights and pre-authorize give 1 |
    // 2 | 16 = 19.
    typedef CF_OPTIONS(UInt32, AuthorizationFlags) {
        kAuthorizationFlagDefaults = 0,
        kAuthorizationFlagInteractionAllowed = (1 << 0),
        kAuthorizationFlagExtendRights = (1 << 1),
        kAuthorizationFlagPartialRights = (1 << 2),
        kAuthorizationFlagDestroyRights = (1 << 3),
        kAuthorizationFlagPreAuthorize = (1 << 4),
    };

    // The structure is never defined here, so callers can only hold the pointer and pass it on.
    typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
    typedef const char* AuthorizationString;

    typedef struct
    {
        AuthorizationString name;
        // The value is untyped, so its length travels beside it.
        size_t valueLength;
        void* _Nullable value;
        UInt32 flags;
    } AuthorizationItem;

    typedef struct
    {
        // Must match the array behind items, which carries no length; items may be null in an
        // empty set.
        UInt32 count;
        AuthorizationItem* _Nullable items;
    } AuthorizationItemSet;

    // Both names mean the same type, so the compiler does not notice rights and environment passed
    // in the wrong order.
    typedef AuthorizationItemSet AuthorizationRights;
    typedef AuthorizationItemSet AuthorizationEnvironment;

    OSStatus AuthorizationCreate(const AuthorizationRights* _Nullable rights,
                                 const AuthorizationEnvironment* _Nullable environment,
                                 AuthorizationFlags flags,
                                 AuthorizationRef _Nullable* _Nullable authorization);

    // Takes the reference by value: the caller's variable keeps the old pointer and must not be
    // used again.
    OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

    // Unlike in AuthorizationCreate, the rights may not be null here.
    OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                     const AuthorizationEnvironment* _Nullable environment,
                                     AuthorizationFlags flags,
                                     AuthorizationRights* _Nullable* _Nullable authorizedRights);

    // No count is passed, so a null pointer must end the arguments. The deprecation mark expands
    // to nothing with these headers and gives no warning.
    OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                                AuthorizationFlags options,
                                                char* _Nonnull const* _Nonnull arguments,
                                                FILE* _Nullable* _Nullable communicationsPipe)
        __OSX_AVAILABLE_BUT_DEPRECATED(__MAC_10_1, __MAC_10_7, __IPHONE_NA, __IPHONE_NA);

    CF_ASSUME_NONNULL_END

#if defined(__cplusplus)
}
#endif

#endif
