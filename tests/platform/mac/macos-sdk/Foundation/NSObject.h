// Foundation/NSObject.h (macOS SDK): the NSCopying and NSCoding protocols, over the root class of
// objc/NSObject.h.
#pragma once

#import <Foundation/NSObjCRuntime.h>
#import <objc/NSObject.h>

@protocol NSCopying
@end

@protocol NSCoding
@end
