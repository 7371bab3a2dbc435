// Foundation/NSDictionary.h (macOS SDK): the part of NSDictionary the program uses.
#pragma once

#import <Foundation/NSObject.h>

NS_ASSUME_NONNULL_BEGIN

@interface NSDictionary<KeyType, ObjectType> : NSObject <NSCopying>
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

NS_ASSUME_NONNULL_END
