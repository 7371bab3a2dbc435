#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# Asks macOS once more to load the installed kext ("Ask Again"), after prelude.sh and restore.sh, under
# the lock; it copies, moves and removes nothing. Its own values (after the prelude's "--"):
#
#     KEXT_TOOL KEXT
#
# KEXT_TOOL is "kextload" (up to macOS 10.15) or "kmutil" (from 11 on); KEXT is the kernel extension's item.
kext_tool=$1
kext=$2
begin load-request
request_load "$kext_tool" "$system_root$kext"
conclude asked
