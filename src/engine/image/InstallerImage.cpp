#include "engine/image/InstallerImage.h"

#include "engine/status/StatusParsers.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::URL InstallerImage::getDefaultDownloadAddress()
{
    return juce::URL(juce::String("https://") + VANTREL_DOWNLOAD_HOST +
                     "/AudioDrivers/Mac/Digi_002_003_Drivers/B9252F6B/" + imageName);
}

namespace
{
juce::uint64 bigEndian(const unsigned char* bytes, int count)
{
    juce::uint64 value = 0;

    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];

    return value;
}

/** Whether the range [offset, offset + length) lies inside the first end bytes, without overflow. */
bool liesWithin(juce::uint64 offset, juce::uint64 length, juce::uint64 end)
{
    return offset <= end && length <= end - offset;
}
} // namespace

bool InstallerImage::isTrailer(const void* trailer, juce::int64 fileSize)
{
    // The trailer's layout ("UDIFResourceFile"), as published by those who documented the format (for
    // one, Jonathan Levin, "Demystifying the DMG File Format", 2013): signature at 0, version at 4,
    // header size at 8, data fork offset and length at 24 and 32, resource fork offset and length at 40
    // and 48, XML property list offset and length at 216 and 224.
    auto* bytes = static_cast<const unsigned char*>(trailer);

    if (fileSize < trailerSize || std::memcmp(bytes, "koly", 4) != 0 || bigEndian(bytes + 4, 4) != 4 ||
        bigEndian(bytes + 8, 4) != (juce::uint64)trailerSize)
        return false;

    auto end = (juce::uint64)(fileSize - trailerSize);
    auto dataOffset = bigEndian(bytes + 24, 8), dataLength = bigEndian(bytes + 32, 8);
    auto resourceOffset = bigEndian(bytes + 40, 8), resourceLength = bigEndian(bytes + 48, 8);
    auto xmlOffset = bigEndian(bytes + 216, 8), xmlLength = bigEndian(bytes + 224, 8);

    if (dataLength == 0 || !liesWithin(dataOffset, dataLength, end))
        return false;

    auto hasXml = xmlLength > 0 && liesWithin(xmlOffset, xmlLength, end);
    auto hasResources = resourceLength > 0 && liesWithin(resourceOffset, resourceLength, end);
    return hasXml || hasResources;
}

InstallerImage::ImageCheck InstallerImage::checkDiskImage(const juce::File& file)
{
    // Read as a file someone else may have put there: a FIFO, a device or a folder in its place is said to
    // be one at once, never waited on or read without end.
    ImageCheck check;
    auto tail = OutsideFile::readTail(file, trailerSize);

    if (tail.absent)
        return check;

    if (!tail.wasRead())
    {
        check.kind = ImageCheck::Kind::unreadable;
        check.problem = tail.problem;
        return check;
    }

    if (tail.bytes.getSize() == (size_t)trailerSize && isTrailer(tail.bytes.getData(), tail.size))
        check.kind = ImageCheck::Kind::diskImage;

    return check;
}

bool InstallerImage::isDiskImage(const juce::File& file)
{
    return checkDiskImage(file).isDiskImage();
}

juce::File findInstallerVolume(const juce::File& image)
{
    // A question like any other: a list that does not come within the program's limit is no volume.
    ScopedToolTimeLimit limit;
    auto listed = getPlatform().listAttachedImages();
    auto attached = listed.succeeded() ? StatusParsers::parseAttachedImages(listed.output) : std::nullopt;

    if (!attached.has_value())
        return {};

    for (auto& candidate : *attached)
    {
        auto file = juce::File(candidate.imagePath);
        auto isTheOne = image != juce::File() ? OutsideFile::isSameFile(file, image)
                                              : OutsideFile::isOwnRegularFile(file);

        if (!isTheOne)
            continue;

        for (auto& path : candidate.mountPoints)
        {
            auto mountPoint = juce::File(path);

            if (mountPoint.isDirectory() &&
                (image != juce::File() ||
                 mountPoint.getFileName().containsIgnoreCase(InstallerImage::volumeName)))
                return mountPoint;
        }
    }

    return {};
}

bool isDMGMounted()
{
    return findInstallerVolume() != juce::File();
}
