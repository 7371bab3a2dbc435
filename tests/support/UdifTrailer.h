#pragma once

// The end of a stand-in disk image: the 512-byte trailer that a UDIF image (hdiutil's format) ends with,
// laid out as the format is publicly documented (Jonathan Levin, "Demystifying the DMG File Format",
// 2013): big-endian fields, "koly" at 0, version 4 at 4, header size 512 at 8, the data fork's offset
// and length at 24 and 32, the XML property list's offset and length at 216 and 224.

#include <cstring>
#include <juce_core/juce_core.h>

/** Writes, into the trailerSize bytes at trailer, the trailer of an image of fileSize bytes whose data fork
    starts the file and whose property list (xmlLength bytes) follows it, just before the trailer. */
inline void writeUdifTrailer(void* trailer, juce::uint64 fileSize, juce::uint64 xmlLength = 256)
{
    auto* bytes = static_cast<unsigned char*>(trailer);
    std::memset(bytes, 0, 512);
    auto put = [bytes](int offset, juce::uint64 value, int size)
    {
        for (int i = size; --i >= 0; value >>= 8)
            bytes[offset + i] = (unsigned char)(value & 0xff);
    };

    auto dataLength = fileSize - 512 - xmlLength;
    std::memcpy(bytes, "koly", 4);
    put(4, 4, 4);
    put(8, 512, 4);
    put(24, 0, 8);
    put(32, dataLength, 8);
    put(216, dataLength, 8);
    put(224, xmlLength, 8);
}
