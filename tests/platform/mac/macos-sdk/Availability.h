// Availability.h (macOS SDK): the version macros, and the annotations of os/availability.h.
#pragma once

#define __MAC_10_1 1010
#define __MAC_10_7 1070
#define __MAC_10_13 101300
#define __IPHONE_NA 99999
#define __OSX_AVAILABLE_BUT_DEPRECATED(introduced, deprecated, ios1, ios2)

#include <os/availability.h>
