#!/bin/sh
#
# ps: the real one, but with its lstart column as BSD ps prints it on a Mac (adv_cmds: keyword.c gives
# lstart a width of 28, print.c prints strftime("%c") of the start in local time left-justified in it),
# so that what the scripts compare is macOS's text, its trailing spaces included.
case "$1 $2" in
    "-o lstart=")
        started=$(/bin/ps "$@") || exit
        printf '%-28s\n' "$started"
        ;;
    *) exec /bin/ps "$@" ;;
esac
