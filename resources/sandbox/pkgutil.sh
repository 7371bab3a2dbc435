#!/bin/sh
#
# pkgutil: --check-signature answers what the test or the demo chose ($VANTREL_SIGNATURE_ANSWER, with the
# exit status $VANTREL_SIGNATURE_STATUS); --expand unpacks a flat package (a xar archive) below the
# sandbox's root, into a folder that must not exist yet, as pkgutil does.
case "$1" in
    --check-signature)
        printf '%s' "$VANTREL_SIGNATURE_ANSWER"
        exit "${VANTREL_SIGNATURE_STATUS:-0}"
        ;;
    --expand)
        only_in_sandbox "$3"
        if [ -e "$3" ] || [ -L "$3" ]; then
            echo "Error: $3 already exists." >&2
            exit 1
        fi
        /bin/mkdir "$3" || exit 1
        slow
        if ! /usr/bin/bsdtar -xf "$2" -C "$3"; then
            echo "Error: Could not open package for expansion: $2" >&2
            exit 1
        fi
        ;;
    *)
        echo "pkgutil: the sandbox's stand-in knows --check-signature and --expand only" >&2
        exit 1
        ;;
esac
