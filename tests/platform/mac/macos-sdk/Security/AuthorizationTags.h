// Security/AuthorizationTags.h (macOS SDK; Apple's Security project,
// header_symlinks/macOS/Security/AuthorizationTags.h): the names of rights and environment items.
// Includes nothing, and Authorization.h does not include it.
#ifndef _SECURITY_AUTHORIZATIONTAGS_H_
#define _SECURITY_AUTHORIZATIONTAGS_H_

#define kAuthorizationEnvironmentUsername "username"
#define kAuthorizationEnvironmentPassword "password"
#define kAuthorizationEnvironmentShared "shared"
#define kAuthorizationRightExecute "system.privilege.admin"
#define kAuthorizationEnvironmentPrompt "prompt"
#define kAuthorizationEnvironmentIcon "icon"

#endif
