#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# The installation, after prelude.sh and restore.sh. Its own values (after the prelude's "--"):
#
#     PACKAGE PACKAGE_SHA256 STATUS SIGNER FINGERPRINT IMAGE_SHA256 COMPONENT KEXT_TOOL KEXT
#
# PACKAGE is the installer package on the mounted volume; PACKAGE_SHA256 its SHA-256 as the program read
# it; STATUS, SIGNER and FINGERPRINT what pkgutil --check-signature said of it to the program (the Status
# line, the first certificate's name and its SHA-256 fingerprint), which is what the user was shown;
# IMAGE_SHA256 the disk image's SHA-256 ("-" when the image's file is not known), kept in the record;
# COMPONENT the package's component whose payload holds the items; KEXT_TOOL "kextload" (up to macOS
# 10.15) or "kmutil" (from 11 on); KEXT the kernel extension's item.
#
# Nothing that a user's process can change is read after it was checked: the package is copied once into
# a staging folder that only root can change (on the items' own volume); that copy must have the hash and
# the signature the program checked and showed, or nothing is installed ("package-changed sha256" or
# "package-changed signature"). It is expanded and its payload extracted there, by root; a staged item
# that holds a link is refused. The items are given to root with modes 755/644, and each is put in place
# by a rename (the earlier version set aside first, and put back if the run stops between the two). Then
# the kext cache is told that /Library/Extensions changed, and as its last command the script asks macOS
# to load the kext (whose answer never fails the script). Each step is announced ("@vantrel step copying",
# "expanding", "extracting", "installing"), and a failure names the step it failed at.
package=$1
package_sha256=$2
signature_status=$3
signer=$4
fingerprint=$5
image_sha256=$6
component=$7
kext_tool=$8
kext=$9
begin installation
say "@vantrel image-sha256 $image_sha256"
say "@vantrel package-sha256 $package_sha256"
say "@vantrel signer $signature_status | $signer | $fingerprint"
tidy_up
set -f
IFS=$newline
# shellcheck disable=SC2086 # one item a line
set -- $items
unset IFS
set +f
make_stage
# One read of the user's package, which must be a plain file; everything after reads root's copy.
step=copying
say "@vantrel step copying"
if [ ! -f "$package" ] || [ -L "$package" ]; then
    say "The installer package is not a file: $package"
    exit 1
fi
cp -X "$package" "$stage/package.pkg"
# From here on only root's copy is read, in a folder no one else can change. macOS's openssl (LibreSSL)
# prints "SHA256(PATH)= HEX" (OpenSSL 3: "SHA2-256(PATH)= HEX") and hashes several times faster than shasum.
copied=$(openssl dgst -sha256 "$stage/package.pkg")
copied=${copied##*= }
if [ "$copied" != "$package_sha256" ]; then
    say "The installer package changed after it was checked (SHA-256 $copied); nothing was installed."
    conclude "package-changed sha256"
    exit 6
fi
# pkgutil's answer on standard output; its notes on standard error go to the record. Its fields are read
# by signature_field, exactly as the program read them (PackageSignature::read).
signature=$(pkgutil --check-signature "$stage/package.pkg") || true
# signature_field WANT prints one field of pkgutil --check-signature's answer (on standard input): "status"
# (the first Status line), "signer" (the first certificate's name, on the first line that begins "1. ") or
# "fingerprint" (its SHA-256: the lines after "SHA256 Fingerprint:" up to the rule below them or the next
# certificate, without spaces and tabs, in capitals, and only when that is 64 hexadecimal digits). Lines
# end at every line feed and every carriage return; a line's spaces and tabs at its ends do not count. It
# compares and cuts bytes only (no regular expression, no toupper): Apple's awk from macOS 11 on stops
# ("towc: multibyte conversion failure") where those meet a byte that its locale cannot decode.
signature_field() {
    awk -v want="$1" '
        function blank(c) { return c == " " || c == "\t" }
        function blanks_off(s) {
            while (s != "" && blank(substr(s, 1, 1))) s = substr(s, 2)
            while (s != "" && blank(substr(s, length(s), 1))) s = substr(s, 1, length(s) - 1)
            return s
        }
        function begins(s, p) { return substr(s, 1, length(p)) == p }
        function read_line(s,    i, c) {
            if (want == "status" && begins(s, "Status:")) { print blanks_off(substr(s, 8)); done = 1 }
            else if (want == "signer" && begins(s, "1. ")) { print blanks_off(substr(s, 3)); done = 1 }
            else if (want != "fingerprint") return
            else if (taking && (begins(s, "-") || begins(s, "2. "))) done = 1
            else if (taking) { for (i = 1; i <= length(s); i++) if (!blank(c = substr(s, i, 1))) found = found c }
            else if (signer && begins(s, "2. ")) done = 1
            else if (signer && begins(s, "SHA256 Fingerprint:")) taking = 1
            else if (begins(s, "1. ")) signer = 1
        }
        { n = split($0, part, "\r"); for (i = 1; i <= n && !done; i++) read_line(blanks_off(part[i])) }
        done { exit }
        END {
            if (want != "fingerprint" || length(found) != 64) exit
            digits = "0123456789ABCDEF0123456789abcdef"
            for (i = 1; i <= 64; i++) {
                k = index(digits, substr(found, i, 1))
                if (k == 0) exit
                upper = upper substr(digits, (k - 1) % 16 + 1, 1)
            }
            print upper
        }
    '
}
found_status=$(printf '%s\n' "$signature" | signature_field status)
found_signer=$(printf '%s\n' "$signature" | signature_field signer)
found_fingerprint=$(printf '%s\n' "$signature" | signature_field fingerprint)
if [ "$found_status" != "$signature_status" ] || [ "$found_signer" != "$signer" ] ||
    [ "$found_fingerprint" != "$fingerprint" ]; then
    say "pkgutil now says: $found_status | $found_signer | $found_fingerprint"
    say "The installer package's signature is not the one that was checked; nothing was installed."
    conclude "package-changed signature"
    exit 6
fi
step=expanding
say "@vantrel step expanding"
pkgutil --expand "$stage/package.pkg" "$stage/pkg"
# bsdtar (macOS's tar) refuses by default to write through links or outside the folder it extracts to.
step=extracting
say "@vantrel step extracting"
mkdir "$stage/payload"
tar -xf "$stage/pkg/$component/Payload" -C "$stage/payload"
step=staging
say "@vantrel step installing"
# No folder on an item's way, and no item, may be a link: a move through it would reach outside the stage.
refuse_link() {
    say "The driver files hold a symbolic link ($1); nothing was installed."
    conclude "link-refused $1"
    exit 3
}
for item in "$@"; do
    path=""
    rest=$item
    while :; do
        part=${rest%%/*}
        path=${path:+$path/}$part
        if [ -L "$stage/payload/$path" ]; then refuse_link "$path"; fi
        if [ "$rest" = "$part" ]; then break; fi
        rest=${rest#*/}
    done
done
for item in "$@"; do
    if [ ! -e "$stage/payload/$item" ]; then
        say "The package has no ${item}."
        exit 1
    fi
    mv "$stage/payload/$item" "$stage/new/${item##*/}"
done
links=$(find "$stage/new" -type l)
if [ -n "$links" ]; then
    link=$(printf '%s\n' "$links" | head -n 1)
    refuse_link "${link#"$stage/new"/}"
fi
# Owned by root and writable by no one else, as macOS requires of kexts and LaunchAgents; readable by
# everyone and executable where they were executable, whatever was recorded in the payload.
chown -R root:wheel "$stage/new"
chmod -R u=rwX,go=rX "$stage/new"
# Each item replaces its earlier version whole: the earlier one is set aside, the new one renamed into its
# place. An interruption between the two leaves the earlier one aside, and the next run (or this one's
# EXIT trap) puts it back. No old file stays inside a bundle, whose signature would then break.
step=swapping
for item in "$@"; do
    mkdir -p "$system_root${item%/*}"
done
for item in "$@"; do
    place="$system_root$item"
    if [ -e "$place" ] || [ -L "$place" ]; then mv "$place" "$stage/old"; fi
    mv "$stage/new/${item##*/}" "$place"
done
# The earlier versions go (with the package and its expansion); a write inside an existing bundle does
# not change the folder's time, which the kext cache watches.
rm -rf "$stage"
stage=""
touch "$system_root${kext%/*}"
request_load "$kext_tool" "$system_root$kext"
conclude installed
