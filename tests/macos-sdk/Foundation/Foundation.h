// The few Foundation classes the program uses, as documented by Apple.
#pragma once

#if __OBJC_BOOL_IS_BOOL
typedef bool BOOL;
#else
// With signed char, a wider value is cut to its low 8 bits: 256 stored in a BOOL becomes 0, so
// compare before storing.
typedef signed char BOOL;
#endif

#ifndef nil
#define nil ((id)0)
#endif

#pragma clang assume_nonnull begin

// Clang warns about a class declared without a superclass unless this attribute marks it as a
// root.
__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
- (instancetype)init;
@end

@interface NSString : NSObject
@end

@interface NSDictionary<KeyType, ObjectType> : NSObject
@end

@interface NSAppleEventDescriptor : NSObject
@end

@interface NSAppleScript : NSObject
- (nullable instancetype)initWithSource:(NSString*)source;
- (NSAppleEventDescriptor*)executeAndReturnError:(NSDictionary<NSString*, id>* _Nullable* _Nullable)errorInfo;
@end

#pragma clang assume_nonnull end
