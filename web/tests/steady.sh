#!/usr/bin/env bash
# Runs each test of the page in a browser (web.chromium.*, web.firefox.*,
# web.webkit.*, web.page.*) RUNS times in a row and counts its passes: they
# wait for the state they check, never for time, so they pass on a machine
# of any speed and load. With --load, two builds of a copy of the tree run
# over and over beside them (configure, build every target and test, start
# again), and are ended with the script.
#
#     web/tests/steady.sh [--load] [RUNS] [REGEX]
#
# RUNS: 20 unless given; REGEX: which tests (ctest -R), all of the above
# unless given. Needs the wasm preset built (cmake --workflow --preset wasm).
# Prints a line a test: passes, and the fastest, median and slowest run.
# Exits 1 when any run failed; each failure's output is kept in
# build/wasm/steady/.
set -euo pipefail
cd "$(dirname "$0")/../.."
load=no
if [ "${1:-}" = --load ]; then
    load=yes
    shift
fi
runs=${1:-20}
regex=${2:-'^web\.(chromium|firefox|webkit|page)\.'}
out=build/wasm/steady
mkdir -p "$out"

loaders=()
scratch=$(mktemp -d)
finish() {
    for pid in "${loaders[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [ $load = yes ]; then
    git clone -q . "$scratch/src"
    for i in 1 2; do
        setsid bash -c 'while :; do
                            rm -rf "$1"
                            cmake -S "$0" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
                                cmake --build "$1" >/dev/null 2>&1
                        done' "$scratch/src" "$scratch/build-$i" &
        loaders+=($!)
    done
    echo "two builds of a copy of the tree running beside the tests"
fi

mapfile -t tests < <(ctest --test-dir build/wasm -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E "$regex")
[ ${#tests[@]} -gt 0 ] || { echo "no test matches $regex in build/wasm" && exit 1; }
failed=0
for test in "${tests[@]}"; do
    times=()
    passed=0
    for ((i = 1; i <= runs; ++i)); do
        started=$(date +%s%N)
        if ctest --test-dir build/wasm -R "^${test//./\\.}\$" --output-on-failure >"$out/run.log" 2>&1; then
            passed=$((passed + 1))
        else
            cp "$out/run.log" "$out/$test-$i.log"
            failed=1
        fi
        times+=($((($(date +%s%N) - started) / 1000000)))
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    seconds() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); }
    echo "$test: $passed of $runs passed; $(seconds "${sorted[0]}") s, median" \
        "$(seconds "${sorted[$((runs / 2))]}") s, longest $(seconds "${sorted[$((runs - 1))]}") s"
done
rm -f "$out/run.log"
exit "$failed"
