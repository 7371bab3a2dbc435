#!/usr/bin/env bash
# Every C++ and Objective-C++ file of the project follows the committed .clang-format: the program (src/),
# its tests and the benchmark, in every folder. The project's declarations of Apple's headers
# (tests/platform/mac/macos-sdk) keep Apple's own layout and are left out.
#
# usage: check-format.sh CLANG-FORMAT
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' \) \
                        -not -path 'tests/platform/mac/macos-sdk/*' | LC_ALL=C sort)

if [ "${#files[@]}" -eq 0 ]; then
    echo "no C++ files were found under src, tests and bench" >&2
    exit 1
fi

"$1" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files follow .clang-format"
