// Foundation/NSAppleScript.h (macOS SDK): NSAppleScript and the keys of its error information. Like
// Apple's header, it imports only NSObject.h and names the other classes forward.
#pragma once

#import <Foundation/NSObject.h>

@class NSAppleEventDescriptor, NSDictionary<KeyType, ObjectType>, NSString;

NS_ASSUME_NONNULL_BEGIN

FOUNDATION_EXPORT NSString* const NSAppleScriptErrorMessage;
FOUNDATION_EXPORT NSString* const NSAppleScriptErrorNumber;
FOUNDATION_EXPORT NSString* const NSAppleScriptErrorAppName;
FOUNDATION_EXPORT NSString* const NSAppleScriptErrorBriefMessage;

@interface NSAppleScript : NSObject <NSCopying>
- (nullable instancetype)initWithSource:(NSString*)source;
// Returns nil on failure (documented, though not annotated so) and fills errorInfo.
- (NSAppleEventDescriptor*)executeAndReturnError:(NSDictionary<NSString*, id>* _Nullable* _Nullable)errorInfo;
@end

NS_ASSUME_NONNULL_END
