#pragma once

#include <juce_core/juce_core.h>

/** text ended by a full stop, unless it already ends a sentence (a reason that came from elsewhere, such
    as a tool's last line, often does): never "..". */
inline juce::String asSentence(const juce::String& text)
{
    auto trimmed = text.trimEnd();
    return trimmed.endsWithChar('.') || trimmed.endsWithChar('!') || trimmed.endsWithChar('?')
               ? trimmed
               : trimmed + ".";
}
