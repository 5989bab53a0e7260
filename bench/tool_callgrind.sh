#!/usr/bin/env bash
# Instructions per record of one targyak command, counted by callgrind over
# whole runs on files of N and 2N records: the difference divided by N, so
# that start-up and the first fill drop out. @ in the arguments stands for
# the number of records in a file's name.
#
#     bench/tool_callgrind.sh TARGYAK N ARGS...
#     bench/tool_callgrind.sh build/release/src/targyak/targyak 100000 \
#         convert -l fixed -t csv -o /dev/shm/out.csv fixed@.txt
set -euo pipefail
targyak=$1
n=$2
shift 2
count() {
    local records=$1
    shift
    local args=("${@//@/$records}")
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$targyak" "${args[@]}" 2>&1 \
        >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
one=$(count "$n" "$@")
two=$(count $((2 * n)) "$@")
echo "$(((two - one) / n)) instructions a record"
