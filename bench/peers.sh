#!/usr/bin/env bash
# targyak beside what a user would write instead, on the same files, in one
# run: interleaved rounds (each round runs every command once, in a new
# random order), the median wall time of each, and the ratios the goals are
# set in. The peers run in the C locale, their fastest form. The floor for
# anything that reads every byte, wc -l and cat (to a regular file and to
# /dev/null), runs in the same rounds. Each timed run comes right after an
# untimed run of the same command.
#
#     bench/peers.sh [--jobs N] [TARGYAK] [RECORDS] [ROUNDS] [THREADS]
#
# TARGYAK defaults to the release build's, RECORDS to 1,000,000, ROUNDS to 7;
# --jobs N is handed to targyak (default: --jobs 1, one thread). THREADS, a
# list such as 2,4,8, adds check and convert -t csv on that many threads,
# and their speed-ups over one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=(--jobs 1)
if [ "${1:-}" = --jobs ]; then
    jobs=(--jobs "$2")
    shift 2
fi
targyak=$(realpath "${1:-build/release/src/targyak/targyak}")
records=${2:-1000000}
rounds=${3:-7}
threads=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# The files: the fixed layout as the tool writes it and as people write it
# by hand (a blank before the cost), the spaced layout, each with kinds
# about half accented, in windows-1250.
python3 - "$work" "$records" <<'PY'
import random, sys
work, n = sys.argv[1], int(sys.argv[2])
plain = ["alma", "korte", "szilva", "barack", "cseresznye", "dio", "mogyoro"]
accented = ["körte", "szőlő", "málna", "dió", "mogyoró", "füge", "őszibarack"]
r = random.Random(2026)
with open(f"{work}/fixed.txt", "wb") as fixed, open(f"{work}/hand.txt", "wb") as hand, \
        open(f"{work}/spaced.txt", "wb") as spaced:
    for _ in range(n):
        kind = r.choice(accented if r.randrange(2) else plain)
        d, e, c = r.randrange(100), r.randrange(10000), r.randrange(1000000)
        fixed.write(f"{kind:<10}{d:>2}{e:>4}{c}\n".encode("cp1250"))
        hand.write(f"{kind:<10}{d:>2}{e:>4} {c}\n".encode("cp1250"))
        spaced.write(f"{kind} {d} {e} {c}\n".encode("cp1250"))
PY

fixed_grep="grep -vnE '^[^[:cntrl:]]{10}[ 0-9]{2}[ 0-9]{4} *[0-9]+\r?\$'"
spaced_grep="grep -vnE '^[^ [:cntrl:]]+ [0-9]+ [0-9]+ [0-9]+\r?\$'"
header='BEGIN { print "faj,darab,ertek,koltseg" }'
fixed_mawk="mawk '$header { k = substr(\$0, 1, 10); sub(/ +\$/, \"\", k);
    print k \",\" substr(\$0, 11, 2) + 0 \",\" substr(\$0, 13, 4) + 0 \",\" substr(\$0, 17) + 0 }'"
spaced_mawk="mawk '$header { print \$1 \",\" \$2 \",\" \$3 \",\" \$4 }'"

declare -A command=()
for file in fixed hand spaced; do
    layout=fixed
    [ "$file" = spaced ] && layout=spaced
    in=$work/$file.txt
    command[$file/check]="'$targyak' check ${jobs[*]} -l $layout -e windows-1250 '$in'"
    command[$file/csv]="'$targyak' convert ${jobs[*]} -l $layout -e windows-1250 -t csv '$in'"
    command[$file/json]="'$targyak' convert ${jobs[*]} -l $layout -e windows-1250 -t json '$in'"
    command[$file/wc-l]="wc -l '$in'"
    command[$file/cat-file]="cat '$in'"
    command[$file/cat-null]="cat '$in' >/dev/null"
    for j in ${threads//,/ }; do
        command[$file/check-j$j]="'$targyak' check --jobs $j -l $layout -e windows-1250 '$in'"
        command[$file/csv-j$j]="'$targyak' convert --jobs $j -l $layout -e windows-1250 -t csv '$in'"
    done
    grep_of=${layout}_grep
    mawk_of=${layout}_mawk
    command[$file/grep]="${!grep_of} '$in'"
    command[$file/mawk-iconv]="${!mawk_of} '$in' | iconv -f cp1250 -t utf-8"
done

declare -A times=()
for ((round = 1; round <= rounds; ++round)); do
    for name in $(printf '%s\n' "${!command[@]}" | shuf); do
        # Output to a regular file, as a user keeps it: a new one, so that
        # no command pays for truncating what the one before wrote. Each
        # timed run follows an untimed one of the same command: in a virtual
        # machine that hands free memory back to its host, memory the
        # system has not used for a few seconds comes back slowly, and the
        # figures would measure the host (docs/speed.md, Threads).
        rm -f "$work/out"
        bash -c "${command[$name]}" >"$work/out" 2>/dev/null || true
        rm -f "$work/out"
        start=$(date +%s%N)
        bash -c "${command[$name]}" >"$work/out" 2>/dev/null || true
        times[$name]+="$(( $(date +%s%N) - start )) "
    done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A ms=()
for name in "${!command[@]}"; do
    ms[$name]=$(echo "${times[$name]}" | median)
done
ratio() { awk -v a="${ms[$1]}" -v b="${ms[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

echo "median of $rounds rounds, $records records, milliseconds:"
for name in $(printf '%s\n' "${!command[@]}" | sort); do
    awk -v n="$name" -v t="${ms[$name]}" 'BEGIN { printf "  %-18s %8.1f\n", n, t / 1e6 }'
done
echo "ratios (goal):"
for file in fixed hand spaced; do
    echo "  $file: check/grep $(ratio "$file/check" "$file/grep") (0.5)," \
        "csv/mawk-iconv $(ratio "$file/csv" "$file/mawk-iconv") (0.10)," \
        "json/csv $(ratio "$file/json" "$file/csv") (1.3)"
done
for command in check csv json; do
    echo "  hand/fixed $command $(ratio "hand/$command" "fixed/$command") (1.1)"
done
echo "to the floor, wc -l (goal: check 10, csv 20):"
for file in fixed hand spaced; do
    line="  $file:"
    for name in check csv json cat-file cat-null; do
        line+=" $name $(ratio "$file/$name" "$file/wc-l")"
    done
    echo "$line"
done
for j in ${threads//,/ }; do
    for file in fixed hand spaced; do
        echo "  $file on $j threads: check $(ratio "$file/check" "$file/check-j$j")," \
            "csv $(ratio "$file/csv" "$file/csv-j$j") times as fast (goal $(awk -v j="$j" 'BEGIN { print 0.6 * j }'))"
    done
done
