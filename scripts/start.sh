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
fi

# An action of the command line needs no display at all.
for arg in "$@"; do
    case "$arg" in
        --status | --install | --remove | --profile | --help | -h) exec "$root/build/vantrel-demo" "$@" ;;
    esac
done

# No display: the wizard can only run on a virtual one, which nobody sees.
cat >&2 <<MESSAGE
start.sh: there is no display here, so the wizard now runs on a virtual display that nobody can see
(Ctrl-C ends it). To see the program instead:
  - on a desktop (or with an X server forwarded), run this script again;
  - make pictures of every page:  bash scripts/make-screenshots.sh   (they land in docs/)
  - use its command line, which needs no display:
      $root/build/vantrel-demo --status
      $root/build/vantrel-demo --fresh --install --image $root/build/demo-fixture/003_Family_11.1.5.dmg --yes
      $root/build/vantrel-demo --help
MESSAGE
exec xvfb-run -a "$root/build/vantrel-demo" "$@"
