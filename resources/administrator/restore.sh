#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# What the installation and the removal share: the staging folders, and finishing what interrupted runs
# left in them. Follows prelude.sh in every administrator script.
#
# - restore FOLDER: for each item that a run set aside in FOLDER/old and whose place is now empty, puts
#   it back, so that the place holds the whole earlier item again. A removal's folder (marked
#   "removing") is left as it is: what it set aside is meant to go.
# - tidy_up: puts back and removes what interrupted runs left: this program's staging folders in
#   /Library, and the root-owned staging folders that earlier versions made in /private/tmp. Run under
#   the lock, so no other run is using them.
# - make_stage: makes the staging folder, root's alone (mode 700), on the volume of the installed items,
#   so that putting an item in place is a rename.
restore() {
    if [ -e "$1/removing" ]; then return 0; fi
    folder=$1
    set -f
    IFS=$newline
    # shellcheck disable=SC2086 # one item a line
    set -- $items
    unset IFS
    set +f
    for item in "$@"; do
        place="$system_root$item"
        aside="$folder/old/${item##*/}"
        if [ ! -e "$place" ] && [ ! -L "$place" ] && { [ -e "$aside" ] || [ -L "$aside" ]; }; then mv "$aside" "$place"; fi
    done
    return 0
}
tidy_up() {
    step=tidying
    for leftover in "${system_root}Library"/.vantrel-stage.*; do
        if [ -d "$leftover" ] && [ ! -L "$leftover" ]; then
            say "Finishing what an interrupted run left in $leftover."
            restore "$leftover"
            rm -rf "$leftover"
        fi
    done
    for leftover in "${system_root}private/tmp"/vantrel.??????; do
        if [ -d "$leftover" ] && [ ! -L "$leftover" ] && [ -O "$leftover" ]; then rm -rf "$leftover"; fi
    done
}
make_stage() {
    mkdir -p "${system_root}Library"
    stage=$(mktemp -d "${system_root}Library/.vantrel-stage.XXXXXX")
    mkdir "$stage/new" "$stage/old"
}
