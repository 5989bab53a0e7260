#!/usr/bin/env bash
# Instructions per record of each reader, counted by callgrind over the read
# alone: the count for 2N records less the count for N, divided by N, so that
# opening the file and the first refill drop out. Robust on a shared machine,
# where times are not.
#
#     bench/callgrind.sh [BENCH] [N]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/bench/bench/reader_bench}
n=${2:-100000}

count() {  # FILE/READER RECORDS
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
        '--toggle-collect=*readOnce*' "$bench" --records="$2" --only="$1" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

for reader in "fixed/getline loop" "fixed/fread" "fixed/getline, from_chars" \
              "spaced/getline loop" "spaced/xread" "spaced/getline, from_chars" \
              "fixed, 10-digit costs/getline loop" "fixed, 10-digit costs/fread" \
              "spaced, 10-digit costs/getline loop" "spaced, 10-digit costs/xread" \
              "fixed, CR LF/getline loop" "fixed, CR LF/fread" \
              "spaced, CR LF/getline loop" "spaced, CR LF/xread" \
              "fixed, hand-written/getline loop" "fixed, hand-written/fread"; do
    one=$(count "$reader" "$n")
    two=$(count "$reader" $((2 * n)))
    echo "$reader: $(( (two - one) / n )) instructions a record"
done
