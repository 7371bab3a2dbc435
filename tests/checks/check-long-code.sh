#!/usr/bin/env bash
# No C++ or Objective-C++ file of the program, its tests or the benchmark is over 400 lines, and no function
# body of the program or the benchmark over 80, unless tests/checks/long-code.txt lists it with the reason
# a split would not help. An entry of that list that is no longer long is stale and fails too, so the
# list stays true.
#
# The code follows .clang-format (Allman braces), so a function body is a line that is only "{" after a
# head with a "(" that is no class, struct, union, enum, namespace or control statement, up to the first
# line that begins with "}" at the same indentation (free functions at column 0, those defined inside a
# class indented with it); what is inside (lambdas, local classes) counts toward the function. Its length
# is the lines between its braces. Blocks that are no function and no scope (an enum, a table after "=")
# are passed over whole. The project's declarations of Apple's headers (tests/platform/mac/macos-sdk)
# keep Apple's own layout and are left out, as the format check leaves them out.
#
# long-code.txt: one entry a line, "path  reason" for a file, "path:function  reason" for a function (its
# name as written at its definition, e.g. Installation::run, or the bare name inside a class); "#" begins a
# comment. Before the project, the check runs itself on scratch files that it must judge as written.
#
# usage: check-long-code.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
file_limit=400
function_limit=80

# Prints "PATH<TAB>NAME<TAB>LINES<TAB>FROM" for each function body over the limit in the files given (paths
# relative to the working folder), and "PATH<TAB>NAME<TAB>unclosed<TAB>FROM" for a body without its end.
long_functions() {
    awk -v limit="$function_limit" '
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
        # "template <...>" in front of a head, with nested angle brackets.
        function untemplated(s,    i, depth, c) {
            if (s !~ /^template *</) return s
            depth = 0
            for (i = index(s, "<"); i <= length(s); i++) {
                c = substr(s, i, 1)
                if (c == "<") depth++
                else if (c == ">" && --depth == 0) return trim(substr(s, i + 1))
            }
            return s
        }
        # What a lone "{" after this head opens: a scope to look inside, a function, or another block.
        function kind(s) {
            s = untemplated(s)
            if (s ~ /^(namespace|class|struct|union|extern)([ \t]|$)/ && s !~ /^(class|struct|union)[^(]*\(.*\)$/) return "scope"
            if (s ~ /^(enum|if|else|for|while|switch|do|try|catch)([ \t(]|$)/ || s ~ /^@/ || s ~ /=$/) return "other"
            if (s ~ /\(/) return "function"
            return "other"
        }
        # The name before the parameters: the word before the first "(" outside angle brackets.
        function name(s,    i, depth, c, before, word) {
            s = untemplated(s)
            if (s ~ /^[-+] *\(/) { # an Objective-C method: its selector
                sub(/^[-+] *\([^)]*\) */, "", s)
                match(s, /^[A-Za-z0-9_]+:?/)
                return substr(s, RSTART, RLENGTH)
            }
            depth = 0
            for (i = 1; i <= length(s); i++) {
                c = substr(s, i, 1)
                if (c == "<") depth++
                else if (c == ">" && depth > 0) depth--
                else if (c == "(" && depth == 0) break
            }
            before = trim(substr(s, 1, i - 1))
            if (before ~ /\]$/ && before ~ /=/) { # a lambda kept in a variable: the variable
                sub(/ *=.*$/, "", before)
            }
            word = before
            sub(/^.*[ \t*&]/, "", word)
            if (word ~ /operator$/) word = word "()"
            return word
        }
        FNR == 1 {
            if (skipping && found == "function") printf "%s\t%s\tunclosed\t%d\n", file, current, from
            skipping = 0; comment = 0; head = ""; file = FILENAME
        }
        skipping {
            if (substr($0, 1, length(closing)) == closing) {
                if (found == "function" && FNR - from - 1 > limit)
                    printf "%s\t%s\t%d\t%d\n", file, current, FNR - from - 1, from
                skipping = 0; head = ""
            }
            next
        }
        /^[ \t]*\{$/ {
            found = kind(head)
            if (found != "scope") {
                closing = substr($0, 1, index($0, "{") - 1) "}"
                current = name(head); from = FNR; skipping = 1
            }
            head = ""
            next
        }
        # A comment of several lines ("/*" to "*/") is passed over whole, and no head goes on past it.
        comment {
            if (index($0, "*/")) comment = 0
            next
        }
        {
            line = trim($0)
            if (line ~ /^\/\*/ && !index(line, "*/")) { comment = 1; head = ""; next }
            # A line that ends a statement, a label, a comment or a preprocessor line: no head goes on past it.
            if (line == "" || line ~ /([;{}]|\*\/)$/ || line ~ /^(\/\/|\/\*|\*|#)/ || line ~ /^[A-Za-z_]+ *:$/) head = ""
            else head = (head == "" ? line : head " " line)
        }
        END { if (skipping && found == "function") printf "%s\t%s\tunclosed\t%d\n", file, current, from }
    ' "$@"
}

# Prints "PATH<TAB>LINES" for each file over the limit.
long_files() {
    local file lines
    for file in "$@"; do
        lines=$(wc -l <"$file")
        if [ "$lines" -gt "$file_limit" ]; then
            printf '%s\t%s\n' "$file" "$lines"
        fi
    done
}

# Checks the code under the folder given (src, tests and bench) against the list given: says what it
# found, each with its entry's reason, and fails on what is long and not listed, on an entry without a
# reason and on a stale entry.
examine() {
    local base=$1 list=$2 failed=0
    local -A reasons=() used=()
    local key reason file name lines from
    if [ -f "$list" ]; then
        while read -r key reason; do
            case $key in '' | '#'*) continue ;; esac
            if [ -z "$reason" ]; then
                echo "FAILED  ${list##*/}: $key is listed without a reason"
                failed=1
            fi
            reasons[$key]=$reason
        done <"$list"
    fi

    local files=() functions=()
    mapfile -t files < <(cd "$base" && find src tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' \) \
                            -not -path 'tests/platform/mac/macos-sdk/*' 2>/dev/null | LC_ALL=C sort)
    if [ "${#files[@]}" -eq 0 ]; then
        echo "FAILED  no C++ files were found under $base/src, tests and bench"
        return 1
    fi
    for file in "${files[@]}"; do
        case $file in src/* | bench/*) functions+=("$file") ;; esac
    done

    while IFS=$'\t' read -r file lines; do
        if [ -n "${reasons[$file]+listed}" ]; then
            used[$file]=1
            printf 'listed  %s: %d lines (%s)\n' "$file" "$lines" "${reasons[$file]}"
        else
            printf 'FAILED  %s: %d lines, over %d, and not in %s\n' "$file" "$lines" "$file_limit" "${list##*/}"
            failed=1
        fi
    done < <(cd "$base" && long_files "${files[@]}")

    while IFS=$'\t' read -r file name lines from; do
        key="$file:$name"
        if [ "$lines" = unclosed ]; then
            printf 'FAILED  %s: %s (from line %d) has no "}" at its indentation\n' "$file" "$name" "$from"
            failed=1
        elif [ -n "${reasons[$key]+listed}" ]; then
            used[$key]=1
            printf 'listed  %s: %s, %d lines from line %d (%s)\n' "$file" "$name" "$lines" "$from" "${reasons[$key]}"
        else
            printf 'FAILED  %s: %s, %d lines from line %d, over %d, and not in %s\n' \
                "$file" "$name" "$lines" "$from" "$function_limit" "${list##*/}"
            failed=1
        fi
    done < <(cd "$base" && long_functions "${functions[@]}")

    for key in "${!reasons[@]}"; do
        if [ -z "${used[$key]+found}" ]; then
            printf 'STALE   %s is in %s but is not long (or not there): take it out\n' "$key" "${list##*/}"
            failed=1
        fi
    done
    return $failed
}

# The check on itself: scratch code it must judge as written.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src" "$scratch/tests" "$scratch/bench"
body() { # COUNT INDENT: that many lines of a body
    local i
    for ((i = 0; i < $1; i++)); do printf '%s    step(%d);\n' "$2" "$i"; done
}
{
    printf 'namespace\n{\nconst int table[] =\n{\n'
    body 10 ''
    printf '};\n\nint longFree(int a,\n             int b)\n{\n'
    body 81 ''
    printf '}\n} // namespace\n\n/** A comment of lines (with words in brackets)\n    that ends here. */\n'
    printf 'class Holder : public Base\n{\npublic:\n    void longMember() const override\n    {\n'
    printf '        auto inner = [&](int x)\n        {\n'
    body 40 '    '
    printf '        };\n'
    body 38 ''
    printf '    }\n\n    int shortMember() { return 1; }\n};\n\nvoid Holder::atTheLimit()\n{\n'
    body 80 ''
    printf '}\n\ntemplate <typename T, typename U = std::vector<T>>\nT Holder::Nested<U>::longTemplate(U u)\n'
    printf '    : base(u)\n{\n'
    body 85 ''
    printf '}\n'
} >"$scratch/src/Scratch.cpp"
{
    printf 'void forgotten()\n{\n'
    body 3 ''
} >"$scratch/bench/Unclosed.cpp"
body 401 '' >"$scratch/tests/LongTable.cpp"
body 400 '' >"$scratch/tests/AtTheLimit.cpp"
cat >"$scratch/long-code.txt" <<'EOF'
# scratch entries
src/Scratch.cpp:Holder::Nested<U>::longTemplate  one listed function
tests/LongTable.cpp  a listed table
tests/AtTheLimit.cpp  stale: 400 lines is not over
src/Scratch.cpp:gone
EOF
expected='FAILED  long-code.txt: src/Scratch.cpp:gone is listed without a reason
listed  tests/LongTable.cpp: 401 lines (a listed table)
FAILED  bench/Unclosed.cpp: forgotten (from line 2) has no "}" at its indentation
FAILED  src/Scratch.cpp: longFree, 81 lines from line 19, over 80, and not in long-code.txt
FAILED  src/Scratch.cpp: longMember, 81 lines from line 110, over 80, and not in long-code.txt
listed  src/Scratch.cpp: Holder::Nested<U>::longTemplate, 85 lines from line 284 (one listed function)
STALE   src/Scratch.cpp:gone is in long-code.txt but is not long (or not there): take it out
STALE   tests/AtTheLimit.cpp is in long-code.txt but is not long (or not there): take it out'
set +e
got=$(examine "$scratch" "$scratch/long-code.txt")
status=$?
set -e
if [ "$status" -eq 0 ] || [ "$(LC_ALL=C sort <<<"$got")" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    printf 'FAILED  the check misjudges its scratch code (status %d). It said:\n%s\nIt should say:\n%s\n' \
        "$status" "$got" "$expected"
    exit 1
fi
echo "ok      the check finds the long functions and files of its scratch code, and the stale entries"

examine "$root" "$root/tests/checks/long-code.txt"
echo "ok      no file over $file_limit lines and no function over $function_limit without a reason"
