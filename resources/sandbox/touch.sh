#!/bin/sh
#
# touch: the real one (the sandbox's folders are the program's own).
exec /usr/bin/touch "$@"
