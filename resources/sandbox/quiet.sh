#!/bin/sh
#
# chown, launchctl and kextcache: only recorded (the sandbox has no root's users, no launchd sessions and
# no kext cache).
exit 0
