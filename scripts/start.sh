#!/usr/bin/env bash
# On a new machine: installs what the build needs, builds, and starts the whole wizard to click through.
# On Linux that is vantrel-demo, the real wizard on a simulated Mac (the real program, which installs a
# macOS driver, stops at its first page here: scripts/start-vantrel.sh starts it). The demo's sandbox
# (volumes, caches, logs, the installed tree) is in ~/.cache/vantrel-demo/sandbox. Arguments go to
# vantrel-demo (README, "Demo on Linux"): --fresh, --installed, --load ANSWER, --macos VERSION, --slow,
# --appearance light|dark and more, and the program's own command line (--status, --install, --remove).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null

if [ -n "${DISPLAY:-}" ]; then
    exec "$root/build/vantrel-demo" "$@"
else
    exec xvfb-run -a "$root/build/vantrel-demo" "$@"
fi
