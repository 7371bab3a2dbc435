// Foundation/Foundation.h (macOS SDK): the framework's umbrella header (the parts present here).
#include <CoreFoundation/CoreFoundation.h>

#import <Foundation/NSObjCRuntime.h>

#import <Foundation/NSDictionary.h>
#import <Foundation/NSObject.h>
#import <Foundation/NSString.h>
#import <Foundation/NSValue.h>

#if TARGET_OS_OSX || TARGET_OS_MACCATALYST
#import <Foundation/NSAppleScript.h>
#endif

#if TARGET_OS_OSX
#import <Foundation/NSAppleEventDescriptor.h>
#endif
