#!/usr/bin/env bash
# The pre-commit hook of .pre-commit-hooks.yaml, as a repository of data
# files runs it: `pre-commit try-repo` on a sample repository made here, with
# the built targyak first on PATH. The hook fails on a file with an error and
# shows its FILE:LINE:COLUMN line, passes clean files, and leaves files of
# other names alone. No network: the hook's language is system.
#
#     precommit_test.sh SOURCE_DIR TARGYAK_DIR
# Exit 0 passes, 77 skips (no pre-commit or git), anything else fails.
set -u
source_dir=${1:?usage: precommit_test.sh SOURCE_DIR TARGYAK_DIR}
targyak_dir=${2:?usage: precommit_test.sh SOURCE_DIR TARGYAK_DIR}
for tool in pre-commit git; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped" && exit 77; }
done
targyak_dir=$(cd "$targyak_dir" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
export PATH="$targyak_dir:$PATH" PRE_COMMIT_HOME="$work/cache" HOME="$work"
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid

# The hooks' repository: the file as it stands in the source tree, which may
# be an unpacked archive rather than a git checkout.
git init -q "$work/hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/"
git -C "$work/hooks" add .pre-commit-hooks.yaml
git -C "$work/hooks" commit -qm hooks

git init -q "$work/data"
cd "$work/data" || exit 1
printf 'alma       3 2501500\nkorte      2 100 900\n' >fixed.txt
printf 'alma 3 250 1500\r\nkorte 2 100 900\r\n\x1a' >ITEMS.DAT
printf 'faj,darab,ertek,koltseg\nalma,3,250,1500\n' >items.csv
printf 'not a data file\n' >notes.md
git add .

# Runs the hook over the tracked files; sets status and output.
try_hook() {
    output=$(pre-commit try-repo "$work/hooks" targyak-check --all-files --verbose 2>&1)
    status=$?
}

try_hook
[ "$status" -eq 0 ] || fail "clean files: status $status, expected 0:
$output"
grep -q '^targyak check\.*Passed$' <<<"$output" || fail "clean files: no Passed line:
$output"
for file in fixed.txt ITEMS.DAT items.csv; do
    grep -qxF "$file: "'2 records, no problems' <<<"$output" ||
        grep -qxF "$file: "'1 record, no problems' <<<"$output" || fail "$file was not checked:
$output"
done

printf 'alma 3 250 1500\nkorte 2 100 900\nszilva 1 2\ndio 4 120 300\n' >bad.txt
git add bad.txt
try_hook
[ "$status" -eq 1 ] || fail "a file with an error: status $status, expected 1:
$output"
grep -q '^targyak check\.*Failed$' <<<"$output" || fail "no Failed line:
$output"
grep -qF 'bad.txt:3:11: error: only 3 of the 4 fields on this line' <<<"$output" ||
    fail "the finding is not shown as FILE:LINE:COLUMN:
$output"
grep -q 'notes\.md' <<<"$output" && fail "notes.md was checked:
$output"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the hook ran through pre-commit try-repo"
