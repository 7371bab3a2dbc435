#include "MacRestart.h"

#import <AppKit/AppKit.h>

void requestMacRestart()
{
    @autoreleasepool
    {
        [[NSApplication sharedApplication] disableRelaunchOnLogin];

        NSAppleScript* script =
            [[NSAppleScript alloc] initWithSource:@"tell application \"System Events\" to restart"];
        NSDictionary<NSString*, id>* errorInfo = nil;
        [script executeAndReturnError:&errorInfo];
    }
}
