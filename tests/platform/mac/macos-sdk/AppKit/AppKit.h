// AppKit/AppKit.h (macOS SDK): the framework's umbrella header (the parts present here).
#import <AppKit/NSApplication.h>
#import <AppKit/NSResponder.h>
#import <Foundation/Foundation.h>
