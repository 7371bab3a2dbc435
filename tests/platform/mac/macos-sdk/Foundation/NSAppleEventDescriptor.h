// Foundation/NSAppleEventDescriptor.h (macOS SDK): the result of running an AppleScript.
#pragma once

#import <Foundation/NSObject.h>

@interface NSAppleEventDescriptor : NSObject <NSCopying>
@end
