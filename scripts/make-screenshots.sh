#!/usr/bin/env bash
# Runs vantrel-demo under a virtual X server, walks through the wizard with clicks and saves pictures in
# docs/, all in the light appearance, and a few (first page, last page, an error box) in the dark one too:
# each page; the download and the installation in progress (--slow); the last page for each of macOS's
# answers to the load request; an installation that fails midway (--broken-payload), with its error box and
# the page after it; the driver's status (working; ready with nothing on the FireWire bus) and the
# removal's question; a diagnostic report's listing; the status after the restart (--after-restart), for a working driver, a ready one
# and an interface that is connected while the driver is not loaded; on macOS 26 the first page's box and the
# status. Run it again when the look changes.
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

fresh=--fresh
start_demo() {   # options of vantrel-demo; every run starts from a fresh sandbox, unless fresh is empty
    [ -z "$demo" ] || { kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; }
    # shellcheck disable=SC2086
    XDG_CACHE_HOME="$cache" "$root/build/vantrel-demo" $fresh "$@" >/dev/null 2>&1 &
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
find_box() {   # a window by its title: BOX_X, BOX_Y, BOX_WIDTH, BOX_HEIGHT
    box=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
}
box_shot() {   # the box found last, with some of what is around it
    import -window root -crop "$((BOX_WIDTH + 40))x$((BOX_HEIGHT + 40))+$((BOX_X - 20))+$((BOX_Y - 20))" \
        +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
box_click() {   # x y in the box found last
    xdotool mousemove --sync $((BOX_X + $1)) $((BOX_Y + $2)) click 1
    sleep "${3:-0.7}"
}
repaint() {
    # Without a window manager nothing repaints what a closed box covered: showing the window again does.
    xdotool windowunmap --sync "$window" windowmap --sync "$window"
    sleep 0.7
}
answer_error() {   # the error box's "OK", the left of its two buttons, a fixed distance above its bottom edge
    box_click $((BOX_WIDTH / 2 - 60)) $((BOX_HEIGHT - 43))
    repaint
}
next() { click 418 380 "$@"; }
back() { click 310 380; }
download() { click 66 140 "$@"; }

# The whole way, slowly enough to see the work.
start_demo --slow --appearance light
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
sleep 7; shot 6-installation-finished    # macOS waits for approval: allow, then restart

# The last page for each of the other answers of macOS.
for answer in restart loaded fails; do
    start_demo --appearance light --load "$answer"
    next; download 2; next 3
    shot "6-installation-finished-$answer"
done

# An installation that fails midway: the script's own message and the log, then Try Again.
start_demo --broken-payload --appearance light
next; download 2; next 2.5
find_box "^Error$"
box_shot error-box
answer_error
shot 5-run-installation-failed

# The driver's status: working, then waiting with nothing on the FireWire bus; and the removal's question.
start_demo --installed --loaded yes --firewire interface --appearance light
shot 1-introduction-installed
click 522 148 1.5
find_box "^Driver Status$"
box_shot status-working
start_demo --installed --loaded no --firewire empty --appearance light
click 522 148 1.5
find_box "^Driver Status$"
box_shot status-ready-no-device
box_click 635 $((BOX_HEIGHT - 25)) 1
find_box "^Remove Driver$"
box_shot remove-question

# A diagnostic report: what the file will hold, before it is saved.
start_demo --installed --loaded no --firewire empty --appearance light
click 522 148 1.5
find_box "^Driver Status$"
box_click 500 $((BOX_HEIGHT - 25)) 1.5
find_box "^Save a Diagnostic Report$"
box_shot report-listing

# What the login item shows after the restart: the status, with a headline that says what it changed.
for state in "working:--loaded yes --firewire interface" "ready:--loaded no --firewire empty" \
             "connected:--loaded no --firewire interface"; do
    # shellcheck disable=SC2086
    start_demo --installed ${state#*:} --after-restart --appearance light
    sleep 1
    find_box "^Driver Status$"
    box_shot "after-restart-${state%%:*}"
done
# macOS asked for approval again since the restart (an installation, here without a window) and waits.
XDG_CACHE_HOME="$cache" "$root/build/vantrel-demo" --fresh --firewire empty --install \
    --image "$root/build/demo-fixture/003_Family_11.1.5.dmg" --yes >/dev/null 2>&1 || true
fresh=""
start_demo --firewire empty --after-restart --appearance light
fresh=--fresh
sleep 1
find_box "^Driver Status$"
box_shot after-restart-waiting

# macOS 26, which has no FireWire: the first page's box, and the status of a driver installed all the same.
start_demo --macos 26.2 --appearance light
next
find_box "^This Mac cannot use the 003 / 002$"
box_shot macos-26-first-page
start_demo --macos 26.2 --installed --appearance light
click 522 148 1.5
find_box "^Driver Status$"
box_shot status-macos-26

# A few in the dark appearance.
start_demo --appearance dark
shot 1-introduction-dark
next; download 2; next 3
shot 6-installation-finished-dark
start_demo --broken-payload --appearance dark
next; download 2; next 2.5
find_box "^Error$"
box_shot error-box-dark
