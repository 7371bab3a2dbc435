#!/bin/sh
#
# The beginning of every stand-in of macOS's own tools in the sandbox where the program's tests and
# vantrel-demo run the administrator scripts (runScriptInSandbox). A stand-in is this file, then its
# tool's part; it is named as the tool it stands in for. It records its call (its name and arguments, a
# line in $VANTREL_SANDBOX_LOG), then its part does what the tool would do.
#
# - hold POINT waits, the first time that point is reached in the sandbox ($VANTREL_HOLD_AT), until
#   $VANTREL_HOLD_FILE exists (two minutes at most), having made "$VANTREL_HOLD_FILE.reached" (so that a
#   test can act while the script is held there).
# - only_in_sandbox ARGUMENT... ends the stand-in, having done nothing, when a path argument is outside
#   the sandbox's root ($VANTREL_SANDBOX_ROOT).
# - forget_loaded: macOS no longer has the driver loaded ($VANTREL_LOADED_MARKER goes, when there is one).
# - slow: a step of root's that takes a while on a Mac (copying, expanding and extracting the package,
#   putting the kext in place, loading it) waits $VANTREL_SLOW seconds, when set (vantrel-demo --slow), so
#   that the installation page's steps can be seen.
# With $VANTREL_ENVIRONMENT_LOG set, it also records the environment it was given there (each variable
# ended by a NUL).
printf '%s\n' "${0##*/} $*" >> "$VANTREL_SANDBOX_LOG"
if [ -n "$VANTREL_ENVIRONMENT_LOG" ]; then env -0 >> "$VANTREL_ENVIRONMENT_LOG"; fi
hold() {
    if [ "$VANTREL_HOLD_AT" = "$1" ] && [ -n "$VANTREL_HOLD_FILE" ] && [ ! -e "$VANTREL_HOLD_FILE.reached" ]; then
        : > "$VANTREL_HOLD_FILE.reached"
        waited=0
        while [ ! -e "$VANTREL_HOLD_FILE" ] && [ "$waited" -lt 6000 ]; do
            sleep 0.02
            waited=$((waited + 1))
        done
    fi
}
only_in_sandbox() {
    for a in "$@"; do
        case "$a" in
            -*) ;;
            "$VANTREL_SANDBOX_ROOT"/*) ;;
            *) echo "${0##*/}: $a is outside the sandbox; nothing was done" >&2; exit 1 ;;
        esac
    done
}
forget_loaded() {
    if [ -n "$VANTREL_LOADED_MARKER" ]; then /bin/rm -f "$VANTREL_LOADED_MARKER"; fi
}
slow() {
    if [ -n "$VANTREL_SLOW" ]; then sleep "$VANTREL_SLOW"; fi
}
