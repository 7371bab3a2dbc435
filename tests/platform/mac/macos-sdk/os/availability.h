// os/availability.h (macOS SDK): availability annotations. Checked only by clang's Apple targets, so
// they expand to nothing here.
#pragma once

#define API_AVAILABLE(...)
#define API_DEPRECATED(...)
#define API_UNAVAILABLE(...)
