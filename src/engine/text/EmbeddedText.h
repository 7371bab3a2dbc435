#pragma once

#include <juce_core/juce_core.h>

/** The text of a file that the build embedded with juce_add_binary_data, found by its own file name
    ("install.sh") in the lists that the generated namespace holds (namedResourceList, originalFilenames,
    namedResourceListSize and getNamedResource, passed as they are); empty when there is none. */
inline juce::String findEmbeddedText(const char* const* resourceNames, const char* const* fileNames,
                                     int count, const char* (*getResource)(const char*, int&),
                                     const char* fileName)
{
    for (int i = 0; i < count; ++i)
    {
        if (juce::String(fileNames[i]) != fileName)
            continue;

        int size = 0;
        auto* data = getResource(resourceNames[i], size);
        return data != nullptr ? juce::String::fromUTF8(data, size) : juce::String();
    }

    return {};
}

/** The lines of a shell file without its opening comment (its shebang, the directives for shellcheck and
    its description, up to the first line that is neither a comment nor empty): what runs. */
inline juce::String withoutOpeningComment(const juce::String& text)
{
    auto lines = juce::StringArray::fromLines(text);

    while (!lines.isEmpty() && (lines[0].startsWith("#") || lines[0].trim().isEmpty()))
        lines.remove(0);

    return lines.joinIntoString("\n").trimEnd() + "\n";
}
