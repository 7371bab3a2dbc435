#!/usr/bin/env bash
# Builds and runs the benchmarks: the download (a 256 MiB image from a local HTTPS server, job beside curl),
# the installation (the demo's --install of a 300 MiB payload beside the same steps by hand) and the
# diagnostic report (the demo's --report, one tool hanging).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
if ! command -v /usr/bin/time >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq time
fi
dir=$(bash "$root/scripts/build.sh" | tail -n 1)
cmake --build "$dir" --target download_bench install_bench report_bench >/dev/null
cd "$dir"
bench/download_bench
bench/install_bench
bench/report_bench
