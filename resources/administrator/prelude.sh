#!/bin/sh
# shellcheck disable=SC2034 # what the later parts use
#
# The beginning of every script that Vantrel runs as administrator. Each script is this file, then
# restore.sh, then its own part (install.sh, load-request.sh or removal.sh), run by
# "/bin/bash --posix -p -e -c" as text: no file that the user's programs could rewrite is run as root. The
# values a script works on are its arguments, never part of its text, each one NAME=VALUE, read once here
# into the variable NAME:
#
#     run_id=RUN_ID item=ITEM... kext_tool=TOOL kext=KEXT (and the part's own values)
#
# run_id names the run in the record; each item is one of the driver's items, as a path relative to the
# system's root ("Library/Extensions/Avid00Family.kext"), in the order they are installed (with_items
# gives them to a command); kext_tool is "kextload" (up to macOS 10.15) or "kmutil" (from 11 on), and
# kext the kernel extension's item. An argument of any other name stops the script before it does
# anything ("unknown value NAME", exit 2): a value the program names wrongly is never taken as empty.
#
# - It starts from a fixed environment (AdministratorScript::getCommand: env -i with the search path, the C
#   language, UTC and root's home; nothing of the user's), under Apple's bash in POSIX mode, whatever
#   /bin/sh selects. It sets its own search path, language and file-creation mask again, and ignores
#   hang-ups, interruptions, terminations and broken pipes: once started it finishes, whatever happens to
#   the program that started it (a Ctrl-C on its terminal reaches it too, a closed window or a killed
#   program leaves its output unread).
# - Everything it and its tools write goes to the record, a root-owned file that the program reads after
#   the run (and at its next start when it was not there to read it); "say" also writes to the program,
#   and a write that nobody reads never stops the script.
# - Each run's lines in the record lie between its run line ("@vantrel run RUN_ID KIND DATE") and its end
#   line ("@vantrel end RUN_ID"). A run that meets the lock held writes all of its lines at once, so that
#   they stand together, even among the lines of the run that holds it.
# - "begin KIND" takes the lock, then writes the run's first lines: a file that the script links into place
#   (link(2) fails when the name exists) in a folder where only root can write, so no other user can make
#   or hold it. The file already holds its holder, its process id and that process's start time: a lock
#   whose holder has gone (or only waits to be reaped), or whose process id now belongs to another
#   process, is set aside and taken; one still held ends the script with the result "lock-held PID".
#   A start time is ps's text in one time zone (started), whatever the time zone of the program that
#   started the script: ps prints local time, and two runs must read the same holder the same way.
# - The EXIT trap (finish) puts back what a run left half done, releases the lock and, when the script
#   ends before its own result, writes "failed STEP STATUS".
# - The kext tool's commands are chosen in one place, run_kext_tool, which says each command it runs
#   ("@vantrel command WORD..."); request_load asks macOS to load the kext between "@vantrel load-begin"
#   and "@vantrel load-end STATUS", the command's line first, then what it wrote.
# - Every path of the system is below system_root, the script's one name for the system's root (the
#   program's tests put a sandbox's root in its place).
export PATH=/usr/bin:/bin:/usr/sbin:/sbin
export LC_ALL=C
umask 022
trap '' HUP INT TERM PIPE
system_root=/
newline='
'
# read_values ARGUMENT... reads the values by name (above) into their variables; every one that a script
# may be given starts empty. An unknown name ends the script before it touches anything, the record
# included.
# shellcheck disable=SC2034 # each part uses its own values
read_values() {
    run_id=""
    items=""
    kext_tool=""
    kext=""
    agent=""
    bundle_id=""
    console_user=""
    package_size=""
    package_sha256=""
    signature_status=""
    signer=""
    fingerprint=""
    image_sha256=""
    component=""
    for value in "$@"; do
        case $value in
            run_id=*) run_id=${value#*=} ;;
            item=*) items="$items${value#*=}$newline" ;;
            kext_tool=*) kext_tool=${value#*=} ;;
            kext=*) kext=${value#*=} ;;
            agent=*) agent=${value#*=} ;;
            bundle_id=*) bundle_id=${value#*=} ;;
            console_user=*) console_user=${value#*=} ;;
            package_size=*) package_size=${value#*=} ;;
            package_sha256=*) package_sha256=${value#*=} ;;
            signature_status=*) signature_status=${value#*=} ;;
            signer=*) signer=${value#*=} ;;
            fingerprint=*) fingerprint=${value#*=} ;;
            image_sha256=*) image_sha256=${value#*=} ;;
            component=*) component=${value#*=} ;;
            *)
                printf '%s\n' "The administrator script was given an unknown value (${value%%=*}); nothing was changed."
                exit 2
                ;;
        esac
    done
}
read_values "$@"
run_line="@vantrel run $run_id"
step=starting
result=""
user_line=""
announced=0
ended=0
stage=""
tidying=""
locked=0
exec 3>&1
record_dir="${system_root}Library/Logs/Vantrel"
record="$record_dir/administrator.log"
recording=0
if [ ! -d "$record_dir" ] || [ -L "$record_dir" ] || [ ! -O "$record_dir" ]; then
    rm -rf "$record_dir" 2>/dev/null || true
    mkdir -p "$record_dir" 2>/dev/null || true
fi
if [ -d "$record_dir" ] && [ ! -L "$record_dir" ] && [ -O "$record_dir" ] && chmod 755 "$record_dir" 2>/dev/null; then
    if [ -L "$record" ] || { [ -e "$record" ] && [ ! -f "$record" ]; }; then rm -rf "$record"; fi
    if [ -f "$record" ] && [ "$(wc -c < "$record")" -gt 262144 ]; then mv -f "$record" "$record.1"; fi
    if : 2>/dev/null >>"$record"; then
        exec >>"$record" 2>&1
        chmod 644 "$record" || true
        recording=1
    fi
fi
say() {
    printf '%s\n' "$*" >&3 2>/dev/null || true
    if [ "$recording" = 1 ]; then printf '%s\n' "$*" 2>/dev/null || true; fi
}
# with_items COMMAND [ARGUMENT...] runs COMMAND ARGUMENT... ITEM..., with the driver's items after the
# arguments, in their order: the one place where the list (a line each) is taken apart.
with_items() {
    set -f
    IFS=$newline
    # shellcheck disable=SC2086 # one item a line
    set -- "$@" $items
    unset IFS
    set +f
    "$@"
}
conclude() {
    result=$1
    say "@vantrel result $result"
}
announce() {
    if [ "$announced" = 0 ]; then
        announced=1
        say "$run_line$newline$user_line"
    fi
}
# Waits for the removals begun in the background (process ids in $tidying), before their folder goes.
finish_tidying() {
    for pid in $tidying; do wait "$pid" 2>/dev/null || true; done
    tidying=""
}
finish() {
    status=$?
    finish_tidying
    if [ -n "$stage" ]; then
        restore "$stage"
        rm -rf "$stage"
    fi
    if [ "$locked" = 1 ] && [ "$(head -n 1 "$lock" 2>/dev/null || true)" = "$me" ]; then rm -f "$lock"; fi
    if [ "$ended" = 0 ]; then
        announce
        if [ -z "$result" ]; then say "@vantrel result failed $step $status"; fi
        say "@vantrel end $run_id"
    fi
}
started() {
    TZ=UTC0 ps -o lstart= -p "$1" 2>/dev/null || true
}
begin() {
    run_line="@vantrel run $run_id $1 $(date '+%Y-%m-%d %H:%M:%S %z')"
    user_line="@vantrel user $(id -u) real $(id -ru) process $$"
    lock="${system_root}private/var/run/vantrel.lock"
    me="$$ $(started $$)"
    trap finish EXIT
    step=locking
    claim="$lock.$$"
    holder=0
    mkdir -p "${lock%/*}"
    for _ in 1 2 3 4; do
        # A folder there is no lock of these scripts (ln would link into it): it is set aside and goes.
        if [ -d "$lock" ] && [ ! -L "$lock" ]; then
            rm -rf "$lock.stale.$$"
            mv "$lock" "$lock.stale.$$" 2>/dev/null || true
            rm -rf "$lock.stale.$$"
        fi
        rm -rf "$claim"
        printf '%s\n' "$me" > "$claim"
        if ln "$claim" "$lock" 2>/dev/null; then
            locked=1
            rm -f "$claim"
            break
        fi
        rm -f "$claim"
        held=""
        if [ -f "$lock" ] && [ ! -L "$lock" ]; then held=$(head -n 1 "$lock" 2>/dev/null || true); fi
        holder=${held%% *}
        case "$holder" in ''|*[!0-9]*) holder=0 ;; esac
        if [ "$holder" -gt 0 ] && [ "$held" = "$holder $(started "$holder")" ]; then
            case "$(ps -o stat= -p "$holder" 2>/dev/null || true)" in
                ''|Z*) ;;
                *) break ;;
            esac
        fi
        aside="$lock.stale.$$"
        rm -rf "$aside"
        if mv "$lock" "$aside" 2>/dev/null; then
            now=""
            if [ -f "$aside" ] && [ ! -L "$aside" ]; then now=$(head -n 1 "$aside" 2>/dev/null || true); fi
            if [ "$now" != "$held" ]; then ln "$aside" "$lock" 2>/dev/null || true; fi
            rm -rf "$aside"
        fi
    done
    if [ "$locked" != 1 ]; then
        result="lock-held $holder"
        running="Another installation or removal of the driver is running"
        if [ "$holder" -gt 0 ]; then running="$running (process $holder)"; fi
        # The run's lines in one write, so that they do not fall among those of the run that holds the lock.
        ended=1
        say "$run_line$newline$user_line$newline$running; nothing was changed.$newline@vantrel result $result$newline@vantrel end $run_id"
        exit 4
    fi
    announce
}
# run_kext_tool WHAT [ARGUMENT]: the kext tool's command for WHAT, chosen here alone by kext_tool:
#
#     WHAT            kextload (up to 10.15)          kmutil (from 11 on)
#     load PATH       kextload PATH                   kmutil load -p PATH
#     unload PATH     kextunload PATH                 kmutil unload -p PATH
#     unload-id ID    kextunload -b ID                kmutil unload -b ID
#     clear-staging   kextcache --prune-staging       kmutil clear-staging
#
# It says the command ("@vantrel command WORD...", each word as a shell reads it, a path below
# system_root from the system's root: the same words on a Mac) and runs it, ending with its status. What
# "load" writes is kept in kext_output (request_load says it); every other command writes to the record.
run_kext_tool() {
    what=$1
    case $kext_tool/$what in
        kextload/load) set -- kextload "$2" ;;
        kextload/unload) set -- kextunload "$2" ;;
        kextload/unload-id) set -- kextunload -b "$2" ;;
        kextload/clear-staging) set -- kextcache --prune-staging ;;
        */load) set -- kmutil load -p "$2" ;;
        */unload) set -- kmutil unload -p "$2" ;;
        */unload-id) set -- kmutil unload -b "$2" ;;
        *) set -- kmutil clear-staging ;;
    esac
    say "@vantrel command $(said_command "$@")"
    if [ "$what" = load ]; then
        kext_output=$("$@" 2>&1)
    else
        "$@"
    fi
}
# said_command WORD... prints the words as a shell reads them, as the program quotes a command
# (ToolRun::quoteCommandLine): a word of letters, digits and -_./=:,+@% as it is, any other in single
# quotes; a path below system_root is said from the system's root ("/").
said_command() {
    said=""
    for word in "$@"; do
        case $word in "$system_root"*) word=/${word#"$system_root"} ;; esac
        case $word in
            '' | *[!A-Za-z0-9_./=:,+@%-]*)
                rest=$word
                word="'"
                while :; do
                    case $rest in
                        *"'"*)
                            upto=${rest%%"'"*}
                            word=$word$upto"'\\''"
                            rest=${rest#*"'"}
                            ;;
                        *) break ;;
                    esac
                done
                word="$word$rest'"
                ;;
        esac
        said="${said:+$said }$word"
    done
    printf '%s\n' "$said"
}
# request_load asks macOS to load the installed kext; its answer never fails the script.
request_load() {
    step=loading
    say "@vantrel load-begin"
    load_status=0
    kext_output=""
    run_kext_tool load "$system_root$kext" || load_status=$?
    if [ -n "$kext_output" ]; then say "$kext_output"; fi
    say "@vantrel load-end $load_status"
}
