#!/usr/bin/env bash
# Runs vantrel-demo under a virtual X server of its own (a free display number) with a sandbox in a
# temporary folder of its own, walks through the wizard with clicks and keys and saves pictures in docs/,
# all in the light appearance, and a few in the dark one too: each page; the download and the installation
# in progress (--slow, whose administrator steps wait in the sandbox's stand-ins); the last page's headline
# for each of macOS's answers to the load request (--load), and its restart question; a cancelled password
# dialog (--refuse); the box that leads back to the download page; an installation that fails midway
# (--broken-payload), with its error box and the page after it; Driver Status's checklist (working; ready
# with nothing on the FireWire bus: --installed with --loaded and --firewire; while it checks and once a
# tool did not answer: --hang firewire --time-limit 5) and the removal's question; a diagnostic report's
# listing; the status after the restart (--after-restart); the first page on macOS 15 and 26 and the
# status on 26 (--macos). Run it again when the look changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs"

bash "$root/scripts/install-deps.sh"
if ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends xdotool imagemagick
fi
bash "$root/scripts/build.sh" >/dev/null

# A display that no other X server uses, and a folder that no other run of this script uses.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=":$number"
cache=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-screenshots.XXXXXX")
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
demo=""
trap 'kill $demo $xvfb 2>/dev/null || true; rm -rf "$cache"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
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
    xdotool windowfocus --sync "$window"
}
click() {   # x y in the window's content, then a pause
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    sleep "${3:-0.7}"
}
key() {   # keys to the window that has the focus, then a pause
    xdotool key "$1"
    sleep "${2:-0.7}"
}
shot() {
    import -window root -crop "600x400+$X+$Y" +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
find_box() {   # a window by its title: BOX_X, BOX_Y, BOX_WIDTH, BOX_HEIGHT; it gets the keyboard's focus
    box=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
    xdotool windowfocus --sync "$box"
    sleep 0.3
}
box_shot() {   # the box found last, with some of what is around it
    import -window root -crop "$((BOX_WIDTH + 40))x$((BOX_HEIGHT + 40))+$((BOX_X - 20))+$((BOX_Y - 20))" \
        +repage "$out/$1.png"
    echo "saved docs/$1.png"
}
repaint() {
    # Without a window manager nothing repaints what a closed box covered: showing the window again does.
    xdotool windowunmap --sync "$window" windowmap --sync "$window"
    xdotool windowfocus --sync "$window"
    sleep 0.7
}
answer_box() {   # Return: the box's default button (the safe one), then the window again
    key Return
    repaint
}
next() { key Return "$@"; }           # "Next >" is the default button
back() { click 310 380; }
restart() { click 542 380 1; }
download() { click 66 140 "$@"; }
status_from_first_page() { click 522 148 "${1:-1.5}"; }
to_last_page() {   # download, and on through the installation, to the last page
    next; download 2; next 3
}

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
next 1.6; shot 5-waiting-for-approval    # the system's password dialog would be up
sleep 4.6; shot 5-run-installation       # root's steps, each waiting in the stand-ins: extracting
sleep 6; shot 6-installation-finished    # macOS waits for approval: the headline says to allow it
restart
find_box "^Restart Now\?$"
box_shot restart-question

# The last page for each of the other answers of macOS.
for answer in restart loaded fails dependency; do
    start_demo --appearance light --load "$answer"
    to_last_page
    shot "6-installation-finished-$answer"
done

# The password dialog cancelled: no error, and Try Again.
start_demo --refuse --appearance light
to_last_page
shot 5-run-installation-refused

# No disk image: the box leads back to the download page.
start_demo --appearance light
next; next; next; next 2
find_box "^Error$"
box_shot no-disk-image

# An installation that fails midway: the script's own message and the log, then Try Again.
start_demo --broken-payload --appearance light
to_last_page
find_box "^Error$"
box_shot error-box
answer_box
shot 5-run-installation-failed

# The driver's status: working, then ready with nothing on the FireWire bus; and the removal's question.
start_demo --installed --loaded yes --firewire interface --appearance light
shot 1-introduction-installed
status_from_first_page
find_box "^Driver Status$"
box_shot status-working
start_demo --installed --loaded no --firewire empty --appearance light
status_from_first_page
find_box "^Driver Status$"
box_shot status-ready-no-device
key shift+Tab 0.3; key Return 1          # from Close to Remove Driver…
find_box "^Remove Driver$"
box_shot remove-question

# A tool that does not answer: the status while it is asked, and once its time limit has ended it.
start_demo --installed --hang firewire --time-limit 5 --appearance light
status_from_first_page 1
find_box "^Driver Status$"
box_shot status-checking
sleep 5
box_shot status-hung-tool

# A diagnostic report: what the file will hold, before it is saved.
start_demo --installed --loaded no --firewire empty --appearance light
status_from_first_page
find_box "^Driver Status$"
key shift+Tab 0.3; key shift+Tab 0.3; key Return 1.5   # from Close to Save Report…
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

# macOS 15, the last one for the 003 / 002, and 26, which has no FireWire: the first page says so at once;
# on 26 "Next >" asks whether to go on anyway, and the status of a driver installed all the same.
start_demo --macos 15.3 --appearance light
shot macos-15-first-page
start_demo --macos 26.2 --appearance light
shot macos-26-first-page
next
find_box "^This Mac cannot use the 003 / 002$"
box_shot macos-26-install-anyway
start_demo --macos 26.2 --installed --appearance light
status_from_first_page
find_box "^Driver Status$"
box_shot status-macos-26

# A few in the dark appearance.
start_demo --appearance dark
shot 1-introduction-dark
to_last_page
shot 6-installation-finished-dark
start_demo --broken-payload --appearance dark
to_last_page
find_box "^Error$"
box_shot error-box-dark
start_demo --installed --loaded no --firewire empty --appearance dark
status_from_first_page
find_box "^Driver Status$"
box_shot status-dark
