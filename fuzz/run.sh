#!/usr/bin/env bash
# Runs the fuzz targets side by side for SECONDS each (default 60), from the
# seed corpus, in the fuzz preset's build. Fails on any finding. First, the
# tool's target, the tables' and the workbook's readers and detection take a
# megabyte of each of a few single byte values once (for the workbook, as its
# worksheet part), under a time and a memory limit: their work must grow
# with the input, not faster.
#
#     fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NUL, tab, blank, CR, Ctrl-Z, a letter, a digit, a minus, a UTF-8 lead
# byte: each a megabyte. Line feeds only ten kilobytes: in the fixed layout
# each is an empty line, for which the reader throws std::out_of_range, and
# a throw costs some twenty microseconds in this build. For the tables and
# detection also a quote, a comma, a bracket and a brace, and a CSV header
# row before a megabyte of commas (one row of empty fields).
mkdir "$work/large" "$work/tables"
for byte in 000 011 040 015 032 141 071 055 303; do
    head -c 1000000 /dev/zero | tr '\0' "\\$byte" >"$work/large/byte-$byte"
done
head -c 10000 /dev/zero | tr '\0' '\n' >"$work/large/line-feeds"
for byte in 042 054 133 173; do
    head -c 1000000 /dev/zero | tr '\0' "\\$byte" >"$work/tables/byte-$byte"
done
{
    echo faj,darab,ertek,koltseg
    cat "$work/tables/byte-054"
} >"$work/tables/csv-commas"
# Side by side, each under the time and memory limits.
large=(targyak csv json detect xlsx)
pids=()
for target in "${large[@]}"; do
    inputs=("$work"/large/*)
    [ "$target" = targyak ] || inputs+=("$work"/tables/*)
    "$build/fuzz/fuzz_$target" -timeout=5 -rss_limit_mb=2048 "${inputs[@]}" \
        >"$work/large-$target.log" 2>&1 &
    pids+=($!)
done
for i in "${!large[@]}"; do
    target=${large[$i]}
    if ! wait "${pids[$i]}"; then
        echo "fuzz_$target: FINDING in the large inputs"
        tail -n 60 "$work/large-$target.log"
        exit 1
    fi
done
echo "${large[*]/#/fuzz_}: large inputs within the time limit"

targets=(fread xread paths targyak csv json detect options xlsx xlsx_write jobs)
pids=()
for target in "${targets[@]}"; do
    mkdir "$work/$target"
    # New inputs go to the scratch folder, the seeds stay as committed.
    dict=()
    case $target in
        csv | json | detect) dict=(-dict=fuzz/tables.dict) ;;
        options) dict=(-dict=fuzz/options.dict) ;;
        xlsx) dict=(-dict=fuzz/xlsx.dict) ;;
    esac
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$work/$target-" -print_final_stats=1 "${dict[@]}" \
        "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz_$target: clean, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs"
    else
        status=1
        echo "fuzz_$target: FINDING"
        tail -n 60 "$work/$target.log"
        for crash in "$work/$target"-*; do
            [ -e "$crash" ] && { echo "input ($crash):"; od -c "$crash" | head -20; }
        done
    fi
done
exit $status
