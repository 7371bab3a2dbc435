// Texts written into the login item and the profile: XML 1.0 character data that holds them exactly, or
// nothing at all.

#include "engine/text/XmlText.h"
#include "fuzz/FuzzSupport.h"

namespace
{
/** Whether c may stand in an XML 1.0 document (the Char production). */
bool isXmlChar(juce::juce_wchar c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

/** What an XML reader makes of character data that uses only the references xmlEscaped writes; empty
    when it holds anything an XML reader would refuse or change (a bare '<', '&' or carriage return). */
std::optional<juce::String> readBack(const juce::String& data)
{
    juce::MemoryOutputStream text;

    for (auto p = data.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (!isXmlChar(c) || c == '<' || c == '\r')
            return std::nullopt;

        if (c != '&')
        {
            text.appendUTF8Char(c);
            continue;
        }

        const std::pair<const char*, const char*> references[] = {
            {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"#13;", "\r"}};
        auto known = false;

        for (auto& [name, character] : references)
        {
            auto length = (int)std::strlen(name);

            if (juce::CharacterFunctions::compareUpTo(p, juce::CharPointer_ASCII(name), length) == 0)
            {
                text << character;
                p += length;
                known = true;
                break;
            }
        }

        if (!known)
            return std::nullopt;
    }

    return text.toUTF8();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = toolText(data, size);
    auto escaped = xmlEscaped(text);
    auto writable = true;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (!isXmlChar(p.getAndAdvance()))
            writable = false;

    require(escaped.has_value() == writable, "refused a text XML can hold, or took one it cannot");

    if (escaped.has_value())
        require(readBack(*escaped) == text, "an escaped text that does not come back");

    return 0;
}
