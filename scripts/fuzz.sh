#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each over its corpus in tests/fuzz/corpus/TARGET. The targets are the files
# tests/fuzz/fuzz_TARGET.cpp (CMake finds them the same way); each has its settings for libFuzzer beside it,
# in libFuzzer's own form, tests/fuzz/fuzz_TARGET.options: a "[libfuzzer]" section of NAME = VALUE lines,
# each passed as -NAME=VALUE (max_len: about the most that the real text the reader reads can hold; dict:
# its dictionary, named from tests/fuzz).
#
#   scripts/fuzz.sh --build              builds them, and runs nothing
#   scripts/fuzz.sh --smoke [TARGET...]  each target for a bounded number of runs (CI); keeps nothing
#   scripts/fuzz.sh --runs N [TARGET...] each target for N runs; new corpus entries are kept
#   scripts/fuzz.sh [SECONDS] [TARGET...] each target for SECONDS (default 60); new corpus entries are kept
#
# Each target's figures (runs, runs per second, peak memory) are printed as it ends. A finding stops the
# script with the target's status; libFuzzer leaves the input in build-fuzz/findings. Ends with 77 when
# clang or libFuzzer is not installed (CTest counts that as skipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
fuzz="$root/tests/fuzz"

mode=timed
amount=60
case "${1:-}" in
    --build) mode=build; shift ;;
    --smoke) mode=smoke; amount=20000; shift ;;
    --runs) mode=runs; amount=${2:?--runs needs a number}; shift 2 ;;
    ''|*[!0-9]*) ;;
    *) amount=$1; shift ;;
esac

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz.sh: clang and libFuzzer are needed (scripts/install-deps.sh installs them)" >&2
    exit 77
fi

# -O1 with line tables only: quick to build (CI builds it on every run), and enough for the stack traces.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF \
    -DVANTREL_DEMO=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)" >/dev/null

[ "$mode" = build ] && exit 0

# target_options TARGET prints the target's own settings (its .options file, above), an option a line.
target_options() {
    local file="$fuzz/fuzz_$1.options" section="" line name value
    if [ ! -f "$file" ]; then
        echo "fuzz.sh: $file is missing: every target has its settings beside it" >&2
        return 1
    fi
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            '#'* | ';'*) ;;
            '['*']') section=$line ;;
            *=*)
                [ "$section" = "[libfuzzer]" ] || continue
                name=${line%%=*}
                name=${name//[[:space:]]/}
                value=${line#*=}
                value=${value#"${value%%[![:space:]]*}"}
                value=${value%"${value##*[![:space:]]}"}
                [ "$name" = dict ] && value="$fuzz/$value"
                printf '%s\n' "-$name=$value"
                ;;
        esac
    done <"$file"
}

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for source in "$fuzz"/fuzz_*.cpp; do
        name=${source##*/fuzz_}
        targets+=("${name%.cpp}")
    done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/findings"

for target in "${targets[@]}"; do
    settings=$(target_options "$target")
    own=()
    [ -z "$settings" ] || mapfile -t own <<<"$settings"
    corpus="$fuzz/corpus/$target"
    mkdir -p "$corpus"
    fresh=$(mktemp -d)
    options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-"
             "${own[@]}")

    case $mode in
        smoke) options+=(-runs="$amount") ;;
        runs) options+=(-runs="$amount") ;;
        timed) options+=(-max_total_time="$amount") ;;
    esac

    log="$build/findings/$target.log"
    status=0
    "$build/fuzz_$target" "${options[@]}" "$fresh" "$corpus" >"$log" 2>&1 || status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    memory=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    printf '%-18s %10s runs %8s runs/s %6s MB  %s\n' "$target" "${runs:-?}" "${speed:-?}" "${memory:-?}" \
        "$([ "$status" -eq 0 ] && echo ok || echo "FOUND (status $status): $log")"

    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        rm -rf "$fresh"
        exit "$status"
    fi

    # Longer runs keep what reached new code, merged into the corpus (only what adds coverage).
    if [ "$mode" != smoke ] && [ -n "$(ls -A "$fresh")" ]; then
        "$build/fuzz_$target" -merge=1 "${own[@]}" "$corpus" "$fresh" >/dev/null 2>&1 || true
    fi
    rm -rf "$fresh"
done
