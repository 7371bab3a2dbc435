#!/usr/bin/env bash
# The GitHub workflow files pass the workflow linter (action-validator, installed by install-deps.sh); and
# the linter is awake: a workflow with a misspelt key fails it.
# usage: check-workflows.sh ACTION-VALIDATOR
set -euo pipefail
validator=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=0

mapfile -t workflows < <(find "$root/.github/workflows" -name '*.yml' | LC_ALL=C sort)
for expected in linux.yml macos.yml; do
    printf '%s\n' "${workflows[@]}" | grep -q "/$expected$" || { echo "FAILED: no $expected" >&2; failed=1; }
done

for workflow in "${workflows[@]}"; do
    if "$validator" "$workflow"; then
        echo "ok      ${workflow#"$root/"}"
    else
        echo "FAILED  ${workflow#"$root/"}" >&2
        failed=1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed 's/runs-on:/runs-onn:/' "$root/.github/workflows/linux.yml" >"$scratch/broken.yml"
if "$validator" "$scratch/broken.yml" >/dev/null 2>&1; then
    echo "FAILED: the linter passed a workflow whose job has no runs-on" >&2
    failed=1
else
    echo "ok      a broken workflow is refused"
fi
exit $failed
