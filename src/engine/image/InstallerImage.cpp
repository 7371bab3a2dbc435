#include "engine/image/InstallerImage.h"

#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
    ImageCheck check;

    if (!file.exists() || file.isDirectory())
        return check;

    // Opened as a file the user's processes may have made anything else: never waiting on a FIFO, never
    // reading a device, never following a link (its hash is read the same way).
    juce::int64 size = 0;
    auto fd = OutsideFile::openPlainFile(file, size, check.problem);

    if (fd < 0)
    {
        check.kind = ImageCheck::Kind::unreadable;
        return check;
    }

    unsigned char trailer[trailerSize] = {};
    auto got = size >= trailerSize ? pread(fd, trailer, trailerSize, (off_t)(size - trailerSize)) : 0;
    auto why = got < 0 ? juce::String(std::strerror(errno)) : juce::String();
    ::close(fd);

    if (size < trailerSize)
        return check;

    if (got != trailerSize)
    {
        check.kind = ImageCheck::Kind::unreadable;
        check.problem = why.isNotEmpty() ? why : juce::String("it could not be read to its end");
        return check;
    }

    if (isTrailer(trailer, size))
        check.kind = ImageCheck::Kind::diskImage;

    return check;
}

bool InstallerImage::isDiskImage(const juce::File& file)
{
    return checkDiskImage(file).isDiskImage();
}

juce::File findInstallerVolume()
{
    auto folders = getPlatform().getVolumesFolder().findChildFiles(juce::File::findDirectories, false, "*");

    for (auto& folder : folders)
        if (folder.getFileName().containsIgnoreCase(InstallerImage::volumeName))
            return folder;

    return {};
}

bool isDMGMounted()
{
    return findInstallerVolume() != juce::File();
}
