#!/usr/bin/env bash
# Renders the application icon's source, resources/icon.svg, into resources/icon.png (1024 x 1024), which
# the build gives to juce_add_gui_app (macOS: Icon.icns in the bundle) and to the window (Linux). Run it
# after changing the source; both files are committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v rsvg-convert >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends librsvg2-bin
fi

rsvg-convert --width 1024 --height 1024 --format png --output "$root/resources/icon.png" "$root/resources/icon.svg"
echo "rendered resources/icon.png"
