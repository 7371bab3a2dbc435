#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# The removal, after prelude.sh and restore.sh. Its own values (besides the prelude's run_id, item,
# kext_tool and kext):
#
#     agent=ITEM bundle_id=ID console_user=UID
#
# agent is the LaunchAgent's item; bundle_id the kext's bundle identifier (empty when it is not known);
# console_user the user at the screen (0 or less: nobody).
#
# It decides what to remove itself, under the lock and after finishing what interrupted runs left (which
# may put back an item that one of them had set aside): every one of the driver's items that is there
# then, each announced by a line "@vantrel removing ITEM". It first stops, before anything is removed,
# when one of those items is a symbolic link; then asks macOS to unload the kext (by bundle identifier,
# or by path when that is not known) and, for a console user, to stop the LaunchAgent in that user's
# session, neither of which can fail the script (a driver in use goes at the restart); then removes
# those items (each by a rename out of its place, into a folder marked as a removal's, which then goes:
# an interruption leaves every item either in place, whole, or gone), tells the kext cache that
# /Library/Extensions changed, and clears the copy that macOS staged for its collection or its cache
# (never fatal): on 10.15 "kextcache --prune-staging", which removes only the staged kexts whose
# original has gone (kext_tools 623, staging.m), where --clear-staging would remove every vendor's; from
# 11 on "kmutil clear-staging". Its result is "removed" only when none of the driver's items is there at
# the end; otherwise "incomplete ITEM", naming one that is still there.
begin removal
tidy_up
step=checking
refuse_links() {
    for item in "$@"; do
        if [ -L "$system_root$item" ]; then
            say "$system_root$item is a symbolic link; nothing was removed."
            conclude "link-refused /$item"
            exit 3
        fi
    done
}
with_items refuse_links
# From here on, what is there is what the removal removes.
announce_items() {
    for item in "$@"; do
        if [ -e "$system_root$item" ]; then say "@vantrel removing /$item"; fi
    done
}
with_items announce_items
step=unloading
unload() {
    if [ -n "$bundle_id" ]; then run_kext_tool unload-id "$bundle_id"; else run_kext_tool unload "$system_root$kext"; fi
}
if [ -e "$system_root$kext" ]; then
    unload || say "The driver could not be unloaded now (status $?); it goes at the restart."
fi
if [ "$console_user" -gt 0 ] && [ -e "$system_root$agent" ]; then
    launchctl bootout "gui/$console_user" "$system_root$agent" || say "The helper was not running (status $?)."
fi
step=removing
make_stage
: > "$stage/removing"
set_aside() {
    for item in "$@"; do
        place="$system_root$item"
        if [ -e "$place" ] || [ -L "$place" ]; then mv "$place" "$stage/old"; fi
    done
}
with_items set_aside
rm -rf "$stage"
stage=""
touch "$system_root${kext%/*}"
step=clearing
run_kext_tool clear-staging || say "The staged copy of the driver could not be cleared (status $?)."
# Removed only when every item is gone, whatever else (an interrupted run's item put back, another
# program) brought one back.
step=verifying
verify_gone() {
    for item in "$@"; do
        if [ -e "$system_root$item" ] || [ -L "$system_root$item" ]; then
            say "/$item is still there."
            conclude "incomplete /$item"
            exit 5
        fi
    done
}
with_items verify_gone
conclude removed
