#pragma once

#include <optional>
#include <utility>

/** The width and height of the icon that an X window carries for the window manager (its _NET_WM_ICON),
    and whether pixels follow them; empty when it has none. (X's headers stay out of the tests' own files:
    their macros clash with GoogleTest's names.) */
struct WindowIcon
{
    unsigned long width = 0, height = 0;
    bool hasPixels = false;
};

std::optional<WindowIcon> readWindowIcon(void* nativeWindowHandle);
