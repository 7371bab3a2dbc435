// Foundation/NSObjCRuntime.h (macOS SDK): Foundation's export and nullability macros, with the includes
// of Apple's header that are present here.
#pragma once

#include <Availability.h>
#include <TargetConditionals.h>

#include <objc/NSObjCRuntime.h>

#include <CoreFoundation/CFAvailability.h>

#define FOUNDATION_EXPORT extern "C"
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
