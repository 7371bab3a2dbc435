// The disk-image check: the trailer at a file's end, with the file's size (the input's first 8 bytes,
// little-endian, then the trailer's 512 bytes; a shorter trailer is padded with zeros).

#include "engine/image/InstallerImage.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::uint64 fileSize = 0;

    for (size_t i = 0; i < 8 && i < size; ++i)
        fileSize |= (juce::uint64)data[i] << (8 * i);

    unsigned char trailer[InstallerImage::trailerSize] = {};

    if (size > 8)
        std::memcpy(trailer, data + 8, juce::jmin((size_t)InstallerImage::trailerSize, size - 8));

    // Any size a file can have, up to 2^62 bytes.
    auto image = InstallerImage::isTrailer(trailer, (juce::int64)(fileSize >> 2));

    // An image's trailer always begins with its signature.
    require(!image || std::memcmp(trailer, "koly", 4) == 0, "an image without the signature");
    return 0;
}
