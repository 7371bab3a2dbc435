#include "engine/text/JsonText.h"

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
