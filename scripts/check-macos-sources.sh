#!/usr/bin/env bash
# Compiles every macOS-only source file under src/ with clang in syntax-only mode, against the
# project's own declarations of the macOS services (tests/platform/mac/macos-sdk). Any error or warning fails.
#
# usage: check-macos-sources.sh [extra clang flags...]   (e.g. JUCE's include folders and definitions)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
clang=${CLANGXX:-clang++}
common=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror -I "$root/tests/platform/mac/macos-sdk" -I "$root/src")
extra=("$@")

mapfile -t files < <(cd "$root" && find src -type f \( -name '*Mac*.cpp' -o -name '*Mac*.mm' \
                        -o -name '*_mac.cpp' -o -name '*_mac.mm' \) | LC_ALL=C sort)

if [ "${#files[@]}" -eq 0 ]; then
    echo "no macOS sources found under $root/src" >&2
    exit 1
fi

failed=0

# The stand-ins must keep Apple's layout: what a Mac would not compile must not compile here either.
probe_fails() {   # description, then the probe's text
    if printf '%s\n' "$2" | "$clang" -x c++ "${common[@]}" "${extra[@]}" - 2>/dev/null; then
        echo "FAILED  stand-ins: $1 compiles here but not on a Mac"
        failed=1
    else
        echo "ok      stand-ins: $1 does not compile"
    fi
}
probe_fails "kAuthorizationRightExecute without AuthorizationTags.h" \
    $'#include <Security/Authorization.h>\nconst char* right = kAuthorizationRightExecute;'

for f in "${files[@]}"; do
    case "$f" in
        *.mm) mode=(-x objective-c++ -fobjc-arc -fobjc-runtime=macosx-10.13) ;;
        *)    mode=(-x c++) ;;
    esac
    if "$clang" "${mode[@]}" "${common[@]}" "${extra[@]}" "$root/$f"; then
        echo "ok      $f"
    else
        echo "FAILED  $f"
        failed=1
    fi
done
exit $failed
