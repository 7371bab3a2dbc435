#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** One value of an enum and its word: what the program writes for it, and reads back, in text, JSON, the
    logs and the lines of its scripts. Each enum has its table of them beside it, a row per value:

        inline constexpr Word<Kind> kindWords[] = {{Kind::loaded, "loaded"}, {Kind::notAsked, "not asked"}};

    and wordOf(kindWords, kind) and valueOf(kindWords, "loaded") look in it, both ways. */
template <typename E> struct Word
{
    E value;
    const char* text;
};

/** The word of value in table; otherwise (empty by default) when the table has none. */
template <typename E, size_t N>
juce::String wordOf(const Word<E> (&table)[N], E value, const char* otherwise = "")
{
    for (auto& row : table)
        if (row.value == value)
            return row.text;

    return otherwise;
}

/** The value whose word text is (exactly); empty when no row has it. */
template <typename E, size_t N> std::optional<E> valueOf(const Word<E> (&table)[N], const juce::String& text)
{
    for (auto& row : table)
        if (text == row.text)
            return row.value;

    return std::nullopt;
}
