#!/bin/sh
#
# cp: the real one, without macOS's -X (leave extended attributes behind), which GNU cp does not know and
# does without (it copies none unless asked). Root's copy of the installer package can hold at "stage", and
# is slow with --slow.
first=1
for a in "$@"; do
    if [ "$first" = 1 ]; then set --; first=0; fi
    case "$a" in
        -*X*) a=$(printf '%s' "$a" | tr -d X); [ "$a" = - ] && continue ;;
    esac
    set -- "$@" "$a"
done
for a in "$@"; do last=$a; done
case "$last" in */package.pkg) hold stage; slow ;; esac
exec /bin/cp "$@"
