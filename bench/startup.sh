#!/usr/bin/env bash
# Counts the instructions of one whole run of hello beside one of /bin/true,
# with callgrind (the "Collected" figure): repeatable, whatever else the
# machine is doing.
#
#     bench/startup.sh [PROGRAM [ARG...]]   (default: the release preset's hello)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/hello}
[ $# -gt 0 ] && shift

count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
hello=$(count "$program" "$@")
true=$(count /bin/true)
echo "instructions, one whole run: $program${*:+ $*} $hello, /bin/true $true"
awk -v h="$hello" -v t="$true" 'BEGIN { printf "ratio to /bin/true: %.2f\n", h / t }'
