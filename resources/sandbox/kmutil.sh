#!/bin/sh
#
# kmutil (macOS 11 and later): "load -p PATH" answers as $VANTREL_LOAD_ANSWER says (loaded, approval,
# restart, dependency or fails) with the texts that users of other kexts report (its exit statuses are not
# documented: 1 is assumed); "unload …" unloads; anything else ("clear-staging") only succeeds. Anything
# but an unload can hold at "load". The missing dependency's text (macOS 26, where Apple's FireWire
# family is gone) is the form kmutil uses for a missing library, not one seen from a real Mac.
case "$*" in
    *unload*) forget_loaded; exit 0 ;;
esac
hold load
[ "$1" = load ] || exit 0
slow
case $VANTREL_LOAD_ANSWER in
    approval)
        echo "Extension with identifiers $VANTREL_KEXT_ID not approved to load. Please approve using System Settings." >&2
        forget_loaded
        exit 1
        ;;
    restart)
        echo "A system reboot is required for the operation to take effect." >&2
        forget_loaded
        exit 0
        ;;
    dependency)
        echo "Error Domain=KMErrorDomain Code=1 \"$VANTREL_KEXT_ID names a dependency on 'com.apple.iokit.IOFireWireFamily', which was not found.\"" >&2
        forget_loaded
        exit 1
        ;;
    fails)
        echo "Error Domain=KMErrorDomain Code=31 \"Error occurred while building a collection\"" >&2
        forget_loaded
        exit 1
        ;;
esac
if [ -n "$VANTREL_LOADED_MARKER" ]; then : > "$VANTREL_LOADED_MARKER"; fi
exit 0
