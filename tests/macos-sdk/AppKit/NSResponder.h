// AppKit/NSResponder.h (macOS SDK): the base class of NSApplication.
#pragma once

#import <Foundation/Foundation.h>

@interface NSResponder : NSObject
@end
