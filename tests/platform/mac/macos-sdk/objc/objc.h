// objc/objc.h (macOS SDK): BOOL and nil. BOOL is signed char on x86_64 and bool on arm64.
#pragma once

#if __OBJC_BOOL_IS_BOOL
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif

#ifndef nil
#define nil nullptr
#endif
