#pragma once

// Texts as the bytes a file holds: as UTF-8 (what the program writes), and as UTF-16 (what another program
// may have saved in its place), for the tests of what reads them.

#include <juce_core/juce_core.h>

inline juce::MemoryBlock utf8Bytes(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** text in UTF-16, little-endian, after its byte-order mark (as Windows' Notepad saves "Unicode"). */
inline juce::MemoryBlock utf16Bytes(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeByte((char)0xff);
    out.writeByte((char)0xfe);

    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.writeShort((short)p.getAndAdvance());

    return out.getMemoryBlock();
}
