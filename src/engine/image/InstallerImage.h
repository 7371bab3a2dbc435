#pragma once

#include <juce_core/juce_core.h>

/** What the program knows of the vendor's driver installer: where its disk image comes from, what it is
    called, the volume it mounts as, and where the package and its payload are inside. */
namespace InstallerImage
{
/** The disk image's file name, as downloaded and saved. */
constexpr const char* imageName = "003_Family_11.1.5.dmg";

/** What the installer volume's name contains. */
constexpr const char* volumeName = "Avid 003 Family";

/** The installer package on the volume. */
constexpr const char* packageName = "Avid 003 Family Installer.pkg";

/** The package's component, relative to the folder the package is expanded into. */
constexpr const char* componentName = "com.avid.00family.macos.installer_0.pkg";

/** The address of the disk image on the vendor's content-delivery host. */
juce::URL getDefaultDownloadAddress();

/** True when file is a UDIF disk image (the format of hdiutil's images): it ends with a 512-byte trailer
    that begins with "koly". */
bool isDiskImage(const juce::File& file);
} // namespace InstallerImage

/** The installer volume: the first folder directly in the volumes folder whose name contains
    "Avid 003 Family", ignoring case; a default File when there is none. Keeps no state; any thread. */
juce::File findInstallerVolume();

/** True when the driver installer's volume is mounted. Keeps no state; safe on any thread. */
bool isDMGMounted();
