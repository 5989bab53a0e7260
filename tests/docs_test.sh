#!/usr/bin/env bash
# Runs the shell blocks of the documents that are marked to run, each in a
# fresh copy of the source tree (the files git tracks, as they stand), with
# the built programs first on PATH, and fails if one fails.
#
#     docs_test.sh SOURCE_DIR BIN_DIRS DOCUMENT...
#
# BIN_DIRS: the folders of the built programs, separated by colons.
#
# A block runs when the line before its ```sh fence is <!-- runs -->. It runs
# with bash -euo pipefail in the copy's top folder; the blocks of one
# document run in order in the same copy, so that a later one may use what
# an earlier one made.
set -euo pipefail
source_dir=$(realpath "$1")
bin_dirs=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin_dirs:$PATH"

status=0
blocks=0
for document in "$@"; do
    copy=$work/$(basename "$document" .md)
    mkdir -p "$copy"
    git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 tar -cf - --) | tar -xf - -C "$copy"
    # Each marked block into a file of its own, numbered in order.
    awk -v dir="$copy" '
        /^<!-- runs -->$/ { marked = 1; next }
        marked && /^```sh$/ { inside = 1; n++; file = sprintf("%s/.block-%03d.sh", dir, n); marked = 0; next }
        inside && /^```$/ { inside = 0; close(file); next }
        inside { print > file; next }
        { marked = 0 }' "$source_dir/$document"
    for block in "$copy"/.block-*.sh; do
        [ -e "$block" ] || continue
        blocks=$((blocks + 1))
        if ! (cd "$copy" && bash -euo pipefail "$block") >"$block.log" 2>&1; then
            status=1
            echo "FAIL: a block of $document:"
            sed 's/^/    /' "$block"
            echo "  printed:"
            tail -n 20 "$block.log" | sed 's/^/    /'
        fi
    done
done
echo "docs: $blocks blocks run"
[ "$blocks" -gt 0 ] || { echo "no block is marked to run"; exit 1; }
exit $status
