#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** JSON as this program writes it for other programs (--status --json, the report's entries), with JUCE's
    writer and the workarounds that its text needs side by side. */
namespace JsonText
{
/** value as JSON text, written by JUCE (all on one line unless told otherwise), with JUCE's one escape
    that JSON does not have mended: JUCE writes BEL inside a string as \a, which every JSON reader refuses;
    it becomes \u0007. The other escapes JUCE writes are JSON's own. */
juce::String write(const juce::var& value, bool allOnOneLine = true);

/** JUCE's text with \a written as \u0007 (what write does after JUCE). A backslash appears only inside
    strings, always escaping the character after it. */
juce::String withValidEscapes(const juce::String& json);

/** true or false, or null when it is not known. */
juce::var orNull(const std::optional<bool>& value);

/** The text, or null when it is empty (not known). */
juce::var orNull(const juce::String& text);
} // namespace JsonText
