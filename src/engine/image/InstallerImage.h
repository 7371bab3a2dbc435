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

/** The largest installer package that is installed: 4 GiB less one byte. xar up to version 491 (macOS
    10.15, 11, 12 and 13.0) reads the table of contents' checksum offset as 32 bits where it checks the
    signature and as 64 bits where it opens the archive (CVE-2022-42841, fixed in xar-494 with macOS 13.1),
    so a package of 4 GiB or more can carry another table of contents and payload under the original
    signature: both pkgutil's check and root's find it signed. A driver's package has no use for that
    size. */
constexpr juce::int64 largestPackage = (juce::int64(4) << 30) - 1;

/** The address of the disk image on the vendor's content-delivery host. */
juce::URL getDefaultDownloadAddress();

/** What a look at a file's end says: whether it is a UDIF disk image (the format of hdiutil's images). */
struct ImageCheck
{
    enum class Kind
    {
        diskImage,
        notADiskImage,
        unreadable // the file could not be read: problem says why
    };

    Kind kind = Kind::notADiskImage;
    juce::String problem;

    bool isDiskImage() const { return kind == Kind::diskImage; }
};

/** The size of a UDIF image's trailer. */
constexpr int trailerSize = 512;

/** Reads file's last 512 bytes, the trailer that a UDIF image ends with, and checks its fields (all
    big-endian): the signature "koly", version 4, header size 512, and a data fork and a property list (the
    XML that maps the image's blocks; or, in images older than that, a resource fork) that lie inside the
    file before the trailer. A page or an archive that merely ends in the four letters is no image. Only a
    regular file is read (no link followed, never waiting): a FIFO, a device, a folder or a link there is
    unreadable, and problem says which. */
ImageCheck checkDiskImage(const juce::File& file);

/** Whether the trailer bytes (trailerSize of them, the last of a file of fileSize bytes) are a UDIF
    trailer, as checkDiskImage tells it. */
bool isTrailer(const void* trailer, juce::int64 fileSize);

/** checkDiskImage(file).isDiskImage(). */
bool isDiskImage(const juce::File& file);
} // namespace InstallerImage

/** The installer volume, as the system's list of attached disk images tells it (hdiutil info -plist):
    - for image, the disk image this program had the system open, the first mount point of that image
      (the same file, whatever spelling of its path the list gives);
    - when no image is known (the user opened it by hand), the first mount point, in the list's order,
      whose folder name contains "Avid 003 Family" (ignoring case) and whose image is a regular file that
      this user owns.
    A volume of that name that another user attached (from an image in their own folders), or a folder of
    that name that no listed image is mounted on, is never taken. A default File when there is none, or
    when the list cannot be had. Keeps no state; any thread (not the message thread: it runs hdiutil). */
juce::File findInstallerVolume(const juce::File& image = {});

/** True when the driver installer's volume is mounted (findInstallerVolume with no image known). Keeps
    no state; safe on any thread. */
bool isDMGMounted();
