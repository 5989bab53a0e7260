#!/usr/bin/env bash
# Runs the built programs as a user would and checks the exact bytes they
# write and their exit status.
#
#     program_test.sh CASE
#
# Environment: HELLO and PROBE, the paths of hello and fajlopen_probe; RUN,
# a command that runs them (empty for a native build); EOL, the platform's
# line end as printf writes it ('\n', or '\r\n' in Windows text mode).
# Exit 0 passes, 77 skips, anything else fails.

set -u
: "${RUN:=}" "${EOL:=\\n}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_file FILE FORMAT [ARGS]: FILE holds exactly what printf writes.
expect_file() {
    local file=$1
    shift
    # shellcheck disable=SC2059
    printf "$@" >"$work/expected"
    if ! cmp -s "$work/expected" "$file"; then
        fail "$file differs; expected:"
        od -c "$work/expected" | head -5
        echo "got:"
        od -c "$file" | head -5
    fi
}

expect_status() {
    [ "$1" -eq "$2" ] || fail "exit status $1, expected $2"
}

# Runs a program with stdin, stdout and stderr as the caller redirects them,
# and a limit on its time so that a program that waits fails the case.
run() {
    timeout 20 $RUN "$@"
}

# A pipe that stays open with nothing written to it: what an idle terminal
# gives a program. Opens it on descriptor 7 for the caller.
open_idle_input() {
    mkfifo "$work/fifo"
    exec 7<>"$work/fifo"
}

greeting="Hello world!$EOL"
message="Nincs ilyen f\\341jl $EOL"

# expect_refused STATUS: the probe ended as fajlopen ends a failed open:
# status 2, nothing on standard output, the message alone on standard error.
expect_refused() {
    expect_status "$1" 2
    expect_file "$work/out" ""
    expect_file "$work/err" "$message"
}

case_greeting() {
    local args
    for args in "" "x" "--help" "-" "a b" "'' ''" "--version -v 1 2 3"; do
        eval "run \"\$HELLO\" $args" </dev/null >"$work/out" 2>"$work/err"
        expect_status $? 0
        expect_file "$work/out" "$greeting"
        expect_file "$work/err" ""
    done
}

case_greeting_through_pipe() {
    run "$HELLO" </dev/null 2>"$work/err" | cat >"$work/out"
    expect_status "${PIPESTATUS[0]}" 0
    expect_file "$work/out" "$greeting"
    expect_file "$work/err" ""
}

case_stdin_closed() {
    run "$HELLO" <&- >"$work/out" 2>"$work/err"
    expect_status $? 0
    expect_file "$work/out" "$greeting"
    expect_file "$work/err" ""
}

case_stdin_idle() {
    open_idle_input
    run "$HELLO" <"$work/fifo" >"$work/out" 2>"$work/err"
    expect_status $? 0
    expect_file "$work/out" "$greeting"
    expect_file "$work/err" ""
}

case_stdout_full() {
    [ -w /dev/full ] || exit 77
    run "$HELLO" </dev/null >/dev/full 2>"$work/err"
    expect_status $? 1
    expect_file "$work/err" "Kimeneti hiba$EOL"
}

case_stdout_closed() {
    run "$HELLO" </dev/null >&- 2>"$work/err"
    expect_status $? 1
    expect_file "$work/err" "Kimeneti hiba$EOL"
}

case_open_existing() {
    printf 'alma 3 250 1500\n' >"$work/data.txt"
    open_idle_input
    local mode
    for mode in plain failed masked; do
        run "$PROBE" $mode "$work/data.txt" <"$work/fifo" >"$work/out" 2>"$work/err"
        expect_status $? 0
        expect_file "$work/out" "open:alma 3 250 1500$EOL"
        expect_file "$work/err" ""
    done
}

case_open_empty() {
    : >"$work/empty.txt"
    run "$PROBE" plain "$work/empty.txt" </dev/null >"$work/out" 2>"$work/err"
    expect_status $? 0
    expect_file "$work/out" "open:$EOL"
    expect_file "$work/err" ""
}

# A name that cannot be opened: the message alone on standard error, one
# character read from standard input, status 2, whatever standard input holds.
case_missing_file() {
    local input
    for input in "" "  x\n" "  \n\t\n" "x"; do
        # shellcheck disable=SC2059
        printf "$input" >"$work/in"
        run "$PROBE" plain "$work/missing.txt" <"$work/in" >"$work/out" 2>"$work/err"
        expect_refused $?
    done
    run "$PROBE" plain "$work/missing.txt" <&- >"$work/out" 2>"$work/err"
    expect_refused $?
}

# Each of these fails the open like a missing file.
case_unopenable() {
    printf 'alma 3 250 1500\n' >"$work/data.txt"
    mkdir "$work/folder"
    local args
    for args in "plain $work/folder" "plain ''" "reopen $work/data.txt"; do
        eval "run \"\$PROBE\" $args" </dev/null >"$work/out" 2>"$work/err"
        expect_refused $?
    done
}

# A stream whose exception mask asks for failbit: open throws, and fajlopen
# handles that as any failure to open.
case_masked_open_fails() {
    mkdir "$work/folder"
    local name
    for name in "$work/missing.txt" "$work/folder" "''"; do
        eval "run \"\$PROBE\" masked $name" </dev/null >"$work/out" 2>"$work/err"
        expect_refused $?
    done
}

# exit(2) ends the program as a return from main does: the exit handlers run
# and the static streams are flushed.
case_exit_runs_handlers() {
    run "$PROBE" atexit "$work/missing.txt" </dev/null >"$work/out" 2>"$work/err"
    expect_status $? 2
    expect_file "$work/out" "before fajlopen${EOL}atexit handler$EOL"
    expect_file "$work/err" "$message"
    expect_file "$work/missing.txt.log" "static stream$EOL"
}

case_unreadable_file() {
    # wine maps no read permission, and runs for the owner of its prefix only.
    [ -n "$RUN" ] && exit 77
    printf 'alma 3 250 1500\n' >"$work/secret.txt"
    chmod 000 "$work/secret.txt"
    chmod 755 "$work"
    # Permissions do not stop root: run the probe as nobody where that is
    # possible, and skip where the file stays readable.
    local as=()
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        # nobody must reach the probe itself: skip where the build is private.
        "${as[@]}" test -x "$PROBE" || exit 77
    elif [ -r "$work/secret.txt" ]; then
        exit 77
    fi
    # A coverage build's probe writes its counts (.gcda files) at exit, where
    # nobody cannot; they go to a scratch folder instead, and this run's
    # counts are dropped.
    mkdir -m 777 "$work/gcov"
    GCOV_PREFIX="$work/gcov" timeout 20 "${as[@]}" $RUN "$PROBE" plain "$work/secret.txt" \
        </dev/null >"$work/out" 2>"$work/err"
    expect_status $? 2
    expect_file "$work/err" "$message"
}

# The message is on standard error before the process waits. With nothing
# typed, or only blanks and Enter, it waits; a typed letter and Enter end it.
case_missing_file_waits() {
    open_idle_input
    run "$PROBE" plain "$work/missing.txt" <"$work/fifo" >"$work/out" 2>"$work/err" &
    local pid=$! typed
    sleep 1
    expect_file "$work/err" "$message"
    for typed in '\n' ' ' ' \t\n'; do
        # shellcheck disable=SC2059
        printf "$typed" >&7
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || break
    done
    if kill -0 "$pid" 2>/dev/null; then
        printf 'x\n' >&7
        wait "$pid"
        expect_refused $?
    else
        wait "$pid"
        fail "ended with status $? before a non-blank character was typed"
    fi
}

name=${1:?usage: program_test.sh CASE}
declare -F "case_$name" >/dev/null || { echo "no case $name"; exit 2; }
"case_$name"
[ "$failures" -eq 0 ]
