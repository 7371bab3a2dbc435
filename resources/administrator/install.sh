#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# The installation, after prelude.sh and restore.sh. Its own values (after the prelude's "--"):
#
#     PAYLOAD KEXT_TOOL KEXT
#
# PAYLOAD is the folder that holds the items at their places below it (the extracted package); KEXT_TOOL
# is "kextload" (up to macOS 10.15) or "kmutil" (from 11 on); KEXT is the kernel extension's item.
#
# It takes the lock, finishes what interrupted runs left, copies the items from the payload once into a
# staging folder that only root can change (on the items' own volume), refuses a staged copy that holds
# a link, gives the copies to root with modes 755/644, puts each in place by a rename (the earlier
# version set aside first, and put back if the run stops between the two), tells the kext cache that
# /Library/Extensions changed, and as its last command asks macOS to load the kext (whose answer never
# fails the script).
payload=$1
kext_tool=$2
kext=$3
begin installation
tidy_up
set -f
IFS=$newline
# shellcheck disable=SC2086 # one item a line
set -- $items
unset IFS
set +f
# Each item is read from the user's folder once, into the staging folder; from here on only the staged
# copies are used.
step=staging
make_stage
for item in "$@"; do
    cp -RX "$payload/$item" "$stage/new"
done
links=$(find "$stage/new" -type l)
if [ -n "$links" ]; then
    link=$(printf '%s\n' "$links" | head -n 1)
    link=${link#"$stage/new"/}
    say "The driver files hold a symbolic link ($link); nothing was installed."
    conclude "link-refused $link"
    exit 3
fi
# Owned by root and writable by no one else, as macOS requires of kexts and LaunchAgents; readable by
# everyone and executable where they were executable, whatever the user's umask was when the files were
# extracted.
chown -R root:wheel "$stage/new"
chmod -R u=rwX,go=rX "$stage/new"
# Each item replaces its earlier version whole: the earlier one is set aside, the new one renamed into its
# place. An interruption between the two leaves the earlier one aside, and the next run (or this one's
# EXIT trap) puts it back. No old file stays inside a bundle, whose signature would then break.
step=swapping
for item in "$@"; do
    mkdir -p "$system_root${item%/*}"
done
for item in "$@"; do
    place="$system_root$item"
    if [ -e "$place" ] || [ -L "$place" ]; then mv "$place" "$stage/old"; fi
    mv "$stage/new/${item##*/}" "$place"
done
# The earlier versions go; a write inside an existing bundle does not change the folder's time, which the
# kext cache watches.
rm -rf "$stage"
stage=""
touch "$system_root${kext%/*}"
request_load "$kext_tool" "$system_root$kext"
conclude installed
