#!/usr/bin/env bash
# The fuzz targets are found by their files (tests/fuzz/fuzz_NAME.cpp: cmake/Fuzz.cmake and
# scripts/fuzz.sh take every one): each has its libFuzzer settings beside it (fuzz_NAME.options, a
# "[libfuzzer]" section with its max_len, and a dict that exists when it names one) and its seed corpus
# (corpus/NAME), and the table of targets in DOC ("| target | reads |", a row for each, its first column
# the names in backticks) names exactly these.
#
# usage: check-fuzz-targets.sh DOC
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz="$root/tests/fuzz"
doc=$1
problems=()

targets=()
for source in "$fuzz"/fuzz_*.cpp; do
    name=${source##*/fuzz_}
    targets+=("${name%.cpp}")
done

for name in "${targets[@]}"; do
    options="$fuzz/fuzz_$name.options"
    if [ ! -f "$options" ]; then
        problems+=("fuzz_$name has no settings beside it (tests/fuzz/fuzz_$name.options)")
        continue
    fi
    [ "$(sed -n '1p' "$options")" = "[libfuzzer]" ] || problems+=("fuzz_$name.options does not begin with [libfuzzer]")
    grep -Eq '^max_len *= *[0-9]+$' "$options" || problems+=("fuzz_$name.options sets no max_len")
    dict=$(sed -n 's/^dict *= *//p' "$options")
    [ -z "$dict" ] || [ -f "$fuzz/$dict" ] || problems+=("fuzz_$name.options names $dict, which is not in tests/fuzz")
    [ -d "$fuzz/corpus/$name" ] || problems+=("fuzz_$name has no seed corpus (tests/fuzz/corpus/$name)")
done

for options in "$fuzz"/fuzz_*.options; do
    name=${options##*/fuzz_}
    name=${name%.options}
    [ -f "$fuzz/fuzz_$name.cpp" ] || problems+=("fuzz_$name.options is no target's (no tests/fuzz/fuzz_$name.cpp)")
done

# The table's names: the backticked words of each row's first column, after its header, up to its end.
documented=$(awk '
    /^\| target \| reads \|/ { inside = 1; next }
    inside && !/^\|/ { exit }
    inside && /^\|[ -]*\|/ { next }
    inside {
        split($0, column, "|")
        n = split(column[2], part, "`")
        for (i = 2; i <= n; i += 2) print part[i]
    }
' "$doc" | LC_ALL=C sort)
found=$(printf '%s\n' "${targets[@]}" | LC_ALL=C sort)

if [ -z "$documented" ]; then
    problems+=("$doc has no table of fuzz targets (| target | reads |)")
elif [ "$documented" != "$found" ]; then
    problems+=("the table of fuzz targets in $doc names: $(tr '\n' ' ' <<<"$documented")"
               "the targets are: $(tr '\n' ' ' <<<"$found")")
fi

if [ "${#problems[@]}" -gt 0 ]; then
    printf '%s\n' "${problems[@]}" >&2
    exit 1
fi
echo "${#targets[@]} fuzz targets, each with its settings, its corpus and its row in ${doc#"$root"/}"
