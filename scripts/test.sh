#!/usr/bin/env bash
# Builds and runs the whole test suite under a virtual X server. With --sanitize, a separate build with
# AddressSanitizer and UndefinedBehaviorSanitizer runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" "$@" | tail -n 1)

# The fuzz targets, whose short run is one of the plain build's tests (a build of their own, with clang).
if [ "${1:-}" != "--sanitize" ]; then
    bash "$root/scripts/fuzz.sh" --build || [ "$?" -eq 77 ]
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cd "$dir/tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$(nproc)" --timeout 300
