#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each over its corpus in tests/fuzz/corpus/TARGET, with its dictionary from tests/fuzz/dict.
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

# The most each reader is given: about what the real text it reads can hold.
max_len() {
    case $1 in
        disk_image) echo 520 ;;
        lock_record) echo 511 ;;
        system_version) echo 256 ;;
        last_load_answer|command_line|redirect) echo 4096 ;;
        codesign|json_output|xml_output) echo 16384 ;;
        firewire|record) echo 262144 ;;
        *) echo 65536 ;;
    esac
}

dictionary() {
    case $1 in
        bundle_info|firewire|attached_images) echo "$fuzz/dict/plist.dict" ;;
        script_output|record|last_load_answer) echo "$fuzz/dict/vantrel.dict" ;;
        loaded_kexts|codesign) echo "$fuzz/dict/kexts.dict" ;;
        command_line) echo "$fuzz/dict/command-line.dict" ;;
        package_signature) echo "$fuzz/dict/pkgutil.dict" ;;
        diagnostic_report) echo "$fuzz/dict/report.dict" ;;
        *) echo "" ;;
    esac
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
    corpus="$fuzz/corpus/$target"
    mkdir -p "$corpus"
    fresh=$(mktemp -d)
    options=(-max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$build/findings/$target-")
    dict=$(dictionary "$target")
    [ -n "$dict" ] && options+=(-dict="$dict")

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
        "$build/fuzz_$target" -merge=1 -max_len="$(max_len "$target")" "$corpus" "$fresh" >/dev/null 2>&1 || true
    fi
    rm -rf "$fresh"
done
