#!/usr/bin/env bash
# On a new machine: installs what the build needs, builds, and starts the whole wizard to click through.
# On Linux that is vantrel-demo, the real wizard on a simulated Mac (the real program, which installs a
# macOS driver, stops at its first page here: scripts/start-vantrel.sh starts it). The demo's sandbox
# (volumes, caches, logs, the installed tree) is in ~/.cache/vantrel-demo/sandbox. Arguments go to
# vantrel-demo (docs/demo.md): --fresh, --installed, --load ANSWER, --macos VERSION, --slow,
# --appearance light|dark and more, and the program's own command line (--status, --install, --remove, …).
#
# The program itself decides what its arguments ask for: an action of its command line runs without a
# display, and without an action the wizard opens on the display. Where there is none, the program says so
# and ends with 69 (its status for "no action, and no display") before it asks anything of the simulated
# Mac; the wizard then runs on a virtual display, which nobody sees (the demo's options set the simulated
# Mac up again, the same way).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null

demo="$root/build/vantrel-demo"
status=0
"$demo" "$@" || status=$?
if [ "$status" -ne 69 ]; then
    exit "$status"
fi

cat >&2 <<MESSAGE
start.sh: so the wizard now runs on a virtual display that nobody can see (Ctrl-C ends it). To see the
program instead:
  - on a desktop (or with an X server forwarded), run this script again;
  - make pictures of every page:  bash scripts/make-screenshots.sh   (they land in docs/)
  - use its command line, which needs no display:
      $demo --status
      $demo --fresh --install --image $root/build/demo-fixture/003_Family_11.1.5.dmg --yes
      $demo --help
MESSAGE
exec xvfb-run -a "$demo" "$@"
