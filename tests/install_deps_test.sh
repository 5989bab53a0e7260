#!/usr/bin/env bash
# Runs scripts/install-deps against stand-ins for dpkg-query, dpkg, apt-get,
# sudo and id, and checks what it would run: nothing when every package is
# there, else one apt-get update and an install of just the missing ones, as
# root directly, otherwise through sudo, or a message where neither works.
#
#     install_deps_test.sh SCRIPT
set -u
script=${1:?usage: install_deps_test.sh SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The stand-ins log each call to $work/log; INSTALLED lists the installed
# packages, FOREIGN the foreign architectures, USER_ID the user.
mkdir "$work/bin"
for tool in grep awk paste sed env cat mkdir mktemp find mv rm tee; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
stub() {
    printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
# PROVIDES: what the installed packages provide, as dpkg's Provides field.
stub dpkg-query 'case ${@: -1} in -f=*) [ -n "${PROVIDES:-}" ] && echo "ii |$PROVIDES"; exit 0 ;; esac
for p in $INSTALLED; do [ "$p" = "${@: -1}" ] && echo "install ok installed" && exit 0; done; exit 1'
stub dpkg 'echo "dpkg $*" >>"$LOG"; [ "$1" = --print-foreign-architectures ] && printf "%s\n" $FOREIGN; exit 0'
# apt-get source leaves a .dsc of the version asked for, unless the mirror
# lacks it (MIRROR_LACKS); where the mirror serves another version
# (MIRROR_SERVES), a name alone gets that one and NAME=VERSION nothing.
# dpkg-source unpacks an empty tree, saying what Debian's says of a source
# whose signature it has no key for.
stub apt-get 'echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$LOG"
if [ "$1" = source ]; then
    [ -n "${MIRROR_LACKS:-}" ] && echo "E: Can not find version" && exit 100
    if [ -n "${MIRROR_SERVES:-}" ]; then
        case $3 in *=*) echo "E: Can not find version" && exit 100 ;; esac
        printf "Version: %s\n" "$MIRROR_SERVES" >"$3.dsc"
        exit 0
    fi
    echo "Need to get 1 kB of source archives."
    printf "Version: %s\n" "${3#*=}" >"${3%%=*}.dsc"
fi
exit 0'
stub dpkg-source 'echo "dpkg-source $1 ${2##*/}" >>"$LOG"
echo "gpgv: Can'"'"'t check signature: No public key"
echo "dpkg-source: warning: cannot verify inline signature for $2: no acceptable signature found"
mkdir "$3"'
stub id 'echo "$USER_ID"'
with_sudo() { stub sudo 'echo "sudo $1" >>"$LOG"; exec "$@"'; }
without_sudo() { rm -f "$work/bin/sudo"; }

unset DEBIAN_FRONTEND
# Another /etc (apt's sources, os-release), and the C libraries' sources at
# their pinned versions, as --c-libraries leaves them.
export HELLO_ETC=$work/etc HELLO_C_SOURCES=$work/sources
mkdir -p "$work/etc/apt/sources.list.d" "$work/sources"
echo VERSION_CODENAME=bookworm >"$work/etc/os-release"
read -ra pins <<<"$(sed -n 's/^c_sources=(\(.*\))$/\1/p' "$script")"
[ ${#pins[@]} -eq 3 ] || fail "no pinned sources in $script"
for pin in "${pins[@]}"; do
    echo "${pin#*=}" >"$work/sources/${pin%%=*}.version"
done
bash=$(command -v bash)
all=$("$bash" "$script" --windows --list)
# The packages of the Windows set but those named.
without() {
    local package name keep
    for package in $all; do
        keep=1
        for name in "$@"; do [ "$package" = "$name" ] && keep=0; done
        [ $keep -eq 1 ] && printf '%s ' "$package"
    done
}
# run EXPECTED_STATUS ARGS...: runs the script; its output in $work/out.
run() {
    local expected=$1
    shift
    : >"$work/log"
    PATH=$work/bin LOG=$work/log "$bash" "$script" "$@" >"$work/out" 2>&1
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$*: status $status, expected $expected: $(cat "$work/out")"
}
expect_log() {
    local expected
    expected=$(printf '%s\n' "$@")
    [ "$(cat "$work/log")" = "$expected" ] || fail "ran:"$'\n'"$(cat "$work/log")"$'\n'"expected:"$'\n'"$expected"
}

export FOREIGN=i386 USER_ID=0
without_sudo

# Everything there: one line, nothing run, whoever runs it.
for USER_ID in 0 1000; do
    INSTALLED=$all run 0 --windows
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "more than one line: $(cat "$work/out")"
    expect_log
done

# Two missing, as root: one update, then those two.
USER_ID=0
INSTALLED=$(without ninja-build wine) run 0 --windows
expect_log "apt-get update DEBIAN_FRONTEND=" \
    "apt-get install -y ninja-build wine DEBIAN_FRONTEND=noninteractive"
grep -q 'installing for build, c-libraries, windows: ninja-build wine$' "$work/out" ||
    fail "does not say what it installs: $(cat "$work/out")"

# --check installs nothing and fails.
INSTALLED=$(without ninja-build) run 1 --windows --check
expect_log

# Not root: through sudo; without sudo, a message and no apt-get.
USER_ID=1000
with_sudo
INSTALLED=$(without ninja-build) run 0 --windows
expect_log "sudo apt-get" "apt-get update DEBIAN_FRONTEND=" "sudo env" \
    "apt-get install -y ninja-build DEBIAN_FRONTEND=noninteractive"
without_sudo
INSTALLED=$(without ninja-build) run 1 --windows
expect_log
grep -q 'apt-get install -y ninja-build' "$work/out" || fail "no hint: $(cat "$work/out")"

# wine32 is an i386 package: the architecture is added first where missing.
USER_ID=0 FOREIGN=
INSTALLED=$(without wine32:i386) run 0 --windows
expect_log "dpkg --print-foreign-architectures" "dpkg --add-architecture i386" \
    "apt-get update DEBIAN_FRONTEND=" \
    "apt-get install -y wine32:i386 DEBIAN_FRONTEND=noninteractive"

# A package that an installed one provides is there (npm with NodeSource's
# nodejs); one that nothing provides is installed.
USER_ID=0 FOREIGN=i386
web=$("$bash" "$script" --web --list)
INSTALLED=${web/ npm/} PROVIDES="nodejs-dev, npm (= 10.0), nodejs-legacy" run 0 --web
expect_log
INSTALLED=${web/ npm/} PROVIDES="npm-dev" run 0 --web
expect_log "apt-get update DEBIAN_FRONTEND=" \
    "apt-get install -y npm DEBIAN_FRONTEND=noninteractive"

# A source missing: a deb-src entry for this release's suites among the deb
# entries (a deb822 file, a one-line list; not NodeSource's), one update,
# then that source alone fetched at its version and unpacked.
cat >"$work/etc/apt/sources.list.d/debian.sources" <<'END'
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
END
printf '%s\n' '# the security updates' \
    'deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian-security bookworm-security main contrib' \
    >"$work/etc/apt/sources.list"
expat=${pins[1]}
rm "$work/sources/${expat%%=*}.version"
INSTALLED=$all run 0 --c-libraries
expect_log "apt-get update DEBIAN_FRONTEND=" "apt-get source --download-only $expat DEBIAN_FRONTEND=" \
    "dpkg-source -x ${expat%%=*}.dsc"
[ "$(cat "$work/etc/apt/sources.list.d/hello-deb-src.sources")" = "Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main contrib
Signed-By: /k.gpg" ] || fail "deb-src entry: $(cat "$work/etc/apt/sources.list.d/hello-deb-src.sources")"
[ "$(cat "$work/sources/${expat%%=*}.version")" = "${expat#*=}" ] && [ -d "$work/sources/${expat%%=*}" ] ||
    fail "${expat%%=*} not unpacked: $(cat "$work/out")"
# Why the entry is written, said before; the fetch's chatter and dpkg-source's
# signature warnings held back, one line for the source instead.
grep -q "compile zlib, expat and libxlsxwriter from Debian's sources, so apt needs a deb-src entry" \
    "$work/out" || fail "the deb-src entry not explained: $(cat "$work/out")"
! grep -qE 'gpgv|dpkg-source: warning|Need to get' "$work/out" || fail "the fetch not quiet: $(cat "$work/out")"
grep -qx "install-deps: unpacked ${expat%%=*} ${expat#*=} into $work/sources/${expat%%=*} (its files checked against the mirror's signed Sources index and its .dsc)" \
    "$work/out" || fail "no line for the source: $(cat "$work/out")"
# Then all there: nothing run.
INSTALLED=$all run 0 --c-libraries
expect_log

# No version of it on the mirror: refused with what apt said, nothing unpacked.
zlib=${pins[0]}
rm "$work/sources/${zlib%%=*}.version"
INSTALLED=$all MIRROR_LACKS=1 run 1 --c-libraries
grep -q "the mirror has no ${zlib%%=*} ${zlib#*=}, the version this project builds" "$work/out" ||
    fail "no refusal: $(cat "$work/out")"
grep -q "E: Can not find version" "$work/out" || fail "apt's own words not shown: $(cat "$work/out")"
[ ! -e "$work/sources/${zlib%%=*}.version" ] || fail "a version file for a source not fetched"

# A point release replaced the pinned version: the one the mirror serves,
# said so, and taken for the pin from then on.
INSTALLED=$all MIRROR_SERVES=9:9.9-9 run 0 --c-libraries
grep -q "the mirror no longer has ${zlib%%=*} ${zlib#*=}, the version this project builds and tests: unpacked ${zlib%%=*} 9:9.9-9, the one it serves" \
    "$work/out" || fail "the other version not said: $(cat "$work/out")"
[ "$(cat "$work/sources/${zlib%%=*}.version")" = 9:9.9-9 ] &&
    [ "$(cat "$work/sources/${zlib%%=*}.pin")" = "${zlib#*=}" ] || fail "the served version not recorded"
INSTALLED=$all run 0 --c-libraries
expect_log
rm "$work/sources/${zlib%%=*}.version" "$work/sources/${zlib%%=*}.pin"

# No deb-src entry, not root, no sudo: the entry to write, and nothing run.
rm "$work/etc/apt/sources.list.d/hello-deb-src.sources"
USER_ID=1000 INSTALLED=$all run 1 --c-libraries
expect_log
grep -q '^URIs: http://mirror.example/debian-security$' "$work/out" || fail "no entry shown: $(cat "$work/out")"

# A bad option: status 2, nothing run.
run 2 --no-such-group
expect_log

[ "$failures" -eq 0 ]
