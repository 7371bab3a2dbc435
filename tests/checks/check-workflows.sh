#!/usr/bin/env bash
# The GitHub workflow files pass the workflow linter (action-validator, an npm package that
# scripts/install-deps.sh installs into .cache/tools); and the linter is awake: a workflow with a misspelt
# key fails it. Where the linter is not installed (a build with Debian's packages alone), the check is
# skipped with exit status 77, saying why.
# usage: check-workflows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
validator="$root/.cache/tools/node_modules/.bin/action-validator"
if [ ! -x "$validator" ]; then
    validator=$(command -v action-validator || true)
fi
if [ -z "$validator" ]; then
    echo "skipped: action-validator is not installed (bash scripts/install-deps.sh installs it with npm)"
    exit 77
fi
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
