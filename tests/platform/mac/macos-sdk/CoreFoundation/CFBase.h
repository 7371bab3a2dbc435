// CoreFoundation/CFBase.h (macOS SDK): the nullability brackets used by Apple's C headers.
#pragma once

#include <CoreFoundation/CFAvailability.h>
#include <TargetConditionals.h>

#if defined(__clang__)
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#else
// Only for compiling the macOS code with g++ in the tests here: g++ has no nullability annotations.
#define CF_ASSUME_NONNULL_BEGIN
#define CF_ASSUME_NONNULL_END
#define _Nullable
#define _Nonnull
#endif
