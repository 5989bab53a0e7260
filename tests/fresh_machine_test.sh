#!/usr/bin/env bash
# The README's two commands on a fresh Debian machine: builds a minimal root
# of this machine's release with debootstrap (variant minbase: the essential
# packages and apt, nothing more), from the package source this machine's
# apt uses, puts a clean clone of the repository's HEAD in it, and runs the
# two commands there verbatim, as root, in a chroot. Fails if either fails or
# the first does not greet: whatever the commands need and
# scripts/install-deps does not install shows here, as it would for a user.
#
#     tests/fresh_machine_test.sh [WORK_DIR]    (default: build/fresh-machine)
#
# Needs root, debootstrap and git (scripts/install-deps --fresh), and the
# network to the mirror only. Prints the time each step took. The root is
# removed after a pass and kept after a failure (KEEP=1 keeps it always).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
head=$(git rev-parse HEAD)  # the commit under test, whatever happens to the work tree meanwhile
work=$(realpath -m "${1:-build/fresh-machine}")
root=$work/root

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_machine_test: debootstrap and chroot need root" >&2
    exit 1
fi
for tool in debootstrap git chroot; do
    command -v "$tool" >/dev/null || {
        echo "fresh_machine_test: no $tool (scripts/install-deps --fresh)" >&2
        exit 1
    }
done

# The README's commands, as .ci/run reads them: the line after each of the
# first two ```sh fences of its section "Build and run, test".
readme_command() {
    awk -v want="$1" '
        /^## / { inside = ($0 == "## Build and run, test") }
        inside && /^```sh$/ { getline; if (++n == want) print }' <(git show "$head:README.md")
}
commands=("$(readme_command 1)" "$(readme_command 2)")
for command in "${commands[@]}"; do
    [[ $command == scripts/install-deps* ]] || {
        echo "fresh_machine_test: the README's commands are not where they were: $command" >&2
        exit 1
    }
done

# This machine's Debian entries: "URI SUITE COMPONENT..." for the release
# and its -updates and -security suites, from the one-line sources.list
# files and the deb822 .sources files alike.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" {
                 i = 2
                 if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                 line = $i " " $(i + 1)
                 for (j = i + 2; j <= NF && $j !~ /^#/; j++) line = line " " $j
                 print line
             }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 delete field
                 field["enabled"] = "yes"
                 for (j = 1; j <= NF; j++) {
                     if ($j ~ /^[ \t#]/ || index($j, ":") == 0) continue
                     key = tolower(substr($j, 1, index($j, ":") - 1))
                     value = substr($j, index($j, ":") + 1)
                     gsub(/^[ \t]+|[ \t]+$/, "", value)
                     field[key] = value
                 }
                 if (field["enabled"] == "no" || (" " field["types"] " ") !~ / deb /) next
                 split(field["uris"], uris, /[ \t]+/)
                 n = split(field["suites"], suites, /[ \t]+/)
                 for (k = 1; k <= n; k++) print uris[1] " " suites[k] " " field["components"]
             }' "$file"
    done
}
mapfile -t entries < <(sources | awk -v c="$codename" '($2 == c || $2 == c "-updates" || $2 == c "-security") && !seen[$0]++')
mirror=$(printf '%s\n' "${entries[@]}" | awk -v c="$codename" '$2 == c { print $1; exit }')
if [ -z "$mirror" ]; then
    echo "fresh_machine_test: no Debian source for $codename in /etc/apt/sources.list{,.d}" >&2
    exit 1
fi

mounted=()
cleanup() {
    local status=$? i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || status=1
    done
    # debootstrap's own, when it was stopped half-way.
    if mountpoint -q "$root/proc" 2>/dev/null; then umount -l "$root/proc" || status=1; fi
    if [ "$status" -eq 0 ] && [ -z "${KEEP:-}" ]; then
        rm -rf "$root"
    elif [ -d "$root" ]; then
        echo "fresh_machine_test: the root is kept in $root"
    fi
    exit "$status"
}
trap cleanup EXIT

# A root left by a run that was killed may still have its mounts.
for folder in dev/pts dev/shm proc; do
    if mountpoint -q "$root/$folder" 2>/dev/null; then umount -l "$root/$folder"; fi
done
rm -rf "$root"
mkdir -p "$work"

step_started=$SECONDS
took() {
    echo "fresh_machine_test: $1 took $((SECONDS - step_started)) s"
    step_started=$SECONDS
}

echo "fresh_machine_test: debootstrap --variant=minbase $codename from $mirror"
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log"
    exit 1
}
took debootstrap

# apt in the root reaches the same mirror as this machine's, with the same
# suites, and takes its Release files as this machine's apt does (a mirror
# that serves a frozen copy of the archive is past its Valid-Until date).
printf 'deb %s\n' "${entries[@]}" >"$root/etc/apt/sources.list"
for option in Acquire::Check-Valid-Until Acquire::Check-Date; do
    value=$(apt-config dump "$option" | sed -n "s/^$option \"\(.*\)\";$/\1/p")
    if [ -n "$value" ]; then
        echo "$option \"$value\";" >>"$root/etc/apt/apt.conf.d/50this-machines-mirror"
    fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"

# A clean clone of the commit under test, owned by root as a user's would be.
git clone --quiet --no-hardlinks "$repo" "$root/root/hello"
git -C "$root/root/hello" checkout --quiet --detach "$head"

# The kernel's file systems that programs expect; debootstrap has made the
# device nodes.
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts")

for i in 0 1; do
    echo "fresh_machine_test: in the root, as root: ${commands[i]}"
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "cd /root/hello && ${commands[i]}" </dev/null >"$work/command-$((i + 1)).log" 2>&1 || {
        tail -n 40 "$work/command-$((i + 1)).log"
        echo "fresh_machine_test: the README's command $((i + 1)) failed (log: $work/command-$((i + 1)).log)"
        exit 1
    }
    took "the README's command $((i + 1))"
    if [ "$i" -eq 0 ] && [ "$(tail -n 1 "$work/command-1.log")" != "Hello world!" ]; then
        tail -n 5 "$work/command-1.log"
        echo "fresh_machine_test: the program did not greet"
        exit 1
    fi
done
grep -E '^[0-9]+% tests passed|^Total Test time' "$work/command-2.log" || true
echo "fresh_machine_test: both of the README's commands pass on a fresh $codename root"

# Then the README's install line (the root has no sudo: it runs as root),
# and every example of the README against what it installed.
install_line=$(awk '/^## / { inside = ($0 == "## Build and run, test") }
    inside && /^```sh$/ { getline; if (++n == 3) print }' <(git show "$head:README.md"))
[[ $install_line == "sudo cmake --install "* ]] || {
    echo "fresh_machine_test: the README's install line is not where it was: $install_line" >&2
    exit 1
}
echo "fresh_machine_test: in the root, as root: ${install_line#sudo }, then the README's examples"
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "set -e; cd /root/hello && ${install_line#sudo } >/dev/null &&
        python3 tests/docs_test.py . /usr/local/bin README.md" </dev/null >"$work/tour.log" 2>&1 || {
    tail -n 40 "$work/tour.log"
    echo "fresh_machine_test: the README's tour does not work as written after its install line (log: $work/tour.log)"
    exit 1
}
tail -n 1 "$work/tour.log"
took "the install line and the README's examples"

# Then the Debian packages the second command made (package.deb) go in
# beside Debian's: apt installs them, would upgrade none of them from the
# archive, and the library is found where Debian keeps libraries, by
# pkg-config and by find_package, with no path given.
echo "fresh_machine_test: the packages, installed with apt"
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c '
    set -euo pipefail
    cd /root/hello
    apt-get install -y ./build/dev/tests/package-deb/*.deb
    if apt-get -s upgrade | grep -E "^(Inst|Remv) (targyak|libhello-records-dev) "; then
        echo "apt would replace a package of ours"
        exit 1
    fi
    cat >/tmp/app.cpp <<"END"
#include <hello/records.h>
#include <sstream>
int main() {
    std::istringstream in("alma 3 250 1500\n");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    return s == norm && d.faj == "alma" ? 0 : 1;
}
END
    c++ -std=c++17 /tmp/app.cpp $(pkg-config --cflags --libs hello-records) -o /tmp/app && /tmp/app
    cmake -S tests/consumer -B /tmp/consumer -DHELLO_USE=package >/dev/null
    cmake --build /tmp/consumer >/dev/null && /tmp/consumer/consumer
    targyak --version && man -w targyak' </dev/null >"$work/packages.log" 2>&1 || {
    tail -n 30 "$work/packages.log"
    echo "fresh_machine_test: the packages do not install and serve as they should (log: $work/packages.log)"
    exit 1
}
took "installing and using the packages"
