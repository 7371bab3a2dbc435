#!/usr/bin/env bash
# Off macOS, scripts/release-macos.sh must stop at once with a one-line explanation and touch nothing:
# it runs here on a copy of the project's scripts, with and without its settings, and the copy is
# compared before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$root/scripts" "$root/packaging" "$scratch/"
before=$(cd "$scratch" && find . -print0 | xargs -0 ls -ld --time-style=+%s | sort)

failed=0
for settings in without with; do
    set +e
    if [ "$settings" = with ]; then
        message=$(cd "$scratch" && env "VANTREL_SIGNING_IDENTITY=Developer ID Application: Test (AB12CD34EF)" \
                  VANTREL_NOTARY_PROFILE=test bash scripts/release-macos.sh 2>&1 >/dev/null)
    else
        message=$(cd "$scratch" && env -u VANTREL_SIGNING_IDENTITY -u VANTREL_NOTARY_PROFILE \
                  bash scripts/release-macos.sh 2>&1 >/dev/null)
    fi
    status=$?
    set -e

    lines=$(printf '%s\n' "$message" | wc -l)
    if [ "$status" -eq 0 ] || [ "$lines" -ne 1 ] || ! printf '%s' "$message" | grep -q "only on macOS"; then
        echo "FAILED ($settings its settings): status $status, message:" >&2
        printf '%s\n' "$message" >&2
        failed=1
    else
        echo "ok     refused, $settings its settings: $message"
    fi
done

after=$(cd "$scratch" && find . -print0 | xargs -0 ls -ld --time-style=+%s | sort)
if [ "$before" != "$after" ]; then
    echo "FAILED: the script changed files:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    failed=1
fi
exit $failed
