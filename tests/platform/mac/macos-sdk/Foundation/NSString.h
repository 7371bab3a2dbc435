// Foundation/NSString.h (macOS SDK): the part of NSString the program uses.
#pragma once

#import <Foundation/NSObject.h>

NS_ASSUME_NONNULL_BEGIN

@interface NSString : NSObject <NSCopying>
@property(nullable, readonly) const char* UTF8String;
@end

NS_ASSUME_NONNULL_END
