#!/usr/bin/env bash
# The program's includes name their folder and point one way: the command line and the window on top of
# the engine's jobs, the jobs on the engine's top operations (Installation, Removal, Guidance, SystemCheck,
# at the engine's root), those on the units of each job (image, administrator, status, produced, report),
# those on the engine's bottom (base, on text), and everything on the platform layer; the simulation and
# the demo on anything, and nothing of the product on them. Headers without a folder are the guard and
# the ones the build generates (the embedded files).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/src"
failed=0

refuse_in() { # folder, the includes (a pattern of what follows '#include "') its files must not have, and why
    local found
    found=$(grep -rnE "^#include \"($2)" "$1" || true)
    if [ -n "$found" ]; then
        printf 'FAILED  %s: %s\n%s\n' "$1" "$3" "$found"
        failed=1
    else
        echo "ok      $1 includes none of $2"
    fi
}

refuse() { # folder, the folders its files must not include, and why
    refuse_in "$1" "($2)/" "$3"
}

refuse platform 'engine|cli|window|simulation|demo' "the platform layer is the bottom"
refuse engine 'cli|window|simulation|demo' "the engine knows no command line, window or simulation"
refuse cli 'window|simulation|demo' "the command line runs without a window"
refuse window 'cli|simulation|demo' "the window is not the command line"
mapfile -t units < <(find engine -type f -not -path 'engine/jobs/*')
found=$(grep -nE '^#include "engine/jobs/' "${units[@]}" || true)
if [ -n "$found" ]; then
    printf 'FAILED  engine units include the jobs around them:\n%s\n' "$found"
    failed=1
else
    echo "ok      no engine unit includes a job"
fi

# Inside the engine: the bottom names nothing above it (text nothing of the engine at all, base only text:
# its enums' words are text's tables), and the units of each job never name the operations made of them.
refuse_in engine/base 'engine/(image|administrator|status|produced|report|jobs)/|engine/[A-Za-z]+\.h' \
    "the engine's base stands on its text and the platform layer alone"
refuse_in engine/text 'engine/(base|image|administrator|status|produced|report|jobs)/|engine/[A-Za-z]+\.h' \
    "the engine's text stands on the platform layer alone"
for unit in engine/image engine/administrator engine/status engine/produced engine/report; do
    refuse_in "$unit" 'engine/(Installation|Removal|Guidance|SystemCheck)\.h' \
        "the units of each job never name the operations made of them"
done

found=$(grep -rnE '^#include "[^/"]+"' . | grep -vE '"(EngineGuard|AdministratorScriptFiles|SandboxToolFiles|VantrelIcon)\.h"' || true)
if [ -n "$found" ]; then
    printf 'FAILED  includes that do not name their folder:\n%s\n' "$found"
    failed=1
else
    echo "ok      every include names its folder"
fi
exit $failed
