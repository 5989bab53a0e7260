#!/usr/bin/env bash
# The release's files depend on the source alone, not on the folder, the
# time or the umask of their build. scripts/package makes them in this
# clone (in CI after .ci/run's own scripts/package: nothing to build, they
# are only packed again) and in a new clone of the same commit in
# WORK_DIR, a folder of another name and depth, with build/c-sources copied
# in (so that the C libraries' sources lie elsewhere too), minutes later and
# under the other of the umasks 022 and 002; then
#
#   - every file of build/packages (the Debian packages, the Windows ZIP,
#     the source archive) and the page, build/wasm/web/targyak.html, are
#     the same bytes in both;
#   - no program as built (unstripped), no page and no package of either
#     holds the path of either clone (tests/no_paths_test.py, which reads
#     the packages' members and the page's WebAssembly in its base64).
#
# The builds map their folders away (cmake/path_maps.cmake, and for the C
# libraries cmake/c_libraries.cmake). What git has not committed in this
# tree, and files it does not ignore, are copied into the new clone, so that
# both build the same source. SOURCE_DATE_EPOCH is left to the builds (the
# last commit's time). It needs what scripts/package needs (`scripts/
# install-deps --web --windows`) and dpkg-deb.
#
#     tests/reproducible_test.sh [WORK_DIR]    (default: build/reproducible)
#
# WORK_DIR is emptied first; the default one is removed when the test
# passes. The default lies on this clone's file system, as it must: cpack
# puts the members of the ZIP and of the source archive in the order in
# which the file system lists its staging folder (it sorts only the Debian
# packages'), and another file system may list the same names in another.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd -P)
unset SOURCE_DATE_EPOCH
work=$(realpath -m "${1:-build/reproducible}")
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# This clone's files, as they stand (scripts/package builds what is not yet
# built, or older than the source).
echo "== scripts/package in $here"
start=$SECONDS
scripts/package >"$work/package-here.log" 2>&1 || { tail -n 30 "$work/package-here.log" && exit 1; }
echo "($((SECONDS - start)) s)"

# The other clone: deeper than this one, so that its path differs in length
# too, and under the other of the umasks 022 and 002.
depth() { tr -cd / <<<"$1" | wc -c; }
clone=$work/another/hello-clone
while [ "$(depth "$clone")" -eq "$(depth "$here")" ]; do clone=$clone/deeper; done
if [ "$(umask)" = 0002 ]; then other_umask=0022; else other_umask=0002; fi
echo "== scripts/package in $clone, umask $other_umask"
start=$SECONDS
(
    umask "$other_umask"
    git init -q "$clone"
    git -C "$clone" fetch -q "$here" HEAD
    git -C "$clone" -c advice.detachedHead=false checkout -q FETCH_HEAD
    [ "$(git -C "$clone" rev-parse HEAD)" = "$(git -C "$here" rev-parse HEAD)" ]
    { git -C "$here" diff -z --name-only --no-renames HEAD
      git -C "$here" ls-files -z --others --exclude-standard; } | sort -zu |
        while IFS= read -r -d '' file; do
            if [ -e "$here/$file" ]; then
                echo "not committed, copied: $file"
                mkdir -p "$(dirname "$clone/$file")"
                cp -a "$here/$file" "$clone/$file"
            else
                echo "deleted here, deleted there: $file"
                rm -f "$clone/$file"
            fi
        done
    mkdir -p "$clone/build"
    cp -a build/c-sources "$clone/build/"
    cd "$clone" && scripts/package
) >"$work/package-clone.log" 2>&1 || { tail -n 30 "$work/package-clone.log" && exit 1; }
grep -E '^(not committed|deleted here)' "$work/package-clone.log" || true
echo "($((SECONDS - start)) s)"

status=0
echo "== the same bytes"
names() { (cd "$1" && ls); }
if [ "$(names build/packages)" != "$(names "$clone/build/packages")" ]; then
    echo "the two clones made different files:"
    diff <(names build/packages) <(names "$clone/build/packages") || true
    status=1
fi
# What differs inside two files that differ: their listings, then each
# member (unpacked into the work folder).
unpack() {
    local file=$1 into=$2
    mkdir -p "$into"
    case $file in
        *.deb) dpkg-deb --raw-extract "$file" "$into" ;;
        *.zip | *.tar.gz) (cd "$into" && cmake -E tar xf "$file") ;;
        *) cp "$file" "$into/" ;;
    esac
}
listing() {
    case $1 in
        *.deb) dpkg-deb --contents "$1" ;;
        *.zip | *.tar.gz) cmake -E tar tvf "$1" ;;
    esac
}
compare() {
    local mine=$1 theirs=$2 name
    name=$(basename "$mine")
    if cmp -s "$mine" "$theirs"; then
        echo "$name: the same bytes ($(stat -c %s "$mine") bytes)"
        return
    fi
    echo "$name differs between the clones:"
    cmp "$mine" "$theirs" || true
    diff <(listing "$mine") <(listing "$theirs") | head -n 40 || true
    rm -rf "$work/differs"
    unpack "$(realpath "$mine")" "$work/differs/here"
    unpack "$(realpath "$theirs")" "$work/differs/clone"
    diff -r -q "$work/differs/here" "$work/differs/clone" || true
    status=1
}
for file in $(names build/packages); do
    if [ -e "$clone/build/packages/$file" ]; then
        compare "build/packages/$file" "$clone/build/packages/$file"
    fi
done
compare build/wasm/web/targyak.html "$clone/build/wasm/web/targyak.html"

start=$SECONDS
echo "== no path of either clone"
files=()
for top in "$here" "$clone"; do
    files+=("$top"/build/packages/*
        "$top"/build/wasm/web/targyak.html "$top"/build/wasm/web/targyak-core.js
        "$top"/build/package/hello "$top"/build/package/src/targyak/targyak
        "$top"/build/package-windows/hello.exe "$top"/build/package-windows/src/targyak/targyak.exe)
done
# The README's release build, where there is one (in CI, its first command's).
for program in hello src/targyak/targyak; do
    if [ -e "build/release/$program" ]; then files+=("$here/build/release/$program"); fi
done
paths=("$here")
if [ "$PWD" != "$here" ]; then paths+=("$PWD"); fi
case $work/ in "$here"/*) ;; *) paths+=("$work") ;; esac
python3 tests/no_paths_test.py "${paths[@]}" -- "${files[@]}" || status=1
echo "($((SECONDS - start)) s)"

if [ "$status" -ne 0 ]; then
    echo "the other clone and the logs are in $work"
elif [ $# -eq 0 ]; then
    rm -rf "$work"
fi
exit "$status"
