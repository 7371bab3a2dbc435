// Foundation/NSObject.h (macOS SDK): the NSCopying protocol, over the root class of objc/NSObject.h.
#pragma once

#import <Foundation/NSObjCRuntime.h>
#import <objc/NSObject.h>

@protocol NSCopying
@end
