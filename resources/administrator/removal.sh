#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# The removal, after prelude.sh and restore.sh. Its own values (after the prelude's "--"):
#
#     KEXT_TOOL KEXT AGENT BUNDLE_ID CONSOLE_USER ITEM...
#
# KEXT_TOOL is "kextload" (up to macOS 10.15) or "kmutil" (from 11 on); KEXT and AGENT are the kernel
# extension's and the LaunchAgent's items; BUNDLE_ID is the kext's bundle identifier (empty when it is
# not known); CONSOLE_USER is the user at the screen (0 or less: nobody); the ITEMs are the items to
# remove, those installed now.
#
# It first stops, before anything is removed, when one of those items is a symbolic link; then asks macOS
# to unload the kext (by bundle identifier, or by path when that is not known) and, for a console user,
# to stop the LaunchAgent in that user's session, neither of which can fail the script (a driver in use
# goes at the restart); then removes exactly those items (each by a rename out of its place, into a
# folder marked as a removal's, which then goes: an interruption leaves every item either in place,
# whole, or gone), tells the kext cache that /Library/Extensions changed, and clears the copy that macOS
# staged for its collection or its cache (never fatal): on 10.15 "kextcache --prune-staging", which
# removes only the staged kexts whose original has gone (kext_tools 623, staging.m), where
# --clear-staging would remove every vendor's; from 11 on "kmutil clear-staging".
kext_tool=$1
kext=$2
agent=$3
bundle_id=$4
console_user=$5
shift 5
begin removal
tidy_up
step=checking
for item in "$@"; do
    if [ -L "$system_root$item" ]; then
        say "$system_root$item is a symbolic link; nothing was removed."
        conclude "link-refused /$item"
        exit 3
    fi
done
step=unloading
unload() {
    case $kext_tool in
        kextload) if [ -n "$bundle_id" ]; then kextunload -b "$bundle_id"; else kextunload "$system_root$kext"; fi ;;
        *) if [ -n "$bundle_id" ]; then kmutil unload -b "$bundle_id"; else kmutil unload -p "$system_root$kext"; fi ;;
    esac
}
if listed "$kext" "$@"; then
    unload || say "The driver could not be unloaded now (status $?); it goes at the restart."
fi
if [ "$console_user" -gt 0 ] && listed "$agent" "$@"; then
    launchctl bootout "gui/$console_user" "$system_root$agent" || say "The helper was not running (status $?)."
fi
step=removing
make_stage
: > "$stage/removing"
for item in "$@"; do
    place="$system_root$item"
    if [ -e "$place" ] || [ -L "$place" ]; then mv "$place" "$stage/old"; fi
done
rm -rf "$stage"
stage=""
touch "$system_root${kext%/*}"
step=clearing
case $kext_tool in
    kextload) kextcache --prune-staging || say "The staged copy of the driver could not be cleared (status $?)." ;;
    *) kmutil clear-staging || say "The staged copy of the driver could not be cleared (status $?)." ;;
esac
conclude removed
