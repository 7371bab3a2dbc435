#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# What the installation and the removal share: the staging folders, and finishing what interrupted runs
# left in them. Follows prelude.sh in every administrator script.
#
# - restore FOLDER: for each item that a run set aside in FOLDER/old and whose place is now empty, puts
#   it back, so that the place holds the whole earlier item again. A place whose folder has gone since is
#   given its folder again (root's, 755, as the installation makes it). An item that cannot go back (a
#   link or a file stands on its way) is kept aside in a folder of root's alone (keep_aside), named in the
#   record, and the run goes on. A removal's folder (marked "removing") is left as it is: what it set
#   aside is meant to go.
# - tidy_up: puts back and removes what interrupted runs left: this program's staging folders in
#   /Library, and the root-owned staging folders that earlier versions made in /private/tmp. Run under
#   the lock, so no other run is using them. Only a staging folder that this program made is used: a
#   folder (not a link) of root's that no one else may write to; anything else with such a name is left
#   as it is, and said in the record, for it may be another user's (/Library can be writable by a group).
# - make_stage: makes the staging folder, root's alone (mktemp -d: a new folder, mode 700, under a name
#   no one chose before), on the volume of the installed items, so that putting an item in place is a
#   rename.
restore() {
    if [ -e "$1/removing" ]; then return 0; fi
    with_items put_back "$1"
}
# put_back FOLDER ITEM...: restore's work, for each item.
put_back() {
    folder=$1
    shift
    for item in "$@"; do
        place="$system_root$item"
        aside="$folder/old/${item##*/}"
        if [ -e "$place" ] || [ -L "$place" ] || { [ ! -e "$aside" ] && [ ! -L "$aside" ]; }; then continue; fi
        if ! link_on_way "${item%/*}" && mkdir -p "${place%/*}" 2>/dev/null && mv "$aside" "$place"; then
            continue
        fi
        keep_aside "$aside" "$item"
    done
    return 0
}
# Whether a folder on the way to the relative path $1 below the system's root (or the path itself) is a
# symbolic link, or something other than a folder: nothing is put back through it.
link_on_way() {
    way=""
    rest=$1
    while :; do
        part=${rest%%/*}
        way=${way:+$way/}$part
        if [ -L "$system_root$way" ] || { [ -e "$system_root$way" ] && [ ! -d "$system_root$way" ]; }; then
            return 0
        fi
        if [ "$rest" = "$part" ]; then return 1; fi
        rest=${rest#*/}
    done
}
# Keeps the item $1 (set aside for the item $2) in a new folder of root's alone, and says where.
keep_aside() {
    if kept=$(mktemp -d "${system_root}Library/.vantrel-kept.XXXXXX") && mv "$1" "$kept/"; then
        say "/$2 could not be put back (its folder cannot be made: something else is on its way); the earlier version is kept in $kept."
        say "@vantrel kept /$2 $kept"
    else
        say "/$2 could not be put back, nor kept aside; it is still in $1."
    fi
}
tidy_up() {
    step=tidying
    for leftover in "${system_root}Library"/.vantrel-stage.*; do
        if [ ! -e "$leftover" ] && [ ! -L "$leftover" ]; then continue; fi
        if ! own_stage "$leftover"; then
            say "Left alone: $leftover is not a staging folder of this program's (another user may have made it)."
            continue
        fi
        say "Finishing what an interrupted run left in $leftover."
        restore "$leftover"
        rm -rf "$leftover"
    done
    for leftover in "${system_root}private/tmp"/vantrel.??????; do
        if [ -d "$leftover" ] && [ ! -L "$leftover" ] && [ -O "$leftover" ]; then rm -rf "$leftover"; fi
    done
}
# Whether $1 is a staging folder that this program made: a folder, not a link, of this user's (root's),
# that neither its group nor anyone else may write to.
own_stage() {
    if [ ! -d "$1" ] || [ -L "$1" ] || [ ! -O "$1" ]; then return 1; fi
    case $(ls -ld "$1") in
        d????w* | d???????w*) return 1 ;;
    esac
    return 0
}
make_stage() {
    mkdir -p "${system_root}Library"
    stage=$(mktemp -d "${system_root}Library/.vantrel-stage.XXXXXX")
    mkdir "$stage/new" "$stage/old"
}
