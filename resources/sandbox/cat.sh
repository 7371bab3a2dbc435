#!/bin/sh
#
# cat: the real one. Root's one read of the installer package can hold at "stage".
case "$1" in *.pkg) hold stage ;; esac
exec /bin/cat "$@"
