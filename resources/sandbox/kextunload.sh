#!/bin/sh
#
# kextunload (up to macOS 10.15): the driver is no longer loaded.
forget_loaded
exit 0
