#!/bin/sh
#
# mkfifo: the real one, only below the sandbox's root. Root's staging of the installer package (the FIFO
# through which it receives it) can hold at "stage", and is slow with --slow.
only_in_sandbox "$@"
hold stage
slow
exec /usr/bin/mkfifo "$@"
