// hdiutil info -plist: the disk images attached now and where their volumes are mounted, which the
// installer volume is chosen from.

#include "engine/status/StatusParsers.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto images = StatusParsers::parseAttachedImages(toolText(data, size));

    if (!images.has_value())
        return 0;

    for (auto& image : *images)
    {
        require(image.imagePath.startsWithChar('/'), "an image without an absolute path");

        for (auto& mountPoint : image.mountPoints)
            require(mountPoint.startsWithChar('/'), "a mount point that is not an absolute path");
    }

    return 0;
}
