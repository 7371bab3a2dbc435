#!/bin/sh
#
# mv: the real one, only below the sandbox's root. Moving a new item from the staging folder into its
# place can hold at "swap" (right after the earlier item was set aside); the kext's is slow with --slow.
only_in_sandbox "$@"
case "$1" in */new/*) hold swap ;; esac
case "$1" in */new/*.kext) slow ;; esac
exec /bin/mv "$@"
