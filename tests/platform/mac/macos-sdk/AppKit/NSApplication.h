// AppKit/NSApplication.h (macOS SDK): the shared application, and relaunch at login
// (category NSApplication (NSRestorableUserInterface), macOS 10.7 and later).
#pragma once

#import <AppKit/NSResponder.h>

NS_ASSUME_NONNULL_BEGIN

@interface NSApplication : NSResponder
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
@end

@interface NSApplication (NSRestorableUserInterface)
- (void)disableRelaunchOnLogin API_AVAILABLE(macos(10.7));
- (void)enableRelaunchOnLogin API_AVAILABLE(macos(10.7));
@end

NS_ASSUME_NONNULL_END
