#pragma once

#include <juce_core/juce_core.h>

/** Text that came from outside (a tool's answer, a name in a package's signature, a path, a line of the
    administrator record) as it may be shown to people, on a terminal or in the window: every control
    character but the line feed and the tab (C0, DEL and C1: an escape, a carriage return, a backspace, a
    bell …) written as "\x" and two hexadecimal digits ("\x1b"), and every character that sets the
    direction of text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as its code point
    ("U+202E"), so that none is acted on: no escape sequence clears the screen or moves the cursor, no
    carriage return writes over what was shown, no override turns a team identifier around. Everything
    else stays as it is, and visible text stays as it is (applying this twice changes nothing).

    JSON and XML written for other programs keep their own escapes (a control character as \u0007,
    &#13;); the install log keeps tools' bytes as they came. */
juce::String visibleText(const juce::String& text);
