#pragma once

#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>
#include <vector>

/** What hdiutil info -plist answers on the simulated Mac (and on the tests' systems): the disk images
    attached now, each with its image file and the mount point of its volume. */
namespace SimulatedDiskImages
{
struct Attached
{
    juce::File image, mountPoint;
};

/** The answer, in the shape of hdiutil's: a dictionary whose "images" array holds, for each image, its
    "image-path" and its "system-entities" (the image's whole disk, then its volume with its
    "mount-point"). */
ToolRun info(const std::vector<Attached>& attached);
} // namespace SimulatedDiskImages
