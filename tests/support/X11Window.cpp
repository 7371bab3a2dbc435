/*
 * Asks the X server for the first two values of a window's icon property, over a connection of its
 * own that is opened and closed within the call.
 */
#include "support/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::optional<WindowIcon> readWindowIcon(void* nativeWindowHandle)
{
    auto* display = XOpenDisplay(nullptr);

    if (display == nullptr)
        return std::nullopt;

    std::optional<WindowIcon> icon;
    // With True the atom is only looked up, not created; None means that the server does not know
    // the name.
    auto property = XInternAtom(display, "_NET_WM_ICON", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;

    if (property != None &&
        XGetWindowProperty(display, (Window)(unsigned long)nativeWindowHandle, property, 0, 2, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        items == 2 && data != nullptr)
    {
        // Xlib hands over 32-bit items as unsigned longs, whatever the size of a long; after
        // counts the bytes left unread, here the pixels.
        auto* values = reinterpret_cast<unsigned long*>(data);
        icon = WindowIcon{values[0], values[1], after > 0};
    }

    if (data != nullptr)
        XFree(data);

    XCloseDisplay(display);
    return icon;
}
