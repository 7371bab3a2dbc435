// The part of NSApplication the program uses, as documented by Apple.
#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

@interface NSApplication : NSObject
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
- (void)disableRelaunchOnLogin;
- (void)enableRelaunchOnLogin;
@end

#pragma clang assume_nonnull end
