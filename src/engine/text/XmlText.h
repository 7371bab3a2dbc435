#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** text as the content of an XML 1.0 element or attribute: the characters that XML gives a meaning
    escaped, and a carriage return written as a reference (a reader would otherwise turn it into a line
    feed). Empty when text holds a character that XML 1.0 cannot hold at all, even as a reference (the
    control characters other than tab, line feed and carriage return, and U+FFFE and U+FFFF): such a text
    cannot be written into an XML file without breaking it. */
inline std::optional<juce::String> xmlEscaped(const juce::String& text)
{
    // Written to a stream: appending to a string character by character copies it again and again.
    juce::MemoryOutputStream result(text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        // XML 1.0's Char: tab, line feed, carriage return, and the rest of Unicode but the other control
        // characters, the surrogates, U+FFFE and U+FFFF.
        auto isChar = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xd7ff) ||
                      (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);

        if (!isChar)
            return std::nullopt;

        switch (c)
        {
        case '&':
            result << "&amp;";
            break;
        case '<':
            result << "&lt;";
            break;
        case '>':
            result << "&gt;";
            break;
        case '"':
            result << "&quot;";
            break;
        case '\r':
            result << "&#13;";
            break;
        default:
            result.appendUTF8Char(c);
            break;
        }
    }

    return result.toUTF8();
}
