// MacTypes.h (macOS SDK, 64-bit branch): the basic integer types of Apple's C interfaces.
#pragma once

typedef unsigned char UInt8;
typedef signed int SInt32;
typedef unsigned int UInt32;
typedef SInt32 OSStatus;
typedef unsigned char Boolean;
