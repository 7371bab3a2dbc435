// CoreFoundation/CFArray.h (macOS SDK). Nothing of it is used; present because Authorization.h
// includes it.
#pragma once

#include <CoreFoundation/CFBase.h>
