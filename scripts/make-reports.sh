#!/usr/bin/env bash
# Makes the diagnostic reports of tests/reports from the simulated Mac: vantrel-demo in each state of the
# driver saves a report (--report), which is kept unpacked (a folder of text files, readable in a diff).
# The rows of tests/reports/expected.tsv say what each one must replay to; a report made here that the
# table does not name yet needs its row.
#
#   scripts/make-reports.sh [DEMO] [FOLDER]
#
# DEMO: the vantrel-demo binary (default: build/vantrel-demo); FOLDER: where the reports go (default:
# tests/reports). Reports saved on a real Mac are dropped in by hand, as they came (a .zip) or unpacked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$(realpath "${1:-$root/build/vantrel-demo}")
out=$(realpath -m "${2:-$root/tests/reports}")
image=$(dirname "$demo")/demo-fixture/003_Family_11.1.5.dmg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: what the report keeps of it is only "~".
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME" "$out"
sandbox="$XDG_CACHE_HOME/vantrel-demo/sandbox/root"

run() { env -u DISPLAY "$demo" "$@" >/dev/null 2>&1 || true; }

# report NAME DEMO-OPTIONS...: saves the simulated Mac's report as the folder NAME.
report() {
    local name=$1
    shift
    rm -rf "${out:?}/$name" "$work/report.zip"
    run "$@" --report "$work/report.zip"
    mkdir -p "$out/$name"
    (cd "$out/$name" && bsdtar -xf "$work/report.zip")
    echo "$name"
}

report not-installed --fresh
report working --fresh --installed --loaded yes
report working-macos-11 --fresh --installed --loaded yes --macos 11.7.10
report ready-empty-bus --fresh --installed --firewire empty
report ready-no-firewire-port --fresh --installed --firewire none
report connected-not-loaded --fresh --installed --loaded no

run --fresh --install --image "$image" --yes
report waiting-for-approval

run --fresh --load restart --macos 13.6 --install --image "$image" --yes
report waiting-for-restart-macos-13 --macos 13.6

run --fresh --installed
rm -rf "$sandbox/Library/Audio/MIDI Drivers/Avid 003 Family.plugin"
report partly-installed

run --fresh --installed
rm -f "$sandbox/Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family"
report damaged-no-executable

report unknown-kextstat-hung --fresh --installed --hang loaded-kexts
report unsupported-macos-26 --fresh --installed --macos 26.2

# One kept as the program saves it, a zip: a report that a user sends is dropped in as it came.
rm -f "$out/ready-macos-15.zip"
run --fresh --installed --loaded no --firewire empty --macos 15.2 --report "$out/ready-macos-15.zip"
echo ready-macos-15.zip
