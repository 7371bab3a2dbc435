#!/usr/bin/env bash
# Installs what the build needs, builds, and starts the real program, Vantrel (under a virtual X server
# when there is no display). On Linux it stops at its first page: it installs a macOS driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null

app="$root/build/Vantrel_artefacts/Release/Vantrel"
if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
else
    exec xvfb-run -a "$app"
fi
