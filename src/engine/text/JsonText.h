#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** JSON as this program reads and writes it, with JUCE's reader and writer and the workarounds they need
    side by side. The one reader of every JSON text that the program reads (a report's system.json and its
    tools' descriptions, and any JSON that comes from outside) is JUCE's, behind two checks that it lacks:
    JUCE's reader recurses once for each level of nesting (a text nested 200,000 deep exhausts the stack)
    and adds digits into a 64-bit integer, and an exponent's into an int, without a check (a long run of
    digits overflows). What it writes for other programs (--status --json, the report's entries) is JUCE's
    writer's, with the one escape of JUCE's that JSON does not have mended. */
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

/** The deepest nesting of arrays and objects read: what this program writes nests at most four deep
    (status.json: the object, its items, an item; a tool's description: the object, its command). */
constexpr int maxDepth = 16;

/** The longest run of digits of a number read: no number a report holds has more. */
constexpr int maxDigits = 18;

/** The most digits of a number's exponent ("1e308" has three): JUCE adds them into an int without a check
    (found by fuzzing: "2e744444444444444444" overflowed it). */
constexpr int maxExponentDigits = 4;

/** Why text is refused before JUCE's reader sees it: nested deeper than maxDepth, a number of more than
    maxDigits digits, or an exponent of more than maxExponentDigits; empty when it may be read. */
juce::String whyUnreadable(const juce::String& text);

/** text read: void when it is no JSON (an object or an array), or whyUnreadable refuses it. */
juce::var read(const juce::String& text);

/** A JSON value that is a whole number within int's range; empty for anything else. */
std::optional<int> intValue(const juce::var& value);
} // namespace JsonText
