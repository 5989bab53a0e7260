#!/usr/bin/env bash
# Checks that the Debian packages given fit in beside Debian's own: no
# package in Debian's archive bears the name of one of them, and no package
# there ships a file at a path one of them installs (apt would take theirs
# for an upgrade of ours, or dpkg would refuse to install both). It reads the
# archive's Contents indices, which apt fetches once apt-file is installed
# (`apt-file update` brings them up to date).
#
#     debian_names_test.sh PACKAGE.deb|FOLDER...
#
# A FOLDER stands for the .deb files in it. Exit 0 passes, 1 fails, 77
# skips: no Contents index on this machine.
set -euo pipefail

debs=()
for arg in "$@"; do
    if [ -d "$arg" ]; then
        debs+=("$arg"/*.deb)
    else
        debs+=("$arg")
    fi
done
[ ${#debs[@]} -gt 0 ] || { echo "usage: debian_names_test.sh PACKAGE.deb|FOLDER..." >&2 && exit 2; }

# The indices of the packages' architectures, and of "all".
architectures=" all "
for deb in "${debs[@]}"; do
    architectures+="$(dpkg-deb --field "$deb" Architecture) "
done
indices=()
while read -r index architecture; do
    [ -e "$index" ] && [[ $architectures == *" $architecture "* ]] && indices+=("$index")
done < <(apt-get indextargets --format '$(FILENAME) $(ARCHITECTURE)' 'Identifier: Contents-deb' \
             2>/dev/null || true)
if [ ${#indices[@]} -eq 0 ]; then
    echo "no Contents index of Debian's archive (apt-file update fetches them): skipped"
    exit 77
fi

# What ours are: "package NAME" and "path NAME PATH" lines.
ours=$(mktemp)
trap 'rm -f "$ours"' EXIT
for deb in "${debs[@]}"; do
    name=$(dpkg-deb --field "$deb" Package)
    echo "package $name" >>"$ours"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed "s|^\./|path $name |" >>"$ours"
done

# Each index line is a path, blanks, then section/package[,section/package...].
/usr/lib/apt/apt-helper cat-file "${indices[@]}" | awk -v ours="$ours" '
    BEGIN {
        while ((getline line < ours) > 0) {
            split(line, f, " ")
            if (f[1] == "package") { name[f[2]] = 1; names++ }
            else { path[substr(line, length(f[1]) + length(f[2]) + 3)] = f[2]; paths++ }
        }
    }
    {
        owners = $NF
        file = substr($0, 1, length($0) - length(owners))
        sub(/[ \t]+$/, "", file)
        if (file == "usr/bin/dpkg") known = 1
        if (file in path && !(file in seen)) {
            seen[file] = 1
            printf "%s: /%s is also in Debian'\''s %s\n", path[file], file, owners
            clashes++
        }
        n = split(owners, list, ",")
        for (i = 1; i <= n; i++) {
            sub(/.*\//, "", list[i])
            if (list[i] in name && !(list[i] in reported)) {
                printf "%s: Debian has a package of that name\n", list[i]
                reported[list[i]] = 1
                clashes++
            }
        }
        lines++
    }
    END {
        if (!known) { print "the Contents index does not read as one (no usr/bin/dpkg in it)"; exit 1 }
        printf "%d packages, %d files: %d clashes with %d files of Debian'\''s archive\n",
               names, paths, clashes, lines
        exit clashes > 0
    }'
