// CoreFoundation/CoreFoundation.h (macOS SDK): the framework's umbrella header (the parts present here).
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
