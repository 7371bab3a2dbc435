#!/bin/sh
# shellcheck disable=SC2034,SC2154 # variables that prelude.sh sets and reads
#
# Asks macOS once more to load the installed kext ("Ask Again"), after prelude.sh and restore.sh, under
# the lock; it copies, moves and removes nothing. It has no values of its own besides the prelude's
# (run_id, item, kext_tool, kext).
begin load-request
request_load
conclude asked
