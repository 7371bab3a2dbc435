#include "engine/text/JsonText.h"

#include <limits>

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String JsonText::write(const juce::var& value, bool allOnOneLine)
{
    return withValidEscapes(juce::JSON::toString(value, allOnOneLine));
}

juce::String JsonText::withValidEscapes(const juce::String& json)
{
    if (!json.contains("\\a"))
        return json;

    juce::MemoryOutputStream result(json.getNumBytesAsUTF8() + 64);

    for (auto p = json.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            result.appendUTF8Char(c);
            continue;
        }

        auto escaped = p.getAndAdvance();

        if (escaped == 'a')
            result << "\\u0007";
        else
        {
            result.appendUTF8Char('\\');
            result.appendUTF8Char(escaped);
        }
    }

    return result.toUTF8();
}

juce::var JsonText::orNull(const std::optional<bool>& value)
{
    return value.has_value() ? juce::var(*value) : juce::var();
}

juce::var JsonText::orNull(const juce::String& text)
{
    return text.isNotEmpty() ? juce::var(text) : juce::var();
}

juce::String JsonText::whyUnreadable(const juce::String& text)
{
    // Strings are skipped as JUCE's reader reads them: between two of the same quote (it takes ' as well
    // as "), a backslash escaping the character after it. Outside them, every [ and { that the reader
    // would enter is counted, as is every ] and } that would close one (a stray one ends its reading).
    juce::juce_wchar quote = 0, previous = 0;
    bool escaped = false;
    int depth = 0, digits = 0;
    int exponentDigits = -1; // within a number's exponent: how many digits it has had (-1: not within one)

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto before = previous;
        auto c = previous = p.getAndAdvance();

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;

            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return "it is nested deeper than " + juce::String(maxDepth) + " levels";
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;

        digits = juce::CharacterFunctions::isDigit(c) ? digits + 1 : 0;

        if (digits > maxDigits)
            return "it holds a number of more than " + juce::String(maxDigits) + " digits";

        // A number's exponent: "e" or "E" right after its digits (or its point), a sign, then digits.
        if ((c == 'e' || c == 'E') && (juce::CharacterFunctions::isDigit(before) || before == '.'))
            exponentDigits = 0;
        else if (exponentDigits >= 0 && juce::CharacterFunctions::isDigit(c))
            ++exponentDigits;
        else if (!(exponentDigits == 0 && (c == '-' || c == '+')))
            exponentDigits = -1;

        if (exponentDigits > maxExponentDigits)
            return "it holds a number whose exponent has more than " + juce::String(maxExponentDigits) +
                   " digits";
    }

    return {};
}

juce::var JsonText::read(const juce::String& text)
{
    if (whyUnreadable(text).isNotEmpty())
        return {};

    return juce::JSON::parse(text);
}

std::optional<int> JsonText::intValue(const juce::var& value)
{
    if (value.isInt())
        return (int)value;

    if (value.isInt64())
    {
        auto wide = (juce::int64)value;

        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int)wide;
    }

    return {};
}
