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
