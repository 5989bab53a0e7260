#!/usr/bin/env bash
# Makes the Debian packages twice, each from a clean release build of its
# own, in different folders, at different times and under different umasks,
# and compares them byte for byte: the packages depend on the source alone.
# SOURCE_DATE_EPOCH is left to the build (the last commit's time). cpack
# itself runs under umask 022 both times: it gives the .deb's three ar
# members the modes its own temporary files get, as Debian's tools expect
# of a build environment.
#
#     tests/reproducible_test.sh [WORK_DIR]    (default: build/reproducible)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/reproducible}")
rm -rf "$work"
unset SOURCE_DATE_EPOCH

umasks=(022 002)
for i in 1 2; do
    (
        umask "${umasks[i - 1]}"
        cmake --preset release -B "$work/build-$i" >"$work-$i.log" 2>&1
        cmake --build "$work/build-$i" >>"$work-$i.log" 2>&1
        umask 022
        cd "$work/build-$i" && cpack -G DEB -B "$work/packages-$i" >>"$work-$i.log" 2>&1
    ) || { tail -n 20 "$work-$i.log" && exit 1; }
    rm -f "$work-$i.log"
done

status=0
names() { (cd "$1" && ls -- *.deb); }
if [ "$(names "$work/packages-1")" != "$(names "$work/packages-2")" ]; then
    echo "the two builds made different packages:"
    diff <(names "$work/packages-1") <(names "$work/packages-2") || true
    exit 1
fi
for deb in $(names "$work/packages-1"); do
    if cmp -s "$work/packages-1/$deb" "$work/packages-2/$deb"; then
        echo "$deb: the same bytes from both builds ($(stat -c %s "$work/packages-1/$deb") bytes)"
    else
        echo "$deb differs between the builds:"
        diff <(dpkg-deb -c "$work/packages-1/$deb") <(dpkg-deb -c "$work/packages-2/$deb") || true
        cmp "$work/packages-1/$deb" "$work/packages-2/$deb" || true
        status=1
    fi
done
exit "$status"
