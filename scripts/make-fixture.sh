#!/usr/bin/env bash
# Builds a stand-in for the vendor's installer in OUTDIR, for tests and the demo:
#   "Avid 003 Family Installer.pkg"  a flat package (xar archive) whose component folder
#                                    com.avid.00family.macos.installer_0.pkg holds Payload, a
#                                    gzip-compressed cpio archive of a small Library tree with the
#                                    files the install script copies;
#   "003_Family_11.1.5.dmg"           a stand-in disk image: a tar archive of the volume's contents,
#                                    ending, like a real UDIF image, in a 512-byte trailer that begins
#                                    with "koly" (tar ignores what follows its end-of-archive blocks).
#
# usage: make-fixture.sh OUTDIR [--version TEXT] [--corrupt-payload] [--broken-payload]
#                               [--symlinked-kext TARGET] [--link PATH TARGET] [--payload-mb N]
#                               [--package-gib N] [--metadata]
#   --corrupt-payload         the payload is not an archive at all
#   --broken-payload          the DHS folder is missing from the payload: the install script fails midway
#   --symlinked-kext TARGET   the kext in the payload is a symbolic link to TARGET
#   --link PATH TARGET        what is at PATH in the payload ("Library/LaunchAgents") is a symbolic link
#                             to TARGET instead
#   --payload-mb N            the DHS folder also holds N MiB of incompressible data (for the install
#                             benchmark; compressed fast, and the package's archive stores it as it is)
#   --package-gib N           the package is N GiB long: zeros after its archive, a sparse file that takes
#                             no room on disk, nor in the image (bsdtar stores and restores its holes)
#   --metadata                the payload is a pax archive that records metadata of its own, as far as
#                             Linux can hold it: extended attributes (user.com.apple.quarantine, since
#                             Linux has no Apple namespace, and another), POSIX.1e ACLs that let user
#                             12345 write (macOS's own NFSv4-style ACLs cannot be made on Linux), the
#                             "nodump" file flag (uchg and schg have no Linux form), and a "._Info.plist"
#                             AppleDouble entry, which macOS's bsdtar would merge into Info.plist
set -euo pipefail

out=$1; shift
version="11.1.5"
corrupt=0
broken=0
kext_link=""
link_path=""
link_target=""
payload_mb=0
package_gib=0
metadata=0
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version=$2; shift 2 ;;
        --corrupt-payload) corrupt=1; shift ;;
        --broken-payload) broken=1; shift ;;
        --symlinked-kext) kext_link=$2; shift 2 ;;
        --link) link_path=$2; link_target=$3; shift 3 ;;
        --payload-mb) payload_mb=$2; shift 2 ;;
        --package-gib) package_gib=$2; shift 2 ;;
        --metadata) metadata=1; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.fixture.XXXXXX")
trap 'rm -rf "$work"' EXIT

root="$work/root"
lib="$root/Library"
mkdir -p "$lib/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}" \
         "$lib/Application Support/Digidesign/DHS" \
         "$lib/Audio/MIDI Drivers/Avid 003 Family.plugin/Contents" \
         "$lib/Extensions/Avid00Family.kext/Contents/MacOS" \
         "$lib/LaunchAgents"
echo "support files $version" > "$lib/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}/Support.txt"
echo "DHS $version" > "$lib/Application Support/Digidesign/DHS/DHS.txt"
echo "<plist><string>MIDI driver $version</string></plist>" \
    > "$lib/Audio/MIDI Drivers/Avid 003 Family.plugin/Contents/Info.plist"
cat > "$lib/Extensions/Avid00Family.kext/Contents/Info.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Avid00Family</string>
	<key>CFBundleIdentifier</key>
	<string>com.avid.driver.Avid00Family</string>
	<key>CFBundlePackageType</key>
	<string>KEXT</string>
	<key>CFBundleShortVersionString</key>
	<string>$version</string>
	<key>CFBundleVersion</key>
	<string>$version</string>
</dict>
</plist>
EOF
echo "driver binary $version" > "$lib/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family"
chmod 755 "$lib/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family"
echo "<plist><string>helper $version</string></plist>" > "$lib/LaunchAgents/com.avid.00family.helper.plist"

if [ "$payload_mb" -gt 0 ]; then
    head -c "$((payload_mb * 1024 * 1024))" /dev/urandom > "$lib/Application Support/Digidesign/DHS/Data.bin"
fi
if [ "$broken" -eq 1 ]; then
    rm -rf "$lib/Application Support/Digidesign/DHS"
fi
if [ -n "$link_path" ]; then
    rm -rf "${root:?}/$link_path"
    ln -s "$link_target" "$root/$link_path"
fi
if [ -n "$kext_link" ]; then
    rm -rf "$lib/Extensions/Avid00Family.kext"
    ln -s "$kext_link" "$lib/Extensions/Avid00Family.kext"
fi

component="$work/xar/com.avid.00family.macos.installer_0.pkg"
mkdir -p "$component"
if [ "$corrupt" -eq 1 ]; then
    head -c 4096 /dev/urandom > "$component/Payload"
elif [ "$metadata" -eq 1 ]; then
    # The pax keys that libarchive reads back: SCHILY.xattr.NAME, SCHILY.acl.access/default, SCHILY.fflags.
    (cd "$root" && python3 - "$component/Payload.tar" <<'PY'
import io, os, sys, tarfile
plist = "./Library/Audio/MIDI Drivers/Avid 003 Family.plugin/Contents/Info.plist"
writable = "user::rw-,user:12345:rwx,group::r--,mask::rwx,other::r--"
planted = {
    "./Library/Extensions/Avid00Family.kext/Contents/Info.plist": {
        "SCHILY.xattr.user.com.apple.quarantine": "0081;5f6e8a20;Safari;",
        "SCHILY.xattr.user.vantrel.planted": "1"},
    "./Library/Audio/MIDI Drivers/Avid 003 Family.plugin": {
        "SCHILY.acl.access": "user::rwx,user:12345:rwx,group::r-x,mask::rwx,other::r-x",
        "SCHILY.acl.default": "user::rwx,user:12345:rwx,group::r-x,mask::rwx,other::r-x"},
    plist: {"SCHILY.acl.access": writable},
    "./Library/LaunchAgents/com.avid.00family.helper.plist": {"SCHILY.acl.access": writable},
    "./Library/Application Support/Digidesign/DHS/DHS.txt": {"SCHILY.fflags": "nodump"},
}
# An AppleDouble header (magic 0x00051607, version 2, no entries), named as macOS names a file's metadata.
apple_double = bytes.fromhex("00051607" "00020000") + bytes(16) + bytes(2)
with tarfile.open(sys.argv[1], "w", format=tarfile.PAX_FORMAT) as archive:
    names = ["."]
    for folder, folders, files in os.walk("."):
        names += sorted(os.path.join(folder, name) for name in folders + files)
    names = sorted(set(names))
    names.insert(names.index(plist) + 1, os.path.join(os.path.dirname(plist), "._Info.plist"))
    for name in names:
        info = tarfile.TarInfo(name)
        info.uid = info.gid = 0
        data = apple_double if name.endswith("/._Info.plist") else None
        if data is None and os.path.isdir(name):
            info.type, info.mode = tarfile.DIRTYPE, 0o755
        elif data is None:
            with open(name, "rb") as f:
                data = f.read()
            info.mode = os.stat(name).st_mode & 0o777
        if data is not None:
            info.size = len(data)
        info.pax_headers = planted.get(name, {})
        archive.addfile(info, io.BytesIO(data) if data is not None else None)
PY
    )
    gzip -9n < "$component/Payload.tar" > "$component/Payload"
    rm -f "$component/Payload.tar"
else
    level=-9n
    [ "$payload_mb" -gt 0 ] && level=-1n
    (cd "$root" && find . | LC_ALL=C sort | bsdtar --format odc -cf - -n -T -) | gzip "$level" > "$component/Payload"
fi
echo '<pkg-info identifier="com.avid.00family.macos.installer"/>' > "$component/PackageInfo"

package="$out/Avid 003 Family Installer.pkg"
rm -f "$package"
xar_options=()
[ "$payload_mb" -gt 0 ] && xar_options=(--options xar:compression=none)
(cd "$work/xar" && bsdtar --format xar "${xar_options[@]}" -cf "$package" com.avid.00family.macos.installer_0.pkg)
if [ "$package_gib" -gt 0 ]; then
    dd if=/dev/null of="$package" bs=1048576 seek=$((package_gib * 1024)) count=0 2>/dev/null
fi

image="$out/003_Family_11.1.5.dmg"
rm -f "$image"
(cd "$out" && bsdtar -cf "$image" "Avid 003 Family Installer.pkg")
# After the archive (which tar reads to its end-of-archive blocks only), a small property list and the
# 512-byte trailer of a UDIF image that points at both, in the format's big-endian layout: "koly",
# version 4, header size 512, the data fork (the archive) at 24/32, the property list at 216/224.
big_endian() {
    value=$1
    i=$(($2 - 1))
    while [ "$i" -ge 0 ]; do
        # shellcheck disable=SC2059 # the format is an octal escape made here
        printf "\\$(printf '%03o' $(((value >> (8 * i)) & 255)))"
        i=$((i - 1))
    done
}
data_length=$(stat -c %s "$image")
plist='<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>resource-fork</key><dict/></dict></plist>'
printf '%s' "$plist" >> "$image"
{
    printf 'koly'
    big_endian 4 4
    big_endian 512 4
    head -c 12 /dev/zero      # flags, running data fork offset
    big_endian 0 8            # data fork offset
    big_endian "$data_length" 8
    head -c 176 /dev/zero     # resource fork, segments, checksum
    big_endian "$data_length" 8
    big_endian "${#plist}" 8
    head -c 280 /dev/zero
} >> "$image"
