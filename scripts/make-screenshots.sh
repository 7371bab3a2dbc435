#!/usr/bin/env bash
# Runs vantrel-demo under a virtual X server, walks through the wizard with clicks and saves a PNG of
# each of the six pages and of an error box in docs/. Run it again when the look changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs"

bash "$root/scripts/install-deps.sh"
if ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends xdotool imagemagick
fi
bash "$root/scripts/build.sh" >/dev/null

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display
cache=$(mktemp -d)
trap 'kill $demo $xvfb 2>/dev/null || true; rm -rf "$cache"' EXIT
sleep 1

XDG_CACHE_HOME="$cache" "$root/build/vantrel-demo" >/dev/null &
demo=$!
window=$(xdotool search --sync --onlyvisible --name "Vantrel" | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y of the window's content
mkdir -p "$out"

click() {   # x y in the window's content
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    sleep "${3:-0.7}"
}
shot() {
    import -window root -crop "600x400+$X+$Y" +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
next() { click 418 380 "$@"; }
back() { click 310 380 "$@"; }

shot 1-introduction
next; shot 2-download
next; shot 3-mount
next; shot 4-ready-to-install
# Without a mounted disk image the installation stops with an error box.
next 2; shot error-box
alert=$(xdotool search --onlyvisible --name "Error" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$alert" | sed 's/^/ALERT_/')"
xdotool mousemove --sync $((ALERT_X + ALERT_WIDTH / 2)) $((ALERT_Y + ALERT_HEIGHT - 25)) click 1
sleep 0.7; shot 5-run-installation
back; back; back
click 66 140 3            # Download: fetched, mounted, and on to "Ready To Install"
next 3; shot 6-installation-finished
