// Foundation/NSObjCRuntime.h (macOS SDK): Foundation's export and nullability macros.
#pragma once

#include <TargetConditionals.h>
#include <objc/objc.h>

#define FOUNDATION_EXPORT extern "C"
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")

typedef long NSInteger;
