#!/usr/bin/env bash
# Runs the fuzz targets side by side for SECONDS each (default 60), from the
# seed corpus, in the fuzz preset's build. Fails on any finding.
#
#     fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readers=(fread xread paths)
pids=()
for reader in "${readers[@]}"; do
    mkdir "$work/$reader"
    # New inputs go to the scratch folder, the seeds stay as committed.
    "$build/fuzz/fuzz_$reader" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$work/$reader-" -print_final_stats=1 \
        "$work/$reader" "fuzz/corpus/$reader" >"$work/$reader.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!readers[@]}"; do
    reader=${readers[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz_$reader: clean, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$reader.log" | grep -o '[0-9]*$') runs"
    else
        status=1
        echo "fuzz_$reader: FINDING"
        tail -n 60 "$work/$reader.log"
        for crash in "$work/$reader"-*; do
            [ -e "$crash" ] && { echo "input ($crash):"; od -c "$crash" | head -20; }
        done
    fi
done
exit $status
