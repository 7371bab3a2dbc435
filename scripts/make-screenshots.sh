#!/usr/bin/env bash
# Runs vantrel-demo under a virtual X server, walks through the wizard with clicks and saves pictures in
# docs/: each page, the download and the installation in progress (--slow), the last page with its
# note, and an installation that fails midway (--broken-payload) with its error box and the page after
# it. Run it again when the look changes.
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
cache=/tmp/vantrel-screenshots
rm -rf "$cache"
demo=""
trap 'kill $demo $xvfb 2>/dev/null || true; rm -rf "$cache"' EXIT
sleep 1
mkdir -p "$out"

start_demo() {   # options of vantrel-demo
    [ -z "$demo" ] || { kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; }
    XDG_CACHE_HOME="$cache" "$root/build/vantrel-demo" "$@" >/dev/null &
    demo=$!
    window=$(xdotool search --sync --onlyvisible --name "Vantrel" | head -n 1)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y of the window's content
}
click() {   # x y in the window's content, then a pause
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    sleep "${3:-0.7}"
}
shot() {
    import -window root -crop "600x400+$X+$Y" +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
alert_shot() {   # the error box with some of the window around it
    alert=$(xdotool search --sync --onlyvisible --name "^Error$" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$alert" | sed 's/^/ALERT_/')"
    import -window root -crop "$((ALERT_WIDTH + 40))x$((ALERT_HEIGHT + 40))+$((ALERT_X - 20))+$((ALERT_Y - 20))" \
        +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
answer_alert() {   # its only button, "OK", a fixed distance above its bottom edge
    xdotool mousemove --sync $((ALERT_X + ALERT_WIDTH / 2)) $((ALERT_Y + ALERT_HEIGHT - 43))
    sleep 0.3
    xdotool click 1
    sleep 0.7
    # Without a window manager nothing repaints what the box covered: showing the window again does.
    xdotool windowunmap --sync "$window" windowmap --sync "$window"
    sleep 0.7
}
next() { click 418 380 "$@"; }
back() { click 310 380; }
download() { click 66 140 "$@"; }

# The whole way, slowly enough to see the work.
start_demo --slow
shot 1-introduction
next; shot 2-download
download 1.4; shot 2-downloading         # about half of the image has arrived
sleep 2.3; shot 2-opening                # the image is handed to the system; waiting for its volume
sleep 3                                  # mounted, and on past the mount page
shot 4-ready-to-install
back; shot 3-mount
next
next 1.9; shot 5-run-installation        # extracting the driver files
sleep 2; shot 5-waiting-for-approval     # the system's password dialog would be up
sleep 6; shot 6-installation-finished    # with the note about allowing the driver

# An installation that fails midway: the script's own message and the log.
start_demo --broken-payload
next; download 2; next 2.5
alert_shot error-box
answer_alert
shot 5-run-installation-failed
