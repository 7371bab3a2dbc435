// AppKit/NSResponder.h (macOS SDK): the base class of NSApplication. Like Apple's header it imports
// Foundation's NSObject.h, not the umbrella header.
#pragma once

#import <Foundation/NSObject.h>

@interface NSResponder : NSObject <NSCoding>
@end
