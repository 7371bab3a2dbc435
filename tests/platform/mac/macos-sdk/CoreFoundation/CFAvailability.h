// CoreFoundation/CFAvailability.h (macOS SDK): CF_ENUM and CF_OPTIONS as they expand in C++ (a typedef
// of the integer type, then an anonymous enumeration of that type).
#pragma once

#include <Availability.h>
#include <TargetConditionals.h>

#define __CF_NAMED_ENUM(_type, _name)                                                                        \
    _type _name;                                                                                             \
    enum : _type
#define __CF_ANON_ENUM(_type) enum : _type
#define CF_ENUM(...) __CF_ENUM_GET_MACRO(__VA_ARGS__, __CF_NAMED_ENUM, __CF_ANON_ENUM, )(__VA_ARGS__)
#define __CF_ENUM_GET_MACRO(_1, _2, NAME, ...) NAME
#define CF_OPTIONS(_type, _name)                                                                             \
    _type _name;                                                                                             \
    enum : _type
