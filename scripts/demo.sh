#!/usr/bin/env bash
# Builds and starts vantrel-demo: the whole wizard on a simulated Mac, clickable on Linux. Its sandbox
# (volumes, caches, the installed tree) is in ~/.cache/vantrel-demo/sandbox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null

if [ -n "${DISPLAY:-}" ]; then
    exec "$root/build/vantrel-demo"
else
    exec xvfb-run -a "$root/build/vantrel-demo"
fi
