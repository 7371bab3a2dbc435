#!/bin/sh
#
# kextload PATH (up to macOS 10.15), answering as $VANTREL_LOAD_ANSWER says: loaded, approval (macOS
# waits for the user's approval), restart (loaded after a restart), dependency (a library that the kext
# needs is missing) or fails. The texts and exit statuses follow kext_tools' kextload_main.c: its "failed
# to load - …" line with xnu's error string (err_libkern.sub), 27 for the system policy, 71 (EX_OSERR) for
# other failures. It can hold at "load".
hold load
slow
case $VANTREL_LOAD_ANSWER in
    approval)
        echo "$1 failed to load - (libkern/kext) system policy prevents loading; check the system/kernel logs for errors or try kextutil(8)." >&2
        forget_loaded
        exit 27
        ;;
    restart)
        echo "$1: a system restart is required before the extension can be loaded." >&2
        forget_loaded
        exit 71
        ;;
    dependency)
        echo "$1 failed to load - (libkern/kext) dependency resolution failure; check the system/kernel logs for errors or try kextutil(8)." >&2
        forget_loaded
        exit 71
        ;;
    fails)
        echo "$1 failed to load - (libkern/kext) link error; check the system/kernel logs for errors or try kextutil(8)." >&2
        forget_loaded
        exit 71
        ;;
esac
if [ -n "$VANTREL_LOADED_MARKER" ]; then : > "$VANTREL_LOADED_MARKER"; fi
exit 0
