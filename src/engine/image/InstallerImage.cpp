#include "engine/image/InstallerImage.h"

#include "platform/Platform.h"

#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::URL InstallerImage::getDefaultDownloadAddress()
{
    return juce::URL(juce::String("https://") + VANTREL_DOWNLOAD_HOST +
                     "/AudioDrivers/Mac/Digi_002_003_Drivers/B9252F6B/" + imageName);
}

bool InstallerImage::isDiskImage(const juce::File& file)
{
    constexpr juce::int64 trailerSize = 512;
    auto size = file.getSize();

    if (size < trailerSize || !file.existsAsFile())
        return false;

    juce::FileInputStream in(file);
    char signature[4] = {};

    return in.openedOk() && in.setPosition(size - trailerSize) && in.read(signature, 4) == 4 &&
           std::memcmp(signature, "koly", 4) == 0;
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
