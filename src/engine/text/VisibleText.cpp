#include "engine/text/VisibleText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
bool isControl(juce::juce_wchar c)
{
    return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f);
}

/** The formatting characters of Unicode's bidirectional algorithm (UAX #9): the marks, the embeddings and
    overrides with their end, and the isolates with theirs. */
bool setsDirection(juce::juce_wchar c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}
} // namespace

juce::String visibleText(const juce::String& text)
{
    auto needed = false;

    for (auto p = text.getCharPointer(); !p.isEmpty() && !needed;)
    {
        auto c = p.getAndAdvance();
        needed = isControl(c) || setsDirection(c);
    }

    if (!needed)
        return text;

    juce::MemoryOutputStream visible(text.getNumBytesAsUTF8() + 32);

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (isControl(c))
            visible << "\\x" << juce::String::toHexString((int)c).paddedLeft('0', 2);
        else if (setsDirection(c))
            visible << "U+" << juce::String::toHexString((int)c).toUpperCase().paddedLeft('0', 4);
        else
            visible << juce::String::charToString(c);
    }

    return visible.toUTF8();
}
