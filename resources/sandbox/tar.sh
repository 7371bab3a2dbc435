#!/bin/sh
#
# tar: macOS's tar is bsdtar, which reads the payload's cpio archive (GNU tar cannot). It can hold at
# "extract" and is slow with --slow; with $VANTREL_BROKEN_PAYLOAD set, the DHS folder is left out of what it extracted.
hold extract
slow
/usr/bin/bsdtar "$@" || exit
if [ -n "$VANTREL_BROKEN_PAYLOAD" ]; then
    into=""
    taking=0
    for a in "$@"; do
        if [ "$taking" = 1 ]; then into=$a; fi
        taking=0
        if [ "$a" = -C ]; then taking=1; fi
    done
    if [ -n "$into" ]; then /bin/rm -rf "$into/Library/Application Support/Digidesign/DHS"; fi
fi
