#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# The installation, after prelude.sh and restore.sh. Its own values (besides the prelude's run_id, item,
# kext_tool and kext):
#
#     package_size=BYTES package_sha256=HEX signature_status=STATUS signer=NAME fingerprint=HEX
#     image_sha256=HEX component=NAME
#
# package_size and package_sha256 are the installer package's size in bytes and SHA-256 as the program
# read it; signature_status, signer and fingerprint what pkgutil --check-signature said of it to the
# program (the Status line, the first certificate's name and its SHA-256 fingerprint), which is what the
# user was shown; image_sha256 the disk image's SHA-256 ("-" when the image's file is not known), kept in
# the record; component the package's component whose payload holds the items.
#
# Root never opens a path that a user's process can change: it asks for the package ("@vantrel
# send-package") and the program sends it on the script's standard input, from the file it checked.
# Root writes at most package_size bytes of it into a staging folder that only root can change (on the
# items' own volume), hashing them on the way, and waits no longer than receive_limit seconds for more of
# it; what came must be exactly the checked size, hash and signature the program showed, or nothing is
# installed ("package-changed sha256" or "package-changed signature"). Nothing of it is read before. It is
# expanded and its payload extracted there, by root, without any of the payload's own ACLs, extended
# attributes, file flags, Mac metadata or "._" entries; a staged item that holds a link is refused. The
# items are given to root with modes 755/644, and each is put in place by a rename (the earlier version
# set aside first, and put back if the run stops between the two). Then the kext cache is told that
# /Library/Extensions changed, and as its last command the script asks macOS to load the kext (whose
# answer never fails the script). Each step is announced ("@vantrel step copying", "expanding",
# "extracting", "installing"), and a failure names the step it failed at.
case $package_size in '' | *[!0-9]*) package_size=0 ;; esac
# Seconds without a byte of the package after which root stops waiting for the rest of it.
receive_limit=10
begin installation
say "@vantrel image-sha256 $image_sha256"
say "@vantrel package-sha256 $package_sha256"
say "@vantrel signer $signature_status | $signer | $fingerprint"
tidy_up
make_stage
# The package, from the program: a reader that takes at most its size from standard input (the only read
# of standard input, which then holds nothing else) into a FIFO of root's own, through tee into the
# staging folder and through openssl for its SHA-256. macOS's openssl (LibreSSL) prints "(stdin)= HEX" or
# "SHA256(stdin)= HEX" (OpenSSL 3: "SHA2-256(stdin)= HEX"). A watch ends the reader (SIGKILL: the
# script's trap ignores TERM, and so do its children) once nothing more has come for receive_limit
# seconds: a program that stops sending holds the lock no longer than that.
step=copying
say "@vantrel step copying"
watch_reader() {
    had=-1
    still=0
    while kill -0 "$1" 2>/dev/null; do
        sleep 1
        now=$(wc -c < "$2" 2>/dev/null) || now=0
        if [ "$now" = "$had" ]; then still=$((still + 1)); else still=0; had=$now; fi
        if [ "$still" -ge "$receive_limit" ]; then
            kill -9 "$1" 2>/dev/null || true
            return 0
        fi
    done
}
mkfifo "$stage/incoming"
exec 4<&0 0</dev/null
head -c "$package_size" <&4 >"$stage/incoming" &
reader=$!
exec 4<&-
watch_reader "$reader" "$stage/package.pkg" </dev/null >/dev/null 2>&1 3>&- &
watcher=$!
say "@vantrel send-package"
copied=$(tee "$stage/package.pkg" <"$stage/incoming" | openssl dgst -sha256)
kill -9 "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
reader_status=0
wait "$reader" || reader_status=$?
copied=${copied##*= }
received=$(wc -c < "$stage/package.pkg")
received=$((received))
if [ "$received" != "$package_size" ] || [ "$copied" != "$package_sha256" ]; then
    if [ "$reader_status" -gt 128 ]; then
        say "Nothing more of the installer package came for $receive_limit seconds."
    fi
    if [ "$received" != "$package_size" ]; then
        say "Root received $received of the installer package's $package_size bytes."
    else
        say "The bytes root received are not those that were checked."
    fi
    say "The installer package changed after it was checked; nothing was installed."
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
# What is no longer read goes while the rest goes on (and is waited for before the stage goes).
rm -f "$stage/package.pkg" &
tidying="$!"
# bsdtar (macOS's tar) refuses by default to write through links or outside the folder it extracts to. As
# root it would also restore what the payload records beyond names, data and modes; it is told not to
# (libarchive as Apple ships it, tar/bsdtar.c): no ACLs, no extended attributes (quarantine included), no
# file flags, no Mac metadata, no HFS compression, and no "._NAME" entries, which archive_write_disk merges
# into NAME with copyfile (their ACLs and attributes) whatever the options say.
step=extracting
say "@vantrel step extracting"
mkdir "$stage/payload"
tar --no-acls --no-xattrs --no-fflags --no-mac-metadata --nopreserveHFSCompression --exclude '._*' \
    -xf "$stage/pkg/$component/Payload" -C "$stage/payload"
rm -rf "$stage/pkg" &
tidying="$tidying $!"
step=staging
say "@vantrel step installing"
# No folder on an item's way, and no item, may be a link: a move through it would reach outside the stage.
refuse_link() {
    say "The driver files hold a symbolic link ($1); nothing was installed."
    conclude "link-refused $1"
    exit 3
}
refuse_links_on_way() {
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
}
with_items refuse_links_on_way
require_items() {
    for item in "$@"; do
        if [ ! -e "$stage/payload/$item" ]; then
            say "The package has no ${item}."
            exit 1
        fi
    done
}
with_items require_items
# One command for all the items (their names differ), each function's list made from the items in place.
stage_items() {
    for item in "$@"; do
        set -- "$@" "$stage/payload/$item"
        shift
    done
    mv "$@" "$stage/new/"
}
with_items stage_items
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
# place, one item after the other (an item set aside is missing from what the status sees). An
# interruption between the two leaves the earlier one aside, and the next run (or this one's EXIT trap)
# puts it back. No old file stays inside a bundle, whose signature would then break.
step=swapping
make_places() {
    for item in "$@"; do
        set -- "$@" "$system_root${item%/*}"
        shift
    done
    mkdir -p "$@"
}
with_items make_places
swap_items() {
    for item in "$@"; do
        place="$system_root$item"
        if [ -e "$place" ] || [ -L "$place" ]; then mv "$place" "$stage/old"; fi
        mv "$stage/new/${item##*/}" "$place"
    done
}
with_items swap_items
# The earlier versions go (with what is left of the package and its expansion); a write inside an existing
# bundle does not change the folder's time, which the kext cache watches.
finish_tidying
rm -rf "$stage"
stage=""
touch "$system_root${kext%/*}"
request_load
conclude installed
