// objc/NSObjCRuntime.h (macOS SDK, 64-bit branch): NSInteger.
#pragma once

#include <objc/objc.h>

typedef long NSInteger;
