#include "platform/mac/MacRestart.h"

#import <AppKit/AppKit.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

bool requestMacRestart(std::string& error)
{
    @autoreleasepool
    {
        NSApplication* application = [NSApplication sharedApplication];

        // An installer that restarts should not come back at the next login; if the restart does not
        // happen, it may again.
        [application disableRelaunchOnLogin];

        NSAppleScript* script =
            [[NSAppleScript alloc] initWithSource:@"tell application \"System Events\" to restart"];
        NSDictionary<NSString*, id>* errorInfo = nil;

        // Sending the event needs the user's consent (NSAppleEventsUsageDescription in Info.plist, and the
        // apple-events entitlement under the hardened runtime); without it the send fails with -1743.
        if (script != nil && [script executeAndReturnError:&errorInfo] != nil)
            return true;

        [application enableRelaunchOnLogin];

        NSString* message = errorInfo != nil ? [errorInfo objectForKey:NSAppleScriptErrorMessage] : nil;
        NSNumber* number = errorInfo != nil ? [errorInfo objectForKey:NSAppleScriptErrorNumber] : nil;

        error =
            message != nil && message.UTF8String != nullptr ? message.UTF8String : "the script did not run";

        if (number != nil)
            error += " (" + std::to_string((long)number.integerValue) + ")";

        return false;
    }
}
