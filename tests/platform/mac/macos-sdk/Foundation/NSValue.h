// Foundation/NSValue.h (macOS SDK): NSNumber, the part the program uses.
#pragma once

#import <Foundation/NSObject.h>

NS_ASSUME_NONNULL_BEGIN

@interface NSValue : NSObject <NSCopying>
@end

@interface NSNumber : NSValue
@property(readonly) NSInteger integerValue;
@end

NS_ASSUME_NONNULL_END
