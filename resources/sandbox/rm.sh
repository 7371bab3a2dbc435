#!/bin/sh
#
# rm: the real one, only below the sandbox's root.
only_in_sandbox "$@"
exec /bin/rm "$@"
