#!/usr/bin/env python3
"""Checks that built files hold none of the given paths (the folders they
were built in: the clone, its build folders, the C libraries' sources).

    no_paths_test.py PATH... -- FILE...

Each FILE is read as its bytes, or, for an archive, as its members: those
of a Debian package's control and data archives (through dpkg-deb), of a
ZIP and of a tar archive, each unpacked first when compressed with gzip.
Every run of base64 of at least 64 characters is decoded and read too (the
web page holds its WebAssembly module so). A FILE that is not there fails. Each path found is
shown with the text around it; exit 0 when none is, 1 otherwise.
"""

import base64
import binascii
import gzip
import io
import re
import subprocess
import sys
import tarfile
import zipfile

BASE64 = re.compile(rb"[A-Za-z0-9+/]{64,}={0,2}")
PRINTABLE = re.compile(rb"[\x20-\x7e]*")


def parts(name, data):
    """(where, bytes) for the data, or for what it holds when it is an
    archive or compressed."""
    if data[:2] == b"\x1f\x8b":
        try:
            yield from parts(name + " (gunzipped)", gzip.decompress(data))
            return
        except (OSError, EOFError):
            pass
    if data[:8] == b"!<arch>\n" and name.endswith(".deb"):
        for option in ("--ctrl-tarfile", "--fsys-tarfile"):
            tar = subprocess.run(["dpkg-deb", option, "/dev/stdin"], input=data,
                                 capture_output=True, check=True).stdout
            yield from parts(f"{name} ({option[2:]})", tar)
        return
    if data[:4] == b"PK\x03\x04":
        # Not every file that starts so is a whole ZIP (the tests' damaged
        # workbooks): what cannot be read is searched as its bytes.
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as archive:
                members = [(m.filename, archive.read(m)) for m in archive.infolist() if not m.is_dir()]
            for member, content in members:
                yield from parts(f"{name}:{member}", content)
            return
        except (zipfile.BadZipFile, zipfile.LargeZipFile, EOFError, OSError, ValueError):
            pass
    if data[257:262] == b"ustar":
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for member in archive:
                if member.isfile():
                    yield from parts(f"{name}:{member.name}", archive.extractfile(member).read())
        return
    yield name, data
    for match in BASE64.finditer(data):
        text = match.group()
        try:
            decoded = base64.b64decode(text + b"=" * (-len(text) % 4))
        except binascii.Error:
            continue
        yield f"{name} (base64 at byte {match.start()})", decoded


def around(data, at, length):
    """The printable text that holds the path found at `at`."""
    start = at
    while start > 0 and 0x20 <= data[start - 1] <= 0x7E and at - start < 60:
        start -= 1
    end = PRINTABLE.match(data, at + length, at + length + 60).end()
    return data[start:end].decode("ascii", "replace")


def main(argv):
    if "--" not in argv or argv.index("--") == 0 or argv.index("--") == len(argv) - 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    paths = [p.rstrip("/").encode() for p in argv[: argv.index("--")]]
    files = argv[argv.index("--") + 1 :]
    found = 0
    for file in files:
        try:
            with open(file, "rb") as f:
                data = f.read()
        except OSError as error:
            print(f"{file}: {error.strerror}")
            found += 1
            continue
        hits = 0
        for where, part in parts(file, data):
            for path in paths:
                at = part.find(path)
                while at != -1:
                    hits += 1
                    if hits <= 10:
                        print(f"{where}: {path.decode()} in \"{around(part, at, len(path))}\"")
                    at = part.find(path, at + 1)
        if hits > 10:
            print(f"{file}: {hits} in all")
        found += hits
    if found:
        print(f"{found} places hold a path of the build's folders")
        return 1
    print(f"none of {', '.join(p.decode() for p in paths)} in {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
