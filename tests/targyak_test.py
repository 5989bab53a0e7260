#!/usr/bin/env python3
"""Runs the built targyak as a user would and checks the exact bytes it
writes and its exit status.

    targyak_test.py CASE

Environment: TARGYAK, the program's path; VERSION, the version of project()
that --version must say; RUN, a command that runs it (empty for a native
build, wine for the Windows one); TEXT_EOL, "crlf" where the program's
messages and reports end their lines with CR LF (Windows text mode). Exit 0
passes, 77 skips, anything else fails. Standard library only.
"""

import codecs
import csv
import errno
import io
import json
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TARGYAK = os.environ["TARGYAK"]
VERSION = os.environ.get("VERSION", "(VERSION not set)")
RUN = os.environ.get("RUN", "").split()
EOL = "\r\n" if os.environ.get("TEXT_EOL") == "crlf" else "\n"
ON_WINE = bool(RUN)
SKIP = 77

work = tempfile.mkdtemp(prefix="targyak-test-")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(*args, stdin=b"", stdout=subprocess.PIPE, as_user=()):
    """Runs the program; stdin is bytes to pipe to it, or an open file."""
    data = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    p = subprocess.run([*as_user, *RUN, TARGYAK, *args], **data, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, without_gcov(p.stderr)


def without_gcov(err):
    """What the program said, without what a coverage build's counting says
    at exit where it cannot write its counts (as nobody, past ulimit -f)."""
    return re.sub(rb"(?m)^(profiling:|libgcov profiling error:).*\n", b"", err)


def text(s):
    """A report or message as the program writes it on this platform."""
    return s.replace("\n", EOL).encode("latin-1")


def expect(what, got, wanted):
    if got != wanted:
        fail(f"{what}:\n  expected {wanted!r}\n  got      {got!r}")


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


# The readers' rules for well-formed records, written again in Python: atoi
# with saturation, the fixed columns and the space-separated fields.
def atoi(b):
    b = b.lstrip(b" \t\n\v\f\r")
    sign = -1 if b[:1] == b"-" else 1
    if b[:1] in (b"+", b"-"):
        b = b[1:]
    digits = b""
    for c in b:
        if not 0x30 <= c <= 0x39:
            break
        digits += bytes([c])
    n = sign * int(digits or b"0")
    return max(-2**31, min(2**31 - 1, n))


def lines_of(data):
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def fixed_records(data):
    return [(l[:10], atoi(l[10:12]), atoi(l[12:16]), atoi(l[16:])) for l in lines_of(data)]


def spaced_records(data):
    records = []
    for line in lines_of(data):
        kind, darab, ertek, koltseg = line.split(b" ", 3)
        records.append((kind, atoi(darab), atoi(ertek), atoi(koltseg)))
    return records


def fixed_line(kind, darab, ertek, koltseg, eol=b"\n"):
    return kind.ljust(10) + b"%2d%4d%d" % (darab, ertek, koltseg) + eol


def spaced_line(kind, darab, ertek, koltseg, eol=b"\n"):
    return b"%s %d %d %d" % (kind, darab, ertek, koltseg) + eol


# Kinds with the Hungarian letters of windows-1250 (á é í ó ö ő ú ü ű).
KINDS = [b"alma", b"k\xf6rte", b"szilva", b"cseresznye", b"di\xf3", b"\xe9des", b"\xfb",
         b"b,c", b'"id"', b"x"]


def sample_records(count, seed=1):
    r = random.Random(seed)
    return [(r.choice(KINDS), r.randint(-9, 99), r.randint(-999, 9999),
             r.choice([0, -1, 2**31 - 1, -2**31, r.randint(-10**6, 10**9)]))
            for _ in range(count)]


# ---- check


FIXED_PROBLEMS = (
    b"alma       3 2501500\n"
    b"korte      2 100 900 Ft\n"
    b"szilva    3a  10  55\n"
    b"barack     1\t 205\n"
    b"dio        1  -5\n"
    b"meggy\n"
    b"\n"
    b"eper       2   1 99999999999\n"
    b"          1   1 1\n"
    b"narancs    +   11\n"
    b"k\tw        1   1 1\n"
    b"alma       3 2501500\r\n"
    b"alma       3 2501500")

FIXED_REPORT = """\
F:2:22: warning: text after the cost is ignored: "Ft"
F:3:12: error: the pieces field "3a" is not a plain number; it reads as 3
F:4:13: error: the value field "\\t 20" is not a plain number; it reads as 20
F:5:17: error: no cost after column 16; it reads as 0
F:6:6: error: line of 5 characters; a record needs at least 16: kind (10), pieces (2), value (4)
F:7:1: error: empty line; a record needs at least 16: kind (10), pieces (2), value (4)
F:8:18: error: "99999999999" is beyond the 32-bit range of a number; it reads as 2147483647
F:9:1: error: the kind (columns 1-10) is blank
F:10:12: error: the pieces field " +" is not a plain number; it reads as 0
F:11:2: error: tab in the kind; the reader keeps it as part of the kind
F: 13 records, 9 errors, 1 warning
"""

SPACED_PROBLEMS = (
    b"alma 3 250 1500\n"
    b"korte 2 100\n"
    b"szilva 1 2 3\n"
    b"\n"
    b"barack  4 5 6\n"
    b"dio 1 2 3 Ft\n"
    b"meggy\t1 2 3 4\n"
    b" 1 2 3\n"
    b"eper 1x 2 3\n"
    b"szolo 1 2 -\n"
    b"ribizli 1 99999999999 3\n"
    b"mag 1 -2147483648 -2147483649\n"
    b"x\x01y 1 2 3\n"
    b"alma 3 250 1500\r\n"
    b"vege 1")

SPACED_REPORT = """\
S:2:12: error: only 3 of the 4 fields on this line; the record runs on into the next line, \
and the reader takes both lines as one record
S:4:1: error: blank line; the reader takes its line feed as the start of the next kind
S:5:8: error: two spaces in a row: the pieces field between them is empty and reads as 0
S:5:12: error: the cost "5 6" reads as 5: the reader stops at the ' '; write the number without \
a separator
S:6:11: warning: text after the cost is ignored: "Ft"
S:7:6: error: tab in the kind; the reader keeps it as part of the kind (fields are separated by \
single spaces)
S:8:1: error: the kind is empty: the line starts with a space
S:9:7: error: the pieces field "1x" is not a plain number; it reads as 1
S:10:11: error: the cost "-" is not a plain number; it reads as 0
S:11:11: error: "99999999999" is beyond the 32-bit range of a number; it reads as 2147483647
S:12:19: error: "-2147483649" is beyond the 32-bit range of a number; it reads as -2147483648
S:13:2: error: control byte 0x01 in the kind
S:15:7: error: the file ends after 2 of the 4 fields; the fields missing read as 0
S: 13 records, 12 errors, 1 warning
"""


def case_check_fixed():
    path = write("fixed.txt", FIXED_PROBLEMS)
    status, out, err = run("check", "--layout", "fixed", path)
    expect("status", status, 1)
    expect("report", out, text(FIXED_REPORT.replace("F:", path + ":")))
    expect("standard error", err, b"")


def case_check_spaced():
    path = write("spaced.txt", SPACED_PROBLEMS)
    status, out, err = run("check", "--layout=spaced", path)
    expect("status", status, 1)
    expect("report", out, text(SPACED_REPORT.replace("S:", path + ":")))
    expect("standard error", err, b"")


# A run-on record is reported where it starts, once: the lines it swallows
# are part of it, however many there are.
def case_check_run_on_once():
    path = write("runon.txt", b"a 1\nb 2\nc 3 4 5\nd 1 2 3\n")
    status, out, _ = run("check", "-l", "spaced", path)
    expect("status", status, 1)
    expect("report", out, text(
        f"{path}:1:4: error: only 2 of the 4 fields on this line; the record runs on into the "
        "next line, and the reader takes both lines as one record\n"
        f"{path}: 2 records, 1 error, 0 warnings\n"))


# Ctrl-Z in a record (a number that is not one), Ctrl-Z where a record would
# start (the readers stop there, the bytes after it are lost), a NUL byte;
# a Ctrl-Z that is the file's last byte is the old editors' end-of-file mark
# and no finding.
def case_check_ctrl_z_and_nul():
    path = write("z.txt", b"a\0b 1 2 3\nc 1\x1a 2 3\n\x1a\nmore 1 2 3\n")
    status, out, _ = run("check", "-l", "spaced", path)
    expect("status", status, 1)
    expect("report", out, text(
        f"{path}:1:2: error: NUL byte (0x00); many programs take it for the end of the text\n"
        f"{path}:2:4: error: the pieces field \"1\\x1A\" is not a plain number; it reads as 1\n"
        f"{path}:3:1: warning: Ctrl-Z (0x1A), an old end-of-file mark, ends the records here; "
        "the 12 bytes after it are never read\n"
        f"{path}: 2 records, 2 errors, 1 warning\n"))
    path = write("z2.txt", fixed_line(b"alma", 3, 250, 1500) + b"\x1a")
    status, out, _ = run("check", "-l", "fixed", path)
    expect("status", status, 0)
    expect("report", out, text(f"{path}: 1 record, no problems\n"))
    status, out, _ = run("convert", "-l", "fixed", "-t", "spaced", path)
    # The mark goes back into the data file written.
    expect("convert the records before the mark", (status, out), (0, b"alma 3 250 1500\n\x1a"))


# CR LF line ends and a missing final line feed are normal; several files
# give a summary each, and the worst status.
def case_check_clean_files():
    records = sample_records(50)
    files = [
        ("fixed", write("lf.txt", b"".join(fixed_line(*r) for r in records))),
        ("fixed", write("crlf.txt", b"".join(fixed_line(*r, eol=b"\r\n") for r in records))),
        ("spaced", write("s.txt", b"".join(spaced_line(*r, eol=b"\r\n") for r in records)[:-2])),
        ("spaced", write("e.txt", b"")),
    ]
    for layout, path in files:
        status, out, err = run("check", "--layout", layout, "-e", "windows-1250", path)
        count = 0 if path.endswith("e.txt") else 50
        plural = "s" if count != 1 else ""
        expect(f"status for {path}", status, 0)
        expect(f"report for {path}", out, text(f"{path}: {count} record{plural}, no problems\n"))
        expect("standard error", err, b"")
    bad = write("bad.txt", b"alma 3\n")
    status, out, _ = run("check", "-l", "spaced", files[2][1], bad)
    expect("status with a file with a problem", status, 1)
    expect("two summaries", out.count(b"record"), 2)


# Files that cannot be read: a message on standard error each, status 2, the
# files after them still checked.
def case_check_unreadable_inputs():
    good = write("good.txt", spaced_line(b"alma", 3, 250, 1500))
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    missing = os.path.join(work, "missing.txt")
    status, out, err = run("check", "-l", "spaced", missing, folder, good)
    expect("status", status, 2)
    expect("report", out, text(f"{good}: 1 record, no problems\n"))
    expect("messages", err, text(f"targyak: {missing}: No such file or directory\n"
                                 f"targyak: {folder}: is a folder, not a data file\n"))
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", folder)
    expect("convert a folder: status", status, 2)
    expect("convert a folder: message", err, text(f"targyak: {folder}: is a folder, not a data file\n"))


def case_check_unreadable_file():
    if ON_WINE:  # wine maps no read permission
        return SKIP
    path = write("secret.txt", spaced_line(b"alma", 3, 250, 1500))
    os.chmod(path, 0)
    os.chmod(work, 0o755)
    as_user = ()
    if os.geteuid() == 0:
        # Permissions do not stop root: run as nobody where that works.
        if not shutil.which("setpriv"):
            return SKIP
        as_user = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")
        if subprocess.run([*as_user, "test", "-x", TARGYAK]).returncode != 0:
            return SKIP
    elif os.access(path, os.R_OK):
        return SKIP
    # A coverage build's program writes its counts (.gcda files) at exit, where
    # nobody cannot; they go to a scratch folder instead, this run's dropped.
    gcov = os.path.join(work, "gcov")
    os.mkdir(gcov)
    os.chmod(gcov, 0o777)
    os.environ["GCOV_PREFIX"] = gcov
    status, out, err = run("check", "-l", "spaced", path, as_user=as_user)
    expect("status", status, 2)
    expect("message", err, text(f"targyak: {path}: Permission denied\n"))


# A file's findings come before the trouble of a file after it, when both
# go to one pipe, as they do in a terminal or a log.
def case_check_findings_before_trouble():
    bad = write("bad.txt", b"a 1 2\n")
    missing = os.path.join(work, "missing.txt")
    p = subprocess.run([*RUN, TARGYAK, "check", "-l", "spaced", bad, missing],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    expect("status", p.returncode, 2)
    expect("findings, summary, then the trouble", p.stdout, text(
        f"{bad}:1:6: error: the file ends after 3 of the 4 fields; the fields missing read as 0\n"
        f"{bad}: 1 record, 1 error, 0 warnings\n"
        f"targyak: {missing}: No such file or directory\n"))


# --quiet leaves out the warnings and keeps every error, and the summary
# still counts both; a file with warnings only has problems, though its
# status is 0 (1 with --strict); --format json places each finding at the
# line and column that the text gives.
def case_check_quiet_and_json():
    both = write("both.txt", b"alma 3 250 1500 Ft\nkorte 2 100\n")
    warning = f'{both}:1:17: warning: text after the cost is ignored: "Ft"\n'
    error = (f"{both}:2:12: error: the file ends after 3 of the 4 fields; the fields missing "
             "read as 0\n")
    summary = f"{both}: 2 records, 1 error, 1 warning\n"
    status, out, _ = run("check", "-l", "spaced", both)
    expect("both: report", (status, out), (1, text(warning + error + summary)))
    for quiet in ("-q", "--quiet"):
        status, out, _ = run("check", quiet, "-l", "spaced", both)
        expect(f"{quiet}: report", (status, out), (1, text(error + summary)))

    only = write("only.txt", b"alma 3 250 1500 Ft\n")
    report = (f'{only}:1:17: warning: text after the cost is ignored: "Ft"\n'
              f"{only}: 1 record, 0 errors, 1 warning\n")
    status, out, _ = run("check", "-l", "spaced", only)
    expect("warnings only: report", (status, out), (0, text(report)))
    status, out, _ = run("check", "--strict", "-l", "spaced", only)
    expect("warnings only, --strict: report", (status, out), (1, text(report)))
    status, out, _ = run("check", "-q", "-l", "spaced", only)
    expect("warnings only, -q: report", (status, out),
           (0, text(f"{only}: 1 record, 0 errors, 1 warning\n")))

    for options, wanted in (
            ((), [(1, 17, "warning", "text-after-cost"), (2, 12, "error", "end-inside-record")]),
            (("-q",), [(2, 12, "error", "end-inside-record")])):
        status, out, _ = run("check", "--format", "json", *options, "-l", "spaced", both)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        expect(f"json {options}: status", status, 1)
        expect(f"json {options}: findings",
               [(o["line"], o["column"], o["severity"], o["code"]) for o in objects[:-1]], wanted)
        expect(f"json {options}: summary", objects[-1],
               {"file": both, "records": 2, "errors": 1, "warnings": 1})


# A line of a megabyte of NULs (what a crash can leave in a file): one
# finding for the run, and the fields the reader made of it.
def case_check_megabyte_of_nuls():
    # Not "nul.txt": on Windows that names the null device.
    path = write("zeros.txt", b"\0" * 1000000 + b"\n")
    # Told the layout and the code page, check examines what it is told;
    # left to detection, the file is refused at once (case_not_text).
    status, out, _ = run("check", "-l", "fixed", "-e", "windows-1250", path)
    expect("status", status, 1)
    expect("report", out, text(
        f"{path}:1:1: error: a run of 1000000 NUL bytes (0x00); many programs take it for the end "
        "of the text\n"
        f"{path}:1:11: error: the pieces field \"\\x00\\x00\" is not a plain number; it reads as "
        "0\n"
        f"{path}:1:13: error: the value field \"\\x00\\x00\\x00\\x00\" is not a plain number; it "
        "reads as 0\n"
        f"{path}:1:17: error: the cost \"" + "\\x00" * 40 + "...\" (999984 bytes) is not a plain "
        "number; it reads as 0\n"
        f"{path}: 1 record, 4 errors, 0 warnings\n"))


# Past --max-findings, the findings of a code are counted and one line
# stands for them, placed at the first of them, in the same form as the
# others; the summary and the status count every one.
def case_max_findings():
    path = write("blank.txt", b"\n" * 7 + b"alma       3 2501500\n")
    need = "; a record needs at least 16: kind (10), pieces (2), value (4)"
    shown = "".join(f"{path}:{n}:1: error: empty line{need}\n" for n in (1, 2))
    folded = f"{path}:3:1: error: \u2026 and 5 more short lines like it, to line 7\n"
    summary = f"{path}: 8 records, 7 errors, 0 warnings\n"
    status, out, _ = run("check", "-l", "fixed", "--max-findings", "2", path)
    expect("status", status, 1)
    expect("text", out, (shown + folded + summary).replace("\n", EOL).encode())
    status, out, _ = run("check", "-l", "fixed", "--max-findings=0", path)
    expect("all of them", out.count(b"empty line"), 7)
    status, out, _ = run("check", "-l", "fixed", "--max-findings", "2", "--format", "json", path)
    objects = [json.loads(line) for line in out.splitlines()]
    expect("json: objects", len(objects), 4)
    expect("json: the folded ones", {k: objects[2].get(k) for k in
                                     ("line", "code", "folded", "last_line")},
           {"line": 3, "code": "short-line", "folded": 5, "last_line": 7})
    expect("json: the summary", objects[3]["errors"], 7)
    # convert reports the same on standard error, and refuses every record
    # with an error, folded or not.
    status, out, err = run("convert", "-l", "fixed", "-t", "csv", "--max-findings", "2",
                           "--skip-bad", path)
    expect("convert: status", status, 1)
    expect("convert: the findings", err,
           (shown + folded + "targyak: 7 records with errors skipped\n").replace("\n", EOL).encode())
    expect("convert: written", out, b"faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\n")
    # The default is 100 of a code; a bad N is a bad command line.
    status, out, _ = run("check", "-l", "fixed", write("many.txt", b"\n" * 150))
    expect("default: lines", len(out.splitlines()), 102)
    status, _, _ = run("check", "-l", "fixed", "--max-findings", "-1", path)
    expect("a negative limit", status, 2)
    # A workbook's findings fold alike: its own, and convert's of records
    # the target cannot hold.
    if not no_xlsx():
        rows = "".join(f"t?k?r{n},1,{n * 5000},3\n" for n in range(1, 151))
        source = write("wide.csv", ("faj,darab,ertek,koltseg\n" + rows).encode())
        book = os.path.join(work, "wide.xlsx")
        status, _, _ = run("convert", "-l", "csv", "-t", "xlsx", "-o", book, source)
        expect("wide.xlsx written", status, 0)
        # (the command, its status, the lines it prints, the folded ones)
        for args, wanted, count, folded in (
                (("check",), 0, 4, ["more kinds with a '?' for a letter like it, to line 151"]),
                (("convert", "-t", "fixed", "--skip-bad", "-o", os.path.join(work, "wide.txt")), 1, 7,
                 ["more kinds with a '?' for a letter like it, to line 151",
                  "more records the target cannot hold like it, to line 151"])):
            status, out, err = run(*args, "-l", "xlsx", "--max-findings", "2", book)
            lines = (out + err).decode().splitlines()
            expect(f"{args[0]}: folded", (status, len(lines)), (wanted, count))
            for line in folded:
                expect(f"{args[0]}: {line}", any(line in shown for shown in lines), True)


# The inputs that once took memory without bound (a finding held for each
# line feed, a record's whole copy, the bytes after a Ctrl-Z, a cell for
# each of a row's fields) under a 256 MB address space: each run completes
# with a short report, or stops cleanly with "out of memory"; never a crash.
def case_hostile_inputs_in_bounded_memory():
    if ON_WINE or sys.platform != "linux" or shutil.which("prlimit") is None:
        return SKIP
    # AddressSanitizer reserves terabytes of shadow memory at start: no
    # address-space limit for its builds (its runtime, linked in or loaded).
    if b"__asan_init" in read(TARGYAK):
        return SKIP
    limit = "prlimit --as=268435456 "
    program = limit + TARGYAK
    lf = write("lf.txt", b"\n" * 10_000_000)
    lf1 = write("lf1.txt", b"\n" * 1_000_000)
    lf100 = write("lf100.txt", b"\n" * 100_000_000)
    # Text first, so that the file is examined, not refused as binary data.
    kind = write("kind.txt", b"a" * 4096 + b"\x01a" * 5_000_000 + b" 1 2 3\n")
    row = write("row.csv", b"faj,darab,ertek,koltseg\n" + b"," * 19_999_999 + b"\n")
    members = write("object.json", b'[{' + b','.join([b'"faj":"a"'] * 2_000_000) + b'}]')
    output = write("out.csv", b"old\n")
    cases = [
        ("10 MB of line feeds, spaced", f"{program} check -l spaced {lf}"),
        ("10 MB of line feeds, fixed", f"{program} check -l fixed {lf}"),
        ("100 MB of line feeds, spaced", f"{program} check -l spaced {lf100}"),
        ("1 MB of line feeds, fixed, converted",
         f"{program} convert -l fixed -t csv -o {output} {lf1}"),
        ("a 10 MB kind of control bytes", f"{program} check -l spaced {kind}"),
        ("the same kind converted", f"{program} convert -l spaced -t json -o {output} {kind}"),
        ("a CSV row of 20,000,000 empty fields", f"{program} check -l csv {row}"),
        ("a JSON object of 2,000,000 members", f"{program} check -l json {members}"),
        ("1 GB after a Ctrl-Z",
         f"(printf 'a 1 2 3\\n\\032'; yes 'b 1 2 3' | head -c 1000000000) | "
         f"{program} check -l spaced -"),
        ("a line of 500 MB that never ends, fixed",
         f"head -c 500000000 /dev/zero | tr '\\0' x | {program} check -l fixed -"),
        ("the same converted from a pipe",
         f"head -c 500000000 /dev/zero | tr '\\0' x | {program} convert -l fixed -t csv "
         f"-o {output} -"),
        # Refused at once as binary data, or examined: either way cleanly.
        ("500 MB of NULs, fixed", f"head -c 500000000 /dev/zero | {program} check -l fixed -"),
    ]
    refused = text("targyak: (standard input): not a data file: it looks like binary data "
                   "(control bytes throughout)\n")
    for what, command in cases:
        p = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        if p.returncode == 2 and what.startswith("500 MB of NULs") and p.stderr == refused:
            pass
        elif p.returncode == 2:
            expect(f"{what}: stopped", p.stderr, text("targyak: out of memory\n"))
        elif p.returncode not in (0, 1):
            fail(f"{what}: status {p.returncode}: {p.stderr[-300:]!r}")
        lines = len(p.stdout.splitlines()) + len(p.stderr.splitlines())
        if lines > 400:
            fail(f"{what}: a report of {lines} lines")
        expect(f"{what}: OUTPUT", read(output), b"old\n")
    # Memory that does run out (a space-separated kind that the reader
    # itself stores, under a lower limit) is said so, OUTPUT as it was.
    status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-o", output, lf100,
                           as_user=("prlimit", "--as=150000000"))
    expect("out of memory: status", status, 2)
    expect("out of memory: message", err, text("targyak: out of memory\n"))
    expect("out of memory: OUTPUT", read(output), b"old\n")
    expect("out of memory: files left", sorted(os.listdir(work)),
           sorted(["lf.txt", "lf1.txt", "lf100.txt", "kind.txt", "row.csv", "object.json", "out.csv"]))
    # Standard output that is a regular file goes back to what it was.
    with open(output, "ab") as f:
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", lf, lf100, stdout=f,
                             as_user=("prlimit", "--as=150000000"))
    expect("out of memory, standard output: status", status, 2)
    expect("out of memory, standard output: as it was", read(output), b"old\n")
    if not no_xlsx():
        hostile_workbooks(program)


def hostile_workbook(path, rows, shared=(), prolog=b""):
    """A workbook of one sheet, deflated: the sheet's rows after its header
    row and the shared strings' <si> elements, each an iterable of bytes (a
    generator for the large ones); prolog before the sheet's root."""
    import zipfile
    main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    header = "".join(f'<c r="{c}1" t="inlineStr"><is><t>{name}</t></is></c>'
                     for c, name in zip("ABCD", ("faj", "darab", "ertek", "koltseg")))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("xl/workbook.xml", f'<workbook {main} xmlns:r="{rel}"><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" '
                   'Target="worksheets/sheet1.xml"/></Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(prolog + f'<worksheet {main}><sheetData><row r="1">{header}</row>'.encode())
            for part in rows:
                f.write(part)
            f.write(b"</sheetData></worksheet>")
        with z.open("xl/sharedStrings.xml", "w") as f:
            f.write(f"<sst {main}>".encode())
            for part in shared:
                f.write(part)
            f.write(b"</sst>")
    return path


# A workbook's cells in the same memory: a cell of 300 MB of text is read
# as far as a cell holds, 32,767 characters (an error says so), rows whose
# kinds are one shared string of 16 MB are errors that copy no more of it
# than that, and a row of 20,000,000 cells is read as far as its 256th, the
# others counted. What expat would hold of a hostile part is bounded too:
# 20,000,000 nested elements, 20,000,000 empty shared strings, 69 MB of
# shared strings, a comment of 200 MB are each refused with status 2.
def hostile_workbooks(program):
    def workbook(name, rows, shared=(), prolog=b""):
        return hostile_workbook(os.path.join(work, name), rows, shared, prolog)

    def big_cell():
        yield b'<row r="2"><c r="A2" t="inlineStr"><is><t>'
        for _ in range(300):
            yield b"a" * 1_000_000
        yield b'</t></is></c><c r="B2"><v>1</v></c><c r="C2"><v>2</v></c><c r="D2"><v>3</v></c></row>'

    cell = workbook("cell.xlsx", big_cell())
    numbers = '<c r="B{0}"><v>1</v></c><c r="C{0}"><v>2</v></c><c r="D{0}"><v>3</v></c>'
    def shared_kinds(rows):
        return [f'<row r="{n}"><c r="A{n}" t="s"><v>0</v></c>{numbers.format(n)}</row>'.encode()
                for n in range(2, rows + 2)]
    kinds = workbook("kinds.xlsx", shared_kinds(20), [b"<si><t>" + b"b" * 16_000_000 + b"</t></si>"])
    amplified = workbook("amplified.xlsx", shared_kinds(2000),
                         [b"<si><t>" + b"b" * (16 << 20) + b"</t></si>"])
    nested = workbook("nested.xlsx", (b"<x>" * 1_000_000 for _ in range(20)))
    empty = workbook("empty.xlsx", [], (b"<si/>" * 1_000_000 for _ in range(20)))
    whole = workbook("whole.xlsx", [], (b"<si><t>" + b"c" * 32_767 + b"</t></si>"
                                        for _ in range(2100)))
    comment = workbook("comment.xlsx", [b"<!--"] + [b"x" * 1_000_000] * 200 + [b"-->"])
    long_cell = (" characters; a cell holds at most 32,767, as a spreadsheet's, so only its first "
                 "32,767 are read\n")
    def wide_row():
        yield (b'<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c>'
               + numbers.format(2).encode())
        for _ in range(200):
            yield b"<c><v>1</v></c>" * 100_000
        yield b"</row>"

    wide = workbook("wide.xlsx", wide_row())
    for what, path, wanted in (
            ("a row of 20,000,000 cells", wide,
             f"{wide}:2:5: warning: Sheet1!E2: column E has no name but holds the number 1; it is "
             "passed over (not written)\n"
             f"{wide}:2:257: error: Sheet1!IW2: the row has 20,000,004 cells; those after the "
             "256th are not read; the columns are faj, darab, ertek and koltseg\n"
             f"{wide}: 1 record, 1 error, 1 warning\n"),
            ("a cell of 300 MB", cell,
             f"{cell}:2:1: error: Sheet1!A2: a cell of 300,000,000{long_cell}"
             f"{cell}: 1 record, 1 error, 0 warnings\n"),
            ("20 kinds of 16 MB", kinds,
             "".join(f"{kinds}:{n}:1: error: Sheet1!A{n}: a cell of 16,000,000{long_cell}"
                     for n in range(2, 22)) + f"{kinds}: 20 records, 20 errors, 0 warnings\n"),
            ("2,000 kinds of 16 MiB", amplified,
             "".join(f"{amplified}:{n}:1: error: Sheet1!A{n}: a cell of 16,777,216{long_cell}"
                     for n in range(2, 2002)) +
             f"{amplified}: 2000 records, 2000 errors, 0 warnings\n")):
        try:
            # Every finding, none folded (--max-findings).
            p = subprocess.run(["bash", "-c", f"{program} check -l xlsx --max-findings 0 {path}"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        except subprocess.TimeoutExpired:
            fail(f"{what}: still reading after two minutes")
            continue
        if p.stdout != text(wanted) or p.stderr:
            fail(f"{what}: report: {p.stdout[-300:]!r} {p.stderr[-300:]!r}")
    # Converted, the 2,000 rows write nothing, as none is a record.
    output = os.path.join(work, "amplified.csv")
    p = subprocess.run(["bash", "-c", f"{program} convert -l xlsx -t csv -o {output} {amplified}"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    expect("2,000 kinds of 16 MiB converted", (p.returncode, p.stderr.splitlines()[-1:],
                                                os.path.exists(output)),
           (1, [b"targyak: 2000 records with errors; nothing written"], False))
    refused = f"the workbook cannot be read: its part xl/sharedStrings.xml holds more than "
    for what, path, wanted in (
            ("20,000,000 nested elements", nested, "the worksheet cannot be read: it has elements "
             "nested more than 64 deep; a workbook's parts nest fewer than 10"),
            ("20,000,000 empty shared strings", empty,
             refused + "4,194,304 shared strings, more than a worksheet's four columns can use"),
            ("69 MB of shared strings", whole, refused + "67,108,864 bytes of shared strings"),
            ("a comment of 200 MB", comment, "the worksheet cannot be read: it has a tag or a "
             "comment longer than 1,048,576 bytes; a workbook's are short")):
        p = subprocess.run(["bash", "-c", f"{program} check -l xlsx {path}"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        expect(f"{what}: refused", (p.returncode, p.stdout, p.stderr),
               (2, b"", text(f"targyak: {path}: {wanted}\n")))


# Entities that expand a kilobyte of a workbook's XML a billion times and
# more, in a cell's text or in an attribute: refused at the DTD that
# declares them, at once, with status 2, whichever expat the build has (the
# release's is built from Debian's sources, the others are Debian's; .ci/run
# runs this case with the release's program too). Under 256 MB and a
# minute: a build that expands them runs out of either.
def case_workbook_entities():
    if no_xlsx():
        return SKIP
    limited = [] if ON_WINE or sys.platform != "linux" or shutil.which("prlimit") is None or \
        b"__asan_init" in read(TARGYAK) else ["prlimit", "--as=268435456"]
    numbers = b'<c r="B2"><v>1</v></c><c r="C2"><v>2</v></c><c r="D2"><v>3</v></c>'

    def entities(levels):
        declared = b"".join(b"<!ENTITY e%d \"%s\">" % (k, b"&e%d;" % (k - 1) * 10 if k else b"a" * 10)
                            for k in range(levels))
        return b"<!DOCTYPE worksheet [" + declared + b"]>"

    top = b"&e8;"
    for what, prolog, row in (
            ("10^9 in a cell", entities(9),
             b'<row r="2"><c r="A2" t="inlineStr"><is><t>' + top + b"</t></is></c>" + numbers +
             b"</row>"),
            ("10^12 in a cell", entities(12),
             b'<row r="2"><c r="A2" t="inlineStr"><is><t>&e11;</t></is></c>' + numbers + b"</row>"),
            ("10^9 in an attribute", entities(9),
             b'<row r="2" spans="' + top + b'"><c r="A2" t="inlineStr"><is><t>a</t></is></c>' +
             numbers + b"</row>")):
        path = hostile_workbook(os.path.join(work, "entities.xlsx"), [row], prolog=prolog)
        try:
            p = subprocess.run(limited + RUN + [TARGYAK, "check", "-l", "xlsx", path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"{what}: still expanding after a minute")
            continue
        expect(f"{what}: refused", (p.returncode, p.stdout, p.stderr), (2, b"", text(
            f"targyak: {path}: the worksheet cannot be read: it has a DTD (<!DOCTYPE ...>), which "
            "no workbook's XML has\n")))
    return None


# "-" is standard input, also after a file name; a record that the end of
# the input cuts short is refused, and nothing is written.
def case_standard_input():
    data = spaced_line(b"alma", 3, 250, 1500) + b"korte 2 100\n"
    status, out, _ = run("check", "-l", "spaced", "-", stdin=data)
    expect("check status", status, 1)
    expect("check report", out, text(
        "(standard input):2:12: error: the file ends after 3 of the 4 fields; the fields "
        "missing read as 0\n(standard input): 2 records, 1 error, 0 warnings\n"))
    status, out, err = run("convert", "-l", "spaced", "-t", "fixed", "-", stdin=data)
    expect("convert status", status, 1)
    expect("nothing converted", out, b"")
    expect("convert messages", err, text(
        "(standard input):2:12: error: the file ends after 3 of the 4 fields; the fields "
        "missing read as 0\ntargyak: 1 record with errors; nothing written\n"))
    good = spaced_line(b"korte", 2, 100, 0)
    path = write("first.txt", spaced_line(b"alma", 3, 250, 1500))
    status, out, err = run("convert", "-l", "spaced", "-t", "fixed", path, "-", stdin=good)
    expect("convert a file, then -", (status, out, err),
           (0, fixed_line(b"alma", 3, 250, 1500) + fixed_line(b"korte", 2, 100, 0), b""))
    status, out, err = run("check", "-l", "spaced", path, "-", stdin=good)
    expect("check a file, then -", (status, out, err), (0, text(
        f"{path}: 1 record, no problems\n(standard input): 1 record, no problems\n"), b""))
    # Copies of standard input (--diff -, --fix -, a workbook from a pipe)
    # go where TMPDIR says; a workbook from a pipe is copied up to 256 MiB.
    if ON_WINE:
        return None
    missing = os.path.join(work, "no-such-folder")
    forms = [(("check", "-l", "spaced", "--diff", "-"), "cannot make a temporary file"),
             (("check", "-l", "spaced", "--fix", "-"), "cannot make a temporary file")]
    if not no_xlsx():
        forms.append((("check", "-l", "xlsx", "-"), "cannot copy the workbook to a temporary file"))
    for args, what in forms:
        p = subprocess.run([TARGYAK, *args], input=data, capture_output=True, timeout=120,
                           env={**os.environ, "TMPDIR": missing})
        expect(f"{' '.join(args)} with TMPDIR missing", (p.returncode, p.stderr), (2, text(
            f"targyak: (standard input): {what} in {missing}: No such file or directory\n")))
    if no_xlsx():
        return None
    folder = os.path.join(work, "tmp")
    os.mkdir(folder)
    with open("/dev/zero", "rb") as zero:
        p = subprocess.run([TARGYAK, "check", "-l", "xlsx", "-"], stdin=zero, capture_output=True,
                           timeout=120, env={**os.environ, "TMPDIR": folder})
    expect("an endless workbook from a pipe", (p.returncode, p.stderr), (2, text(
        "targyak: (standard input): a workbook read from a pipe may have at most 256 MiB; "
        "save it to a file and give its name\n")))
    expect("its copy gone", os.listdir(folder), [])
    # A copy that cannot be written says why (a full disk as such; here a
    # file size limit), not as an input error.
    import resource

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    p = subprocess.run([TARGYAK, "check", "-l", "xlsx", "-"], input=bytes(2 << 20),
                       capture_output=True, timeout=120, env={**os.environ, "TMPDIR": folder},
                       preexec_fn=limited)
    expect("a copy past ulimit -f", (p.returncode, p.stderr), (2, text(
        f"targyak: (standard input): cannot copy the workbook to a temporary file in {folder}: "
        f"{os.strerror(errno.EFBIG)}\n")))
    return None


def shown(line):
    """A line as --diff shows it: printable ASCII as it is, a tab as \\t,
    other bytes as \\xNN (the files below have no letters above 0x7F)."""
    return b"".join(b"\\t" if c == 9 else bytes([c]) if 32 <= c < 127 else b"\\x%02X" % c
                    for c in line)


def gnu_diff(before, after, name):
    """GNU diff -U3 of the two, headed by name, its lines shown as --diff
    shows them."""
    a = write("diff-before", before)
    b = write("diff-after", after)
    p = subprocess.run(["diff", "-U3", "--label", name, "--label", name, a, b],
                       stdout=subprocess.PIPE, check=False)
    return b"".join(shown(line.rstrip(b"\n")) + b"\n" if line[:1] in b" +-" else line
                    for line in p.stdout.splitlines(keepends=True))


def diff_against_gnu():
    """--diff's hunks are GNU diff -U3's of the file and the file fixed:
    where a hunk starts (three lines of context, never two), where two
    changes are one hunk or two, the end of a file without a line end."""
    lines = [b"k%d 1 2 3\n" % i for i in range(1, 16)]
    def with_changes(*at):
        return b"".join(b"k%d  1 2 3\n" % (i + 1) if i + 1 in at else line
                        for i, line in enumerate(lines))
    cases = [
        ("first change on line 5", with_changes(5)),
        ("on line 1", with_changes(1)),
        ("on lines 1 and 8", with_changes(1, 8)),
        ("on lines 1 and 9", with_changes(1, 9)),
        ("on lines 1 and 15", with_changes(1, 15)),
        ("on line 14", with_changes(14)),
        ("a blank line, then a mark", b"\n\xef\xbb\xbfalma 3 250 1500\nk 1 2 3\n"),
        ("two blank lines in a row", b"a 1 2 3\n\n\nb 1 2 3\n"),
        ("the last line without its end", b"".join(lines[:6]) + b"z  1 2 3"),
        ("blank lines at the end", b"".join(lines[:6]) + b"\n\n"),
        ("a tab in the last line", b"".join(lines[:6]) + b"z\t1 2 3\n"),
        ("a file of one line", b"a 1 2  3\n"),
        ("a file of blank lines", b"\n\n"),
        ("one line of three", b"a 1 2 3\nb 1 2 3\n\n"),
    ]
    for what, data in cases:
        path = write("hunks.txt", data)
        status, out, _ = run("check", "-l", "spaced", "-e", "utf-8", "--diff", path)
        fixed = write("hunks-fixed.txt", data)
        run("check", "-l", "spaced", "-e", "utf-8", "--fix", fixed)
        expect(f"--diff, {what}: status", status, 1)
        expect(f"--diff, {what}: GNU diff's hunks", out,
               text(gnu_diff(data, read(fixed), path).decode("latin-1")))
    # The first change on line 5: its hunk starts on line 2.
    path = write("hunks.txt", with_changes(5))
    expect("--diff: three lines before", run("check", "-l", "spaced", "--diff", path)[1]
           .splitlines()[2], b"@@ -2,7 +2,7 @@")


def fix_counts_and_inputs():
    """What --fix counts, what --max-findings leaves it, and --diff of a
    file that is a pipe."""
    path = write("blanks.txt", b"a 1 2 3\n\n\nb 1 2 3\n")
    status, out, _ = run("check", "-l", "spaced", "--fix", path)
    expect("two blank lines in a row: one fix", (status, out),
           (0, text(f"{path}: 1 fix applied\n{path}: 2 records, no problems\n")))
    path = write("blanks.txt", b"a 1 2 3\n" + b"b 1 2 3\n\n" * 6)
    status, out, _ = run("check", "-l", "spaced", "--max-findings", "1", "--fix", path)
    expect("--max-findings 1: every blank line fixed", (status, read(path)),
           (0, b"a 1 2 3\n" + b"b 1 2 3\n" * 6))
    path = write("mark.txt", b"\n\xef\xbb\xbfalma 3 250 1500\n")
    status, out, _ = run("check", "-l", "spaced", "-e", "utf-8", "--fix", path)
    expect("a blank line, then a mark: both in one --fix", (status, read(path)),
           (0, b"alma 3 250 1500\n"))
    if not ON_WINE:
        data = b"a 1 2  3\n"
        r, w = os.pipe()
        os.write(w, data)
        os.close(w)
        p = subprocess.run([TARGYAK, "check", "-l", "spaced", "--diff", f"/dev/fd/{r}"],
                           pass_fds=(r,), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        os.close(r)
        expect("--diff of a pipe", (p.returncode, p.stdout, p.stderr), (1, (
            f"--- /dev/fd/{r}\n+++ /dev/fd/{r}\n@@ -1 +1 @@\n-a 1 2  3\n+a 1 2 3\n").encode(),
            b""))


def case_check_fix():
    # A file written by hand: a byte-order mark, a tab, two spaces twice
    # (one on the line a run-on takes), a blank line; CR LF line ends.
    data = (b"\xef\xbb\xbfalma 3 250 1500\r\nk\xc3\xb6rte\t2 100 900\r\n"
            b"szilva 1 50  120\r\n\r\ndi\xc3\xb3 4 120 300\r\nbarack  2 80 640\r\n")
    fixed = (b"alma 3 250 1500\r\nk\xc3\xb6rte 2 100 900\r\nszilva 1 50 120\r\n"
             b"di\xc3\xb3 4 120 300\r\nbarack 2 80 640\r\n")
    for mode in (0o664, 0o600, 0o755):
        kept = write("mode.txt", b"alma  3 250 1500\n")
        os.chmod(kept, mode)
        status, _, _ = run("check", "-l", "spaced", "--fix", kept)
        if not ON_WINE:
            expect(f"--fix keeps mode {mode:o}", (status, oct(os.stat(kept).st_mode & 0o777)),
                   (0, oct(mode)))
    path = write("hand.txt", data)
    os.chmod(path, 0o640)
    status, out, _ = run("check", "--diff", path)
    expect("--diff", (status, out), (1, text(
        f"--- {path}\n+++ {path}\n@@ -1,6 +1,5 @@\n"
        "-\\xEF\\xBB\\xBFalma 3 250 1500\n-k\xc3\xb6rte\\t2 100 900\n-szilva 1 50  120\n-\n"
        "+alma 3 250 1500\n+k\xc3\xb6rte 2 100 900\n+szilva 1 50 120\n di\xc3\xb3 4 120 300\n"
        "-barack  2 80 640\n+barack 2 80 640\n")))
    expect("--diff writes nothing", read(path), data)
    status, out, _ = run("check", "--fix", path)
    expect("--fix", (status, out),
           (0, text(f"{path}: 5 fixes applied\n{path}: 5 records, no problems\n")))
    expect("only the fixed bytes changed, CR LF kept", read(path), fixed)
    if not ON_WINE:
        expect("mode kept", oct(os.stat(path).st_mode & 0o777), oct(0o640))
    expect("nothing left to fix", run("check", "--diff", path)[:2], (0, b""))

    # Unsafe fixes only when asked; a file with nothing to fix is not
    # written.
    path = write("prices.txt", b"alma 3 250 1 500\nkorte 2 100 900 Ft\n")
    before = os.stat(path)
    status, out, _ = run("check", "-l", "spaced", "--fix", path)
    expect("--fix leaves 1 500", (status, out), (1, text(
        f"{path}:1:13: error: the cost \"1 500\" reads as 1: the reader stops at the ' '; "
        f"write the number without a separator\n{path}:2:17: warning: text after the cost is "
        f"ignored: \"Ft\"\n{path}: 2 records, 1 error, 1 warning\n")))
    expect("not written", os.stat(path).st_ino, before.st_ino)
    status, out, _ = run("check", "-l", "spaced", "--unsafe-fixes", "--format", "json", path)
    expect("--unsafe-fixes", (status, out), (0, text(
        f'{{"file":{json.dumps(path)},"fixed":2,"unsafe":2}}\n'
        f'{{"file":{json.dumps(path)},"records":2,"errors":0,"warnings":0}}\n')))
    expect("1 500 mended, Ft gone", read(path), b"alma 3 250 1500\nkorte 2 100 900\n")

    # The fix in the JSON findings; standard input fixed to standard output.
    data = b"alma 3  250 1500\n\n"
    status, out, _ = run("check", "-l", "spaced", "--format", "json", "-", stdin=data)
    found = [json.loads(line) for line in out.splitlines()]
    # The groups of "250 1500" are the fields out of place: no fix of theirs.
    expect("fixes in JSON", [(f.get("code"), f.get("fix")) for f in found], [
        ("empty-field", {"offset": 7, "length": 1, "text": "", "safe": True}),
        ("thousands-separator", None),
        ("blank-line", {"offset": 17, "length": 1, "text": "", "safe": True}),
        (None, None)])
    status, out, err = run("check", "-l", "spaced", "--fix", "-", stdin=data)
    expect("standard input fixed", (status, out, err), (0, b"alma 3 250 1500\n", text(
        "(standard input): 2 fixes applied\n(standard input): 1 record, no problems\n")))

    # A symbolic link stays one, to the file fixed.
    if not ON_WINE:
        target = write("target.txt", b"alma\t3 250 1500\n")
        link = os.path.join(work, "link.txt")
        os.symlink(target, link)
        status, _, _ = run("check", "-l", "spaced", "--fix", link)
        expect("through a link", (status, os.path.islink(link), read(target)),
               (0, True, b"alma 3 250 1500\n"))
        # /dev/stdin fixes the file it is; the report is of the fixed bytes,
        # not of the old file that the descriptor still holds.
        with open(target, "wb") as f:
            f.write(b"alma\t3 250 1500\n")
        with open(target, "rb") as stdin:
            status, out, _ = run("check", "-l", "spaced", "--fix", "/dev/stdin", stdin=stdin)
        expect("--fix /dev/stdin", (status, out, read(target)), (0, text(
            "/dev/stdin: 1 fix applied\n/dev/stdin: 1 record, no problems\n"),
            b"alma 3 250 1500\n"))
        # A FIFO is refused at once, with no writer too (open() would wait).
        fifo = os.path.join(work, "fix.fifo")
        os.mkfifo(fifo)
        status, out, err = run("check", "-l", "spaced", "--fix", fifo)
        expect("--fix FIFO", (status, out, err), (2, b"", text(
            f"targyak: {fifo}: not a regular file: it cannot be fixed in place\n")))
        os.remove(fifo)

    diff_against_gnu()
    fix_counts_and_inputs()

    status, _, err = run("check", "--fix", "--diff", path)
    expect("--fix and --diff together", status, 2)
    status, out, _ = run("check", "--help")
    for option in (b"--fix", b"--unsafe-fixes", b"--diff"):
        expect(f"--help lists {option}", option in out, True)


# ---- convert


def convert(data, layout, to, *options, name="in.txt"):
    path = write(name, data)
    return run("convert", "--layout", layout, "--to", to, *options, path)


# Each layout written as the readers read it: converting a well-formed file
# to the other layout and back gives the same bytes, and each step holds the
# same records.
def case_round_trip_layouts():
    records = sample_records(300)
    fixed = b"".join(fixed_line(*r) for r in records)
    spaced = b"".join(spaced_line(*r) for r in records)
    for source, layout, other, read_other in ((fixed, "fixed", "spaced", spaced_records),
                                              (spaced, "spaced", "fixed", fixed_records)):
        status, there, err = convert(source, layout, other, "-e", "windows-1250")
        expect(f"{layout} -> {other}: status", status, 0)
        expect(f"{layout} -> {other}: message", err, b"")
        expect(f"{layout} -> {other}: records",
               [(r[0].rstrip(b" "),) + r[1:] for r in read_other(there)], records)
        status, back, _ = convert(there, other, layout, name="there.txt")
        expect(f"{layout} -> {other} -> {layout}: status", status, 0)
        expect(f"{layout} -> {other} -> {layout}: bytes", back, source)
    # --crlf: the same records with CR LF line ends.
    for layout, lines in (("fixed", fixed), ("spaced", spaced)):
        status, out, _ = convert(fixed, "fixed", layout, "--crlf")
        expect(f"--crlf {layout}", out, lines.replace(b"\n", b"\r\n"))


# In the fixed layout the kind's trailing blanks are padding: dropped when
# reading, added when writing. Numbers stand right-aligned.
def case_fixed_padding():
    status, out, _ = convert(b"ab 1 2 3\n\xe1 -9 -999 -2147483648\n", "spaced", "fixed")
    expect("status", status, 0)
    expect("fixed", out, b"ab         1   23\n\xe1         -9-999-2147483648\n")
    status, out, _ = convert(b"a b       12 1234567\nc          1   01\n", "fixed", "csv")
    expect("csv from fixed", out, b"faj,darab,ertek,koltseg\r\na b,12,123,4567\r\nc,1,0,1\r\n")


# A record with an error, or one the target cannot hold: its finding on
# standard error, status 1, and no output file; an existing one stays as it
# was, and no temporary file is left.
def case_refused_records():
    data = (spaced_line(b"alma", 3, 250, 1500) + spaced_line(b"cseresznyek", 1, 2, 3) +
            spaced_line(b"dio", 100, 2, 3) + spaced_line(b"mogyoro", 1, 10000, 3) +
            b"\nszilva 1 2 3\n")
    blank = "blank line; the reader takes its line feed as the start of the next kind"
    cases = [
        ("spaced", "fixed", data, [
            "2:1: error: cannot write this record as fixed: its kind is longer than 10 bytes",
            "3:1: error: cannot write this record as fixed: its pieces, 100, do not fit in 2 "
            "columns",
            "4:1: error: cannot write this record as fixed: its value, 10000, does not fit in 4 "
            "columns",
            f"5:1: error: {blank}"], "4 records"),
        ("spaced", "spaced", b"\nszilva 1 2 3\n", [f"1:1: error: {blank}"], "1 record"),
        ("fixed", "spaced", fixed_line(b"a b", 1, 2, 3), [
            "1:1: error: cannot write this record as spaced: its kind holds a space"], "1 record"),
        ("fixed", "json", fixed_line(b"a", 1, 2, 3) + b"short\n", [
            "2:6: error: line of 5 characters; a record needs at least 16: kind (10), pieces (2), "
            "value (4)"], "1 record"),
        ("spaced", "csv", b"k\tw 1 2 3\n", [
            "1:2: error: tab in the kind; the reader keeps it as part of the kind (fields are "
            "separated by single spaces)"], "1 record"),
    ]
    for layout, to, source, messages, count in cases:
        output = os.path.join(work, "out.txt")
        for existing in (None, b"keep me\n"):
            if existing is None:
                if os.path.exists(output):
                    os.remove(output)
            else:
                write("out.txt", existing)
            path = write("in.txt", source)
            status, out, err = run("convert", "-l", layout, "-t", to, "-o", output, path)
            expect(f"{layout} -> {to}: status", status, 1)
            expect(f"{layout} -> {to}: messages", err,
                   text("".join(f"{path}:{m}\n" for m in messages) +
                        f"targyak: {count} with errors; nothing written\n"))
            expect(f"{layout} -> {to}: standard output", out, b"")
            if existing is None:
                expect(f"{layout} -> {to}: output exists", os.path.exists(output), False)
            else:
                expect(f"{layout} -> {to}: output kept", read(output), existing)
            expect("files left", sorted(os.listdir(work)), sorted(["in.txt", "out.txt"])
                   if existing else ["in.txt"])
            # --skip-bad writes the others, still with status 1.
            status, out, err = run("convert", "-l", layout, "-t", to, "--skip-bad", path)
            expect(f"{layout} -> {to} --skip-bad: status", status, 1)
            expect(f"{layout} -> {to} --skip-bad: message", err.endswith(
                text(f"targyak: {count} with errors skipped\n")), True)


# A named output appears whole, replacing what was there; it is never the
# input file, whatever name reaches it.
def case_output_file():
    source = b"".join(spaced_line(*r) for r in sample_records(20))
    path = write("in.txt", source)
    output = write("out.csv", b"old\n")
    status, out, err = run("convert", "-l", "spaced", "-t", "spaced", "-o", output, path)
    expect("status", status, 0)
    expect("standard output", out, b"")
    expect("output", read(output), source)
    expect("files left", sorted(os.listdir(work)), ["in.txt", "out.csv"])
    os.link(path, os.path.join(work, "link.txt"))
    for same in (path, os.path.join(work, ".", "in.txt"), os.path.join(work, "link.txt")):
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", same, path)
        expect(f"-o {same}: status", status, 2)
        expect(f"-o {same}: message", err,
               text(f"targyak: {same}: is an input file; write the output to another file\n"))
        expect("input untouched", read(path), source)
    # Standard output appended to an input (`>> F`) would be read back as
    # records: refused before anything is read or written.
    for args, what in ((("convert", "-l", "spaced", "-t", "spaced", "-j", "1", path), "output"),
                       (("convert", "-l", "spaced", "-t", "spaced", "-j", "8", path), "output"),
                       (("convert", "-l", "spaced", "-t", "spaced", "-"), "output"),
                       (("check", "-l", "spaced", "--max-findings", "0", path), "report"),
                       (("check", "-l", "spaced", "--fix", path), "report")):
        with open(path, "ab") as stdout, open(path, "rb") as stdin:
            status, _, err = run(*args, stdin=stdin, stdout=stdout)
        expect(f"{' '.join(args)} >> input: status", status, 2)
        expect(f"{' '.join(args)} >> input: message", err,
               text(f"targyak: (standard output): is an input file; "
                    f"write the {what} to another file\n"))
        expect(f"{' '.join(args)} >> input: untouched", read(path), source)
    if ON_WINE:
        return
    # A temporary of the output's that a process now gone left (killed, the
    # machine stopped) goes with the next run; a living one's stays, and
    # so do another output's.
    gone = subprocess.Popen(["true"])
    gone.wait()
    stale = [f".out.csv.targyak-{gone.pid}.tmp", f".out.csv.targyak-{gone.pid}-3.tmp"]
    kept = [f".out.csv.targyak-{os.getpid()}-1.tmp", f".other.csv.targyak-{gone.pid}.tmp"]
    for name in stale + kept:
        write(name, b"left\n")
    status, _, _ = run("convert", "-l", "spaced", "-t", "csv", "-o", output, path)
    expect("stale temporaries: status", status, 0)
    expect("stale temporaries: those of a process gone removed",
           sorted(n for n in os.listdir(work) if n.startswith(".")), sorted(kept))
    for name in kept:
        os.remove(os.path.join(work, name))


# Several inputs make one output: CSV's header once, on the first line;
# one JSON array; the layouts' lines one after another.
def case_several_inputs():
    first = write("first.txt", spaced_line(b"alma", 3, 250, 1500) + spaced_line(b"dio", 1, 2, 3))
    second = write("second.txt", spaced_line(b"k\xf6rte", 2, 100, 900))
    status, out, _ = run("convert", "-l", "spaced", "-t", "csv", first, second)
    expect("csv", (status, out), (0, b"faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\ndio,1,2,3\r\n"
                                     b"k\xc3\xb6rte,2,100,900\r\n"))
    status, out, _ = run("convert", "-l", "spaced", "-t", "json", second, first)
    expect("json status", status, 0)
    expect("json", [o["faj"] for o in json.loads(out.decode("utf-8"))], ["körte", "alma", "dio"])
    empty = write("empty.txt", b"")
    status, out, _ = run("convert", "-l", "spaced", "-t", "csv", empty, first)
    expect("csv after an empty input", out.split(b"\r\n")[:2],
           [b"faj,darab,ertek,koltseg", b"alma,3,250,1500"])
    status, out, _ = run("convert", "-l", "spaced", "-t", "spaced", first, second)
    expect("spaced", out, read(first) + read(second))


# To standard output, which cannot take back what it got: a refused record
# leaves it empty, however large the input; only from a pipe larger than
# what the tool holds in memory (8 MiB) are the records before the first
# refused one written as they come. A large clean input comes out whole.
def case_refused_to_standard_output():
    lines = b"".join(b"alma%06d 3 250 1500\n" % i for i in range(460000))  # 10 MB
    bad = b"korte 2 100\n"
    for name, data, good in (("small", spaced_line(b"alma", 3, 250, 1500) + bad, b""),
                             ("large", lines + bad, lines)):
        path = write(name + ".txt", data)
        status, out, err = run("convert", "-l", "spaced", "-t", "spaced", path)
        expect(f"{name} file: status", status, 1)
        expect(f"{name} file: nothing written", len(out), 0)
        expect(f"{name} file: message", err.endswith(
            text("targyak: 1 record with errors; nothing written\n")), True)
        status, out, err = run("convert", "-l", "spaced", "-t", "spaced", "-", stdin=data)
        expect(f"{name} pipe: status", status, 1)
        expect(f"{name} pipe: the records before the refused one", out == good, True)
        expect(f"{name} pipe: message", err.endswith(text(
            "targyak: 1 record with errors; the records before the first of them were written\n"
            if good else "targyak: 1 record with errors; nothing written\n")), True)
        status, out, _ = run("convert", "-l", "spaced", "-t", "spaced", "--skip-bad", path)
        expect(f"{name} --skip-bad", (status, out == data[:-len(bad)]), (1, True))
    path = write("clean.txt", lines)
    status, out, err = run("convert", "-l", "spaced", "-t", "spaced", path)
    expect("large clean file", (status, out == lines, err), (0, True, b""))
    status, out, err = run("convert", "-l", "spaced", "-t", "spaced", "-", stdin=lines)
    expect("large clean pipe", (status, out == lines, err), (0, True, b""))


# -o at what is not a regular file: a device or a FIFO is written as it is;
# a symbolic link stays a link, the file it leads to replaced; the old file's
# permissions stay; the file standard input reads is refused.
def case_output_kinds():
    path = write("in.txt", spaced_line(b"alma", 3, 250, 1500))
    csv_out = b"faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\n"
    with open(path, "rb") as stdin:
        status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-o", path, "-",
                               stdin=stdin)
    expect("-o standard input's file", status, 2)
    expect("-o standard input's file: message", err,
           text(f"targyak: {path}: is an input file; write the output to another file\n"))
    expect("-o standard input's file: untouched", read(path), spaced_line(b"alma", 3, 250, 1500))
    other = write("other.csv", b"old\n")
    with open(path, "rb") as stdin:
        status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-o", other, "-",
                               stdin=stdin)
    expect("-o another file, from standard input", (status, read(other), err), (0, csv_out, b""))
    if ON_WINE:
        return SKIP
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", "/dev/null", path)
    expect("-o /dev/null", (status, err), (0, b""))
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", "/dev/full", path)
    expect("-o /dev/full", (status, err),
           (2, b"targyak: /dev/full: No space left on device\n"))
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(read(fifo)))
    reader.start()
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", fifo, path)
    reader.join(timeout=60)
    expect("-o FIFO", (status, got, err), (0, [csv_out], b""))
    target = write("target.csv", b"old\n")
    os.chmod(target, 0o600)
    link = os.path.join(work, "link.csv")
    os.symlink("target.csv", link)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", link, path)
    expect("-o link: status", (status, err), (0, b""))
    expect("-o link: still a link", os.readlink(link), "target.csv")
    expect("-o link: the target replaced", read(target), csv_out)
    expect("-o link: the target's mode", oct(os.stat(target).st_mode & 0o7777), oct(0o600))
    # Extended attributes (a note; POSIX ACLs live there too) stay with the
    # file that -o and --fix replace.
    try:
        os.setxattr(target, "user.note", b"from the shop")
    except OSError:
        print("skipped: extended attributes, which this file system lacks")
    else:
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", target, path)
        expect("-o keeps user.note", (status, err, os.getxattr(target, "user.note")),
               (0, b"", b"from the shop"))
        fixed = write("noted.txt", b"alma\t3 250 1500\n")
        os.setxattr(fixed, "user.note", b"checked")
        status, _, err = run("check", "-l", "spaced", "--fix", fixed)
        expect("--fix keeps user.note", (status, err, os.getxattr(fixed, "user.note"),
                                         read(fixed)), (0, b"", b"checked", b"alma 3 250 1500\n"))
        os.remove(fixed)
    expect("files left", sorted(os.listdir(work)),
           ["fifo", "in.txt", "link.csv", "other.csv", "target.csv"])
    return None


# SIGINT, SIGTERM or SIGHUP while converting into OUTPUT: the temporary file
# beside it is removed, OUTPUT stays as it was, and the program ends by the
# signal.
def case_signals_leave_no_temporary():
    if ON_WINE:
        return SKIP
    chunk = b"".join(spaced_line(*r) for r in sample_records(20000))  # about 400 KB
    output = write("out.csv", b"old\n")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-t", "csv", "-o", output, "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        # The input comes slowly: the signal lands while the temporary file
        # is being written.
        temporary = []
        for _ in range(200):
            p.stdin.write(chunk)
            p.stdin.flush()
            temporary = [n for n in os.listdir(work) if n.startswith(".out.csv.")]
            if temporary and os.path.getsize(os.path.join(work, temporary[0])) > 0:
                break
            time.sleep(0.01)
        expect(f"{sig.name}: a temporary file while converting", len(temporary), 1)
        p.send_signal(sig)
        status = p.wait(timeout=60)
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
        p.stdout.close()
        p.stderr.close()
        expect(f"{sig.name}: ended by it", status, -sig)
        expect(f"{sig.name}: files left", sorted(os.listdir(work)), ["out.csv"])
        expect(f"{sig.name}: OUTPUT as it was", read(output), b"old\n")


def expected_rows(records, page, fixed_source=False):
    return [[k.decode(page).rstrip(" ") if fixed_source else k.decode(page), str(d), str(e),
             str(c)] for k, d, e, c in records]


# CSV and JSON read back with Python's own parsers hold every record.
def case_csv_and_json_read_back():
    records = sample_records(200, seed=7)
    for layout, data in (("fixed", b"".join(fixed_line(*r, eol=b"\r\n") for r in records)),
                         ("spaced", b"".join(spaced_line(*r) for r in records))):
        status, out, err = convert(data, layout, "csv")
        expect(f"csv from {layout}: status", status, 0)
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
        expect(f"csv from {layout}: header", rows[0], ["faj", "darab", "ertek", "koltseg"])
        expect(f"csv from {layout}: rows", rows[1:], expected_rows(records, "cp1250"))
        expect("csv line ends", out.count(b"\r\n"), len(records) + 1)
        status, out, _ = convert(data, layout, "json")
        expect(f"json from {layout}: status", status, 0)
        objects = json.loads(out.decode("utf-8"))
        expect(f"json from {layout}: records",
               [[o["faj"], str(o["darab"]), str(o["ertek"]), str(o["koltseg"])] for o in objects],
               expected_rows(records, "cp1250"))
        expect("json keys", list(objects[0].keys()), ["faj", "darab", "ertek", "koltseg"])
    status, out, _ = convert(b"", "spaced", "json")
    expect("empty json", (status, out), (0, b"[]\n"))
    status, out, _ = convert(b"", "spaced", "csv")
    expect("empty csv", (status, out), (0, b"faj,darab,ertek,koltseg\r\n"))
    status, out, _ = convert(b'a"b\\c 1 2 3\n', "spaced", "json", "--crlf")
    expect("json escapes, --crlf", out,
           b'[\r\n{"faj":"a\\"b\\\\c","darab":1,"ertek":2,"koltseg":3}\r\n]\r\n')


# The code pages' tables against iconv (or, without it, Python's codecs),
# byte by byte: each defined byte as iconv converts it, into CSV and into
# JSON; each undefined one an error at its place, the record refused. The
# default code page is windows-1250.
def case_encodings_match_iconv():
    def reference(page, byte):
        if shutil.which("iconv"):
            p = subprocess.run(["iconv", "-f", page, "-t", "UTF-8"], input=bytes([byte]),
                               capture_output=True)
            return p.stdout if p.returncode == 0 else None
        try:
            return bytes([byte]).decode(page).encode("utf-8")
        except UnicodeDecodeError:
            return None

    for option, page in (("windows-1250", "CP1250"), ("iso-8859-2", "ISO-8859-2"),
                         ("cp852", "CP852")):
        defined, undefined, controls = [], [], []
        for byte in range(0x80, 0x100):
            utf8 = reference(page, byte)
            if utf8 is None:
                undefined.append(byte)
            elif 0x80 <= ord(utf8.decode("utf-8")) <= 0x9F:
                controls.append(byte)  # C1 controls: refused as C0 ones are
            else:
                defined.append((byte, utf8))
        data = b"".join(spaced_line(b"k" + bytes([b]), b, 0, 0) for b, _ in defined)
        encoding = ("--encoding", option) if option != "windows-1250" else ()
        status, out, err = convert(data, "spaced", "csv", *encoding)
        expect(f"{option}: status", status, 0)
        rows = out.split(b"\r\n")[1:-1]
        expect(f"{option}: kinds", rows, [b"k" + u + b",%d,0,0" % b for b, u in defined])
        status, out, err = convert(data, "spaced", "json", *encoding)
        expect(f"{option} json: status", status, 0)
        expect(f"{option} json: kinds", [o["faj"] for o in json.loads(out.decode("utf-8"))],
               ["k" + u.decode("utf-8") for _, u in defined])
        if undefined:
            data = b"".join(spaced_line(b"k" + bytes([b]), b, 0, 0) for b in undefined)
            path = write("undefined.txt", data)
            status, out, err = run("convert", "-l", "spaced", "-t", "json", "-e", option, path)
            expect(f"{option} undefined: status", status, 1)
            hint = {0x81: "; in cp852 it is \"\u00fc\": try -e cp852",
                    0x90: "; in cp852 it is \"\u00c9\": try -e cp852"}
            expect(f"{option} undefined: messages", err, "".join(
                f"{path}:{i + 1}:2: error: byte 0x{b:02X} in the kind is not defined in "
                f"{option}{hint.get(b, '')}" + EOL for i, b in enumerate(undefined)).encode(
                    "utf-8") + text(f"targyak: {len(undefined)} records with errors; "
                                    "nothing written\n"))
            expect(f"{option} undefined: nothing written", out, b"")
        expect(f"{option}: C1 controls", len(controls), 32 if option == "iso-8859-2" else 0)
        if controls:
            data = b"".join(spaced_line(b"k" + bytes([b]), b, 0, 0) for b in controls)
            path = write("controls.txt", data)
            status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-e", option, path)
            expect(f"{option} controls: status", status, 1)
            expect(f"{option} controls: messages", err, "".join(
                f"{path}:{i + 1}:2: error: control byte 0x{b:02X} (control character U+{b:04X} "
                f"in {option}) in the kind" + EOL for i, b in enumerate(controls)).encode(
                    "utf-8") + text(f"targyak: {len(controls)} records with errors; "
                                    "nothing written\n"))
            expect(f"{option} controls: nothing written", out, b"")


# utf-8 passes well-formed text and refuses the rest, naming the line.
def case_utf8_checked():
    good = "árvíztűrő𝄞€".encode("utf-8")
    status, out, _ = convert(spaced_line(good, 1, 2, 3), "spaced", "csv", "--encoding=utf-8")
    expect("valid utf-8", (status, out), (0, b"faj,darab,ertek,koltseg\r\n" + good + b",1,2,3\r\n"))
    bad = [b"\xc3", b"a\xc3(", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
           b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xff", b"\x80"]
    for kind in bad:
        path = write("u.txt", spaced_line(b"ok", 1, 2, 3) + spaced_line(kind, 1, 2, 3))
        status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-e", "utf-8", path)
        expect(f"{kind!r}: status", status, 1)
        first_bad = 0 if kind[0] != 0x61 else 1
        expect(f"{kind!r}: message", err, text(
            f"{path}:2:{first_bad + 1}: error: byte 0x{kind[first_bad]:02X} in the kind is not "
            "part of a valid UTF-8 sequence\ntargyak: 1 record with errors; nothing written\n"))
        expect(f"{kind!r}: nothing written", out, b"")


# ---- detection: --layout and --encoding left out


# Hungarian words, every accented letter among them, small and capital.
WORDS = ["k\u00f6rte", "di\u00f3", "sz\u0151l\u0151", "m\u00e1lna", "\u00e1fonya", "f\u00fcge",
         "g\u00f6r\u00f6gdinnye", "mogyor\u00f3", "\u0151szibarack", "\u00c9dess\u00e9g",
         "\u00c1rv\u00edzt\u0171r\u0151", "t\u00fck\u00f6rf\u00far\u00f3g\u00e9p", "\u00d3ri\u00e1s",
         "\u00d6t\u00f6s", "\u00dati", "\u00dcrm\u00f6s", "\u00cdz", "\u0150z", "\u0170r", "alma"]


def iconv(text, page):
    p = subprocess.run(["iconv", "-f", "UTF-8", "-t", page], input=text.encode("utf-8"),
                       capture_output=True, check=True)
    return p.stdout


# The same words written by iconv in each code page, in each layout: the
# layout and the code page are detected, said on standard error, and the
# kinds come out of the CSV as they went in.
def case_detect_code_pages():
    if not shutil.which("iconv"):
        return SKIP
    spaced = "".join(f"{w} {i % 10} {i * 7} {i * 100}\n" for i, w in enumerate(WORDS))
    for page, detected in (("CP1250", "windows-1250"), ("ISO-8859-2", "windows-1250"),
                           ("CP852", "cp852"), ("UTF-8", "utf-8")):
        short = [w for w in WORDS if len(iconv(w, page)) <= 10]
        fixed = b"".join(fixed_line(iconv(w, page), i % 10, i * 7, i * 100)
                         for i, w in enumerate(short))
        for layout, data, words in (("spaced", iconv(spaced, page), WORDS),
                                    ("fixed", fixed, short)):
            path = write(f"{page}-{layout}.txt", data)
            status, out, err = run("check", path)
            expect(f"{page} {layout}: status", status, 0)
            expect(f"{page} {layout}: report", out, text(f"{path}: {len(words)} records, no problems\n"))
            said = err.decode("utf-8")
            expect(f"{page} {layout}: detected", said.startswith(
                f"targyak: {path}: layout {layout}, code page {detected} (detected: "), True)
            expect(f"{page} {layout}: one line", said.count("\n"), 1)
            if page == "ISO-8859-2":
                expect(f"{page}: alike", "iso-8859-2 reads them alike" in said, True)
            status, out, err = run("convert", "-t", "csv", path)
            expect(f"{page} {layout} -> csv: status", status, 0)
            rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))[1:]
            expect(f"{page} {layout} -> csv: kinds", [r[0] for r in rows], words)
        # Given, the code page is used as given, and nothing is said.
        path = write("given.txt", iconv(spaced, page))
        status, out, err = run("check", "-l", "spaced", "-e", detected, path)
        expect(f"{page} given: status and message", (status, err), (0, b""))


# Bytes that do not decide: status 2, what is missing and which option to
# give, nothing on standard output; check goes on with the next file. And
# standard input, detected from what is read first.
def case_detect_refusals():
    good = write("good.txt", spaced_line(b"alma", 3, 250, 1500))
    cases = [
        ("ambiguous.txt", spaced_line(b"\xd6", 1, 2, 3),
         'cannot tell the code page: the bytes above 0x7F read as letters both in windows-1250 '
         '("\u00d6") and in cp852 ("\u00cd"); give --encoding windows-1250, iso-8859-2, cp852 '
         'or utf-8'),
        ("both.txt", b"abcdefghi 1 234 5\n",
         "cannot tell the layout: both layouts read the one line without an error; give "
         "--layout fixed, spaced, csv or json"),
    ]
    for name, data, message in cases:
        path = write(name, data)
        status, out, err = run("check", path, good)
        expect(f"{name}: status", status, 2)
        expect(f"{name}: report", out, text(f"{good}: 1 record, no problems\n"))
        expect(f"{name}: message", err.decode("utf-8"), f"targyak: {path}: {message}\n"
               f"targyak: {good}: layout spaced, no code page needed (detected: the one line "
               "read without an error as space-separated fields, with errors on 1 line as fixed "
               "columns; only ASCII bytes)\n".replace("\n", EOL))
        output = os.path.join(work, "out.csv")
        status, out, err = run("convert", "-t", "csv", "-o", output, path)
        expect(f"{name}: convert status", status, 2)
        expect(f"{name}: convert message", err.decode("utf-8"), f"targyak: {path}: {message}{EOL}")
        expect(f"{name}: no output", os.path.exists(output), False)
    data = b"".join(fixed_line(b"k\x94rte", 2, 100, i) for i in range(3))
    status, out, err = run("convert", "-t", "spaced", "-", stdin=data)
    expect("standard input: status", status, 0)
    expect("standard input: records", out, b"".join(spaced_line(b"k\x94rte", 2, 100, i)
                                                    for i in range(3)))
    expect("standard input: detected", err.decode("utf-8"),
           "targyak: (standard input): layout fixed, code page cp852 (detected: the 3 lines read "
           "without an error as fixed columns, with errors on 3 lines as space-separated fields; "
           f"the accented letters read as Hungarian in cp852: \"k\u00f6rte\"){EOL}")


# ---- output trouble, the command line


def case_output_trouble():
    data = spaced_line(b"alma", 3, 250, 1500)
    path = write("in.txt", data)
    if not ON_WINE and os.path.exists("/dev/full"):
        for args in (("check", "-l", "spaced", path),
                     ("convert", "-l", "spaced", "-t", "csv", path)):
            with open("/dev/full", "wb") as full:
                status, _, err = run(*args, stdout=full)
            expect(f"{args[0]} >/dev/full: status", status, 2)
            expect(f"{args[0]} >/dev/full: message", err,
                   b"targyak: write error: No space left on device\n")
        # The first failed write ends the reading: a FIFO fed more than a
        # full report's worth is left unread, and the file after it, missing,
        # is never opened.
        fifo = os.path.join(work, "findings.fifo")
        os.mkfifo(fifo)
        fed = []

        def feed():
            sent = 0
            try:
                with open(fifo, "wb") as f:
                    for _ in range(400):
                        f.write(b"alma 3\n" * 10000)
                        sent += 1
            except BrokenPipeError:
                pass
            fed.append(sent)

        feeder = threading.Thread(target=feed)
        feeder.start()
        with open("/dev/full", "wb") as full:
            status, _, err = run("check", "-l", "spaced", "--max-findings", "0", fifo,
                                 os.path.join(work, "missing.txt"), stdout=full)
        feeder.join(timeout=60)
        expect("check >/dev/full, several files: status and message", (status, err),
               (2, b"targyak: write error: No space left on device\n"))
        expect("check >/dev/full: the FIFO left unread", fed[0] < 400, True)
        os.remove(fifo)
    if not ON_WINE:
        p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-t", "csv", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                           preexec_fn=lambda: os.close(1))
        expect("closed standard output: status", p.returncode, 2)
        expect("closed standard output: message", p.stderr,
               b"targyak: write error: Bad file descriptor\n")
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", folder, path)
    expect("-o folder: status", status, 2)
    expect("-o folder: message", err, text(f"targyak: {folder}: is a folder\n"))
    missing = os.path.join(work, "no", "out.csv")
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", missing, path)
    expect("-o in a missing folder: status", status, 2)
    expect("-o in a missing folder: message", err,
           text(f"targyak: {missing}: No such file or directory\n"))


# A reader that goes away: ended quietly by SIGPIPE, or a write error.
def case_closed_pipe():
    if ON_WINE:
        return SKIP
    path = write("big.txt", b"".join(spaced_line(*r) for r in sample_records(200000)))
    p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-e", "cp1250", "-t", "csv", path],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdout.read(10)
    p.stdout.close()
    err = p.stderr.read()
    status = p.wait(timeout=60)
    expect("ended by the closed pipe", status in (-13, 2), True)
    expect("quietly, or with a message", err in (b"", b"targyak: write error: Broken pipe\n"), True)


def case_help_and_version():
    status, out, err = run("--version")
    expect("--version", (status, out, err), (0, text(f"targyak (hello) {VERSION}\n"), b""))
    if not ON_WINE and os.path.exists("/dev/full"):
        # Help that does not arrive is a failure too.
        for args in (("--help",), ("--version",), ("convert", "--help")):
            with open("/dev/full", "wb") as full:
                status, _, err = run(*args, stdout=full)
            expect(f"{args} >/dev/full", (status, err), (2, b"targyak: write error\n"))
    for args in (("--help",), ("check", "--help"), ("convert", "-h")):
        status, out, err = run(*args)
        expect(f"{args}: status", status, 0)
        expect(f"{args}: usage", out.startswith(b"Usage: targyak") or b"\nUsage: targyak" in out,
               True)
        expect(f"{args}: standard error", err, b"")
    _, out, _ = run("convert", "--help")
    for option in (b"--layout", b"--to", b"--output", b"--crlf", b"--encoding"):
        expect(f"convert --help names {option}", option in out, True)
    # Every line of the help within 80 columns, in characters; it names
    # .xlsx and that a CSV may be in windows-1250.
    for args in (("--help",), ("check", "--help"), ("convert", "--help")):
        _, out, _ = run(*args)
        lines = out.decode("utf-8").splitlines()
        expect(f"{args}: lines over 80 columns", [l for l in lines if len(l) > 80], [])
        words = " ".join(out.decode("utf-8").split())
        expect(f"{args}: names .xlsx and a CSV in windows-1250",
               [".xlsx" in words, "windows-1250" in words], [True, True])


def case_help_names_the_page():
    """--help names the web page only where the installation has it: the
    program in PREFIX/bin, the page in PREFIX/share/targyak (on Windows
    beside the program)."""
    prefix = pathlib.Path(work, "prefix")
    (prefix / "bin").mkdir(parents=True)
    program = prefix / "bin" / os.path.basename(TARGYAK)
    shutil.copy2(TARGYAK, program)

    def page_lines():
        p = subprocess.run([*RUN, str(program), "--help"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        expect("--help: status", p.returncode, 0)
        return [line for line in p.stdout.decode().splitlines() if "web browser" in line]

    expect("--help without the page", page_lines(), [])
    # On Windows the page stands beside the program, at the folder's top.
    page = prefix / "bin" / "targyak.html" if ON_WINE else prefix / "share" / "targyak" / "targyak.html"
    page.parent.mkdir(parents=True, exist_ok=True)
    page.write_bytes(b"<!doctype html>\n")
    lines = page_lines()
    if ON_WINE:  # the path as Windows writes it
        expect("--help with the page", [line.endswith("targyak.html") for line in lines], [True])
    else:
        expect("--help with the page", lines,
               [f"In a web browser, with nothing to install: open {page}"])


def case_bad_command_lines():
    path = write("in.txt", b"")
    cases = [
        ((), "a command is needed: check (report each problem of the files) or convert "
             "(write their records in another layout)", ""),
        (("check", "--bogus", "-l", "fixed", path), "unrecognized option '--bogus'", " check"),
        (("convert", "-t", "csv"), "FILE is required", " convert"),
        (("check", "-l", "fixed"), "FILE is required", " check"),
        (("check", "-l", "columns", path), "--layout: columns not in {csv,fixed,json,spaced,xlsx}", " check"),
        (("convert", "-l", "fixed", path), "--to is required", " convert"),
        (("convert", "-l", "fixed", "-t", "xml", path),
         "--to: xml not in {csv,fixed,json,spaced,xlsx}", " convert"),
        (("convert", "-l", "fixed", "-t", "csv", "-o", "", path), "--output: OUTPUT is empty",
         " convert"),
        (("convert", "-l", "fixed", "-t", "csv", "-e", "latin1", path),
         "--encoding: unknown code page 'latin1' (windows-1250, iso-8859-2, cp852 or utf-8)",
         " convert"),
        (("check", "-l", "fixed", path, "--bogus", "-"), "unrecognized option '--bogus'",
         " check"),
        (("frobnicate",), "unknown command 'frobnicate': the commands are check and convert", ""),
        # A file where the command was meant, an option before the command,
        # an option given twice, a count not written as one.
        ((path,), f"'{path}' is not a command: did you mean 'targyak check {path}'?", ""),
        (("-l", "spaced", "check", path),
         "'-l' is an option of check: give it after the command (targyak check -l ...)", " check"),
        (("--to=csv", "convert", path),
         "'--to' is an option of convert: give it after the command (targyak convert --to ...)",
         " convert"),
        (("check", "-l", "spaced", "--layout", "fixed", path),
         "--layout is given twice; it may be given once", " check"),
        (("convert", "-t", "csv", "-t", "json", "-t", "csv", path),
         "--to is given 3 times; it may be given once", " convert"),
        *[((command, flag, value, path), f'{flag} wants a whole number of {least} or more, not "{value}"',
           f" {command}")
          for command in ("check", "convert")
          for flag, least, values in (("--jobs", 1, ("0", "-1", "abc", "0x10", "+5", "1e3")),
                                      ("--max-findings", 0, ("-1", "x", "1.5", "9999999999")))
          for value in values if command == "check" or value in ("0", "x")],
    ]
    for args, problem, command in cases:
        status, out, err = run(*args)
        expect(f"{args}: status", status, 2)
        expect(f"{args}: standard output", out, b"")
        expect(f"{args}: message", err, text(
            f"targyak: {problem}\nTry 'targyak{command} --help' for more information.\n"))


def case_long_options():
    """Long options as getopt_long reads them: a unique prefix stands for the
    name, an ambiguous one, an empty value or a flag's value is refused."""
    path = write("in.txt", b"alma 1 2 3\n\x01x 1 2 3\n")
    # Each command line does what the one with the full names does.
    same = [
        (("check", "--lay=spaced", path), ("check", "--layout", "spaced", path)),
        (("check", "--lay", "spaced", path), ("check", "--layout", "spaced", path)),
        (("check", "--l", "spaced", "--stri", path), ("check", "-l", "spaced", "--strict", path)),
        (("check", "-l", "spaced", "--form=json", path),
         ("check", "-l", "spaced", "--format", "json", path)),
        (("convert", "--lay=spaced", "--to=csv", "--del", ";", "--sk", path),
         ("convert", "-l", "spaced", "-t", "csv", "--delimiter", ";", "--skip-bad", path)),
        (("convert", "-l", "spaced", "--to-enc=utf-8", "-t", "fixed", path),
         ("convert", "-l", "spaced", "--to-encoding", "utf-8", "-t", "fixed", path)),
        (("--vers",), ("--version",)),
    ]
    for given, full in same:
        expect(f"{given} as {full}", run(*given), run(*full))
    refused = [
        (("check", "--layout=", path), "option '--layout' requires a non-empty argument", " check"),
        (("convert", "-l", "spaced", "-t", "csv", "--out=", path),
         "option '--output' requires a non-empty argument", " convert"),
        (("check", "-e", "", path),
         "--encoding: unknown code page '' (windows-1250, iso-8859-2, cp852 or utf-8)", " check"),
        (("check", "--strict=no", "-l", "spaced", path),
         "option '--strict' doesn't allow an argument", " check"),
        (("convert", "-l", "spaced", "-t", "csv", "--ex=", path),
         "option '--excel' doesn't allow an argument", " convert"),
        (("--vers=1",), "option '--version' doesn't allow an argument", ""),
        (("check", "--e=utf-8", path),
         "option '--e' is ambiguous; possibilities: '--encoding' '--excel'", " check"),
        (("convert", "--l", "spaced", "-t", "csv", path),
         "option '--l' is ambiguous; possibilities: '--layout' '--lf'", " convert"),
        (("convert", "-l", "spaced", "--t", "csv", path),
         "option '--t' is ambiguous; possibilities: '--to' '--to-encoding'", " convert"),
        (("check", "--to", "csv", path), "unrecognized option '--to'", " check"),
        (("check", "--=spaced", path), "unrecognized option '--=spaced'", " check"),
        # A value is taken as it stands, never as an option.
        (("check", "-l", "spaced", "--delimiter", "--ex", path),
         "--delimiter: unknown delimiter '--ex' (',', ';' or tab)", " check"),
    ]
    for args, problem, command in refused:
        status, out, err = run(*args)
        expect(f"{args}", (status, out, err), (2, b"", text(
            f"targyak: {problem}\nTry 'targyak{command} --help' for more information.\n")))


# ---- reading CSV and JSON back


# Kinds that every form can hold (no blank, at most 10 bytes in windows-1250),
# with every Hungarian letter and kinds that a spreadsheet takes for formulas.
TRIP_KINDS = [b"alma", b"\xe1\xe9\xed\xf3\xf6\xf5\xfa\xfc\xfb",
              b"\xc1\xc9\xcd\xd3\xd6\xd5\xda\xdc\xdb", b"=1+1", b"-alma", b"+36", b"@x", b"'=y",
              b"'alma", b"b,c", b"b;c", b'"id"', b"x"]


def trip_records():
    r = random.Random(3)
    return [(k, r.randint(-9, 99), r.randint(-999, 9999), r.choice([0, -2**31, 2**31 - 1,
                                                                    r.randint(-10**6, 10**9)]))
            for k in TRIP_KINDS for _ in range(2)]


# Each form as convert reads it and as it writes it.
FORMS = {
    "fixed": (["-l", "fixed"], ["-t", "fixed"]),
    "spaced": (["-l", "spaced"], ["-t", "spaced"]),
    "csv": (["-l", "csv"], ["-t", "csv"]),
    "csv --excel": (["-l", "csv", "--excel"], ["-t", "csv", "--excel"]),
    "csv tab": (["-l", "csv"], ["-t", "csv", "--delimiter", "tab", "--bom"]),
    "json": (["-l", "json"], ["-t", "json"]),
}


def form_bytes(form, records):
    """A form's bytes as this file's own model of it writes them."""
    def cell(kind):
        text = kind.decode("cp1250")
        if form == "csv --excel" and text.lstrip("'")[:1] in ("=", "+", "-", "@"):
            text = "'" + text
        delimiter = ";" if form == "csv --excel" else "\t" if form == "csv tab" else ","
        if any(c in text for c in (delimiter, '"', "\r", "\n")):
            text = '"' + text.replace('"', '""') + '"'
        return text
    if form == "fixed":
        return b"".join(fixed_line(*r) for r in records)
    if form == "spaced":
        return b"".join(spaced_line(*r) for r in records)
    if form == "json":
        return ("[\n" + ",\n".join(json.dumps({"faj": k.decode("cp1250"), "darab": d, "ertek": e,
                                                "koltseg": c}, ensure_ascii=False,
                                               separators=(",", ":"))
                                    for k, d, e, c in records) + "\n]\n").encode("utf-8")
    delimiter = ";" if form == "csv --excel" else "\t" if form == "csv tab" else ","
    bom = "\ufeff" if form != "csv" else ""
    lines = [delimiter.join(["faj", "darab", "ertek", "koltseg"])]
    lines += [delimiter.join([cell(k), str(d), str(e), str(c)]) for k, d, e, c in records]
    return (bom + "".join(line + "\r\n" for line in lines)).encode("utf-8")


# Every form into every other, each written as the model has it, and read
# back into the fixed layout: the same bytes as the start. From CSV to CSV
# --excel is both sides' (an Excel-form CSV stays one), so between the plain
# and the Excel form the records go through JSON.
def case_round_trip_every_form():
    records = trip_records()
    fixed = form_bytes("fixed", records)
    made = {}
    for form, (_, write_options) in FORMS.items():
        status, out, _ = convert(fixed, "fixed", *write_options[1:], name="start.txt")
        expect(f"fixed -> {form}: status", status, 0)
        expect(f"fixed -> {form}: bytes", out, form_bytes(form, records))
        made[form] = out
    for a, (read_a, _) in FORMS.items():
        for b, (read_b, write_b) in FORMS.items():
            path = write("a", made[a])
            reading = read_a
            if a.startswith("csv") and b.startswith("csv") and (a == "csv --excel") != (
                    b == "csv --excel"):
                _, via, _ = run("convert", *read_a, "-t", "json", path)
                path = write("a", via)
                reading = FORMS["json"][0]
            options = [*reading, *write_b]
            if reading[1] == "csv" and write_b[1] == "csv":
                options = [o for o in options if o != "--excel"] + (
                    ["--excel"] if "--excel" in options else [])
            status, there, err = run("convert", *options, path)
            expect(f"{a} -> {b}: status", status, 0)
            expect(f"{a} -> {b}: bytes", there, made[b])
            path = write("b", there)
            status, back, _ = run("convert", *read_b, "-t", "fixed", path)
            expect(f"{a} -> {b} -> fixed: status", status, 0)
            expect(f"{a} -> {b} -> fixed: bytes", back, fixed)


CSV_PROBLEMS = (
    b"\xef\xbb\xbfdarab;faj;ertek;koltseg\r\n"
    b"1;=x;2;3\r\n"
    b'1.5;"a""b";1 500;\r\n'
    b'2;"two\r\nlines";3;99999999999\r\n'
    b"\r\n"
    b"1;ok;2\r\n"
    b"1;ok;2;3;4\r\n"
    b'1;"q"x;2;3\r\n'
    b'1;a"b;2;3\r\n'
    b"1;\xe1;2;3\r\n"
    b"+1;;-0;-2147483649\r\n"
    b'1;"a;b";2;3\r\n')

CSV_REPORT = """\
C:2:3: warning: the kind "=x" starts with '=': a spreadsheet opening the file may take it for a \
formula (--excel writes a ' before it)
C:3:1: error: the pieces field (darab) "1.5" is not a whole number (digits, with a minus for a \
negative one)
C:3:12: error: the value field (ertek) "1 500" has a thousands separator; export the \
numbers unformatted (LibreOffice: untick "Save cell content as shown"; Excel: General format)
C:3:18: error: the cost field (koltseg) is empty
C:4:3: error: control byte 0x0D in the kind "two\\x0D\\x0Alines"; a data file cannot hold it \
cleanly
C:5:10: error: the cost field (koltseg) "99999999999" is beyond the 32-bit range of a number
C:6:1: warning: blank line; it is skipped
C:7:7: error: only 3 of the 4 fields of the header row
C:8:10: error: 5 fields; the header row has 4
C:9:6: error: text after the closing quote of a quoted field (a quote inside a field is written \
twice)
C:10:4: error: a quote inside a field that does not start with one; quote the whole field and \
write the quote twice
C:11:3: error: byte 0xE1 in the kind is not part of a valid UTF-8 sequence; CSV is read as UTF-8 \
(a spreadsheet saves it as "CSV UTF-8")
C:12:1: error: the pieces field (darab) "+1" is not a whole number (digits, with a minus for a \
negative one)
C:12:4: error: the kind (faj) is empty
C:12:8: error: the cost field (koltseg) "-2147483649" is beyond the 32-bit range of a number
C: 10 records, 13 errors, 2 warnings
"""

JSON_PROBLEMS = (
    b'[{"faj":"alma","darab":1,"ertek":2,"koltseg":3},\n'
    b' {"faj":5,"darab":"12","ertek":1.5,"koltseg":99999999999},\n'
    b' {"faj":"x","darab":null,"ertek":[1],"ar":1, "faj":"y"},\n'
    b' 7,\n'
    b' {"faj":"a\\tb","darab":1,"ertek":2,"koltseg":1e3},\n'
    b' {"faj":"x" "darab":1},\n'
    b' {"faj":"","darab":-2147483649,"ertek":123456789012345678901234567890,"koltseg":-0}\n'
    b']\n'
    b'xx')

JSON_REPORT = """\
J:2:9: error: the kind (faj) is 5, not a string
J:2:19: error: the pieces field (darab) is the string "12"; write the number without quotes
J:2:32: error: the value field (ertek) 1.5 is not a whole number
J:2:46: error: the cost field (koltseg) 99999999999 is beyond the 32-bit range of a number
J:3:2: error: the object has no key "koltseg"
J:3:21: error: the pieces field (darab) is null, not a number
J:3:34: error: the value field (ertek) is an array, not a number
J:3:38: error: unknown key "ar"; an object's keys are faj, darab, ertek and koltseg
J:3:46: error: the key "faj" again in this object
J:4:2: error: an element of the array that is not an object: "7"
J:5:9: error: tab in the kind "a\\tb"; a data file cannot hold it cleanly
J:5:46: error: the cost field (koltseg) 1e3 is not a whole number
J:6:19: error: syntax error while parsing object - unexpected string literal; expected '}'
J:7:9: error: the kind (faj) is empty
J:7:20: error: the pieces field (darab) -2147483649 is beyond the 32-bit range of a number
J:7:40: error: the value field (ertek) 123456789012345678901234567890 is beyond the 32-bit range \
of a number
J:9:1: error: text after the array's closing ']'
J: 7 records, 17 errors, 0 warnings
"""


# check -l csv and -l json: each finding at the line and column of its field,
# as for the data files; convert refuses those records.
def case_check_tables():
    for layout, data, report in (("csv", CSV_PROBLEMS, CSV_REPORT),
                                 ("json", JSON_PROBLEMS, JSON_REPORT)):
        path = write(layout, data)
        status, out, err = run("check", "-l", layout, path)
        expect(f"{layout}: status", status, 1)
        expect(f"{layout}: report", out,
               text(report.replace("C:", path + ":").replace("J:", path + ":")))
        expect(f"{layout}: standard error", err, b"")
        status, out, err = run("convert", "-l", layout, "-t", "fixed", path)
        expect(f"{layout}: convert status", (status, out), (1, b""))
        expect(f"{layout}: convert's last message", err.splitlines()[-1],
               text("targyak: %d records with errors; nothing written"
                    % (8 if layout == "csv" else 6)).rstrip(b"\r"))
    # A header row that cannot be read: its findings, no records, nothing
    # written.
    path = write("h.csv", b"faj,darab,ertek,ar,darab\n1,2,3,4,5\n")
    status, out, _ = run("check", "-l", "csv", "--format", "json", path)
    expect("header: status", status, 1)
    codes = [json.loads(line).get("code") for line in out.decode().splitlines()]
    expect("header: codes", codes,
           ["extra-column", "repeated-column", "missing-column", None])
    status, out, err = run("convert", "-l", "csv", "-t", "json", path)
    expect("header: convert", (status, out), (1, b""))
    expect("header: convert's last message", err.splitlines()[-1],
           text("targyak: the input has errors; nothing written").rstrip(b"\r"))
    for data, message in (
            (b"", "1:1: error: the file is empty; a CSV file starts with the header row "
                  "faj,darab,ertek,koltseg"),
            (b"faj;darab;ertek;koltseg\n", "1:1: error: the first row is not the header row; "
             "it must name the columns faj, darab, ertek and koltseg; its fields seem "
             "separated by ';': try --delimiter ';'"),
            (b"alma,1,2,3\n", "1:1: error: the first row is not the header row; it must name "
             "the columns faj, darab, ertek and koltseg")):
        path = write("h.csv", data)
        status, out, _ = run("check", "-l", "csv", "--delimiter", ",", path)
        expect(f"{data!r}: report", (status, out.splitlines()[0]),
               (1, text(f"{path}:{message}").rstrip(b"\r")))

    # Detected, with four title rows above the header (the most it may
    # have), and every kind a spreadsheet takes for a formula warned of.
    path = write("titles.csv", b"t1;;;\nt2;;;\nt3;;;\nt4;;;\nfaj;darab;ertek;koltseg\n"
                 b"alma;3;250;1500\n@x;1;2;3\n")
    status, out, err = run("check", path)
    expect("four title rows", (status, out, err), (0, text("".join(
        f"{path}:{n}:1: warning: a row before the header row (a title?); it is skipped\n"
        for n in range(1, 5)) + f"{path}:7:1: warning: the kind \"@x\" starts with '@': a "
        "spreadsheet opening the file may take it for a formula (--excel writes a ' before it)\n"
        f"{path}: 2 records, 0 errors, 5 warnings\n"), text(
        f"targyak: {path}: layout csv, no code page needed (detected: a CSV header of faj, "
        "darab, ertek and koltseg, separated by ';', on line 5; only ASCII bytes)\n")))


# What reaches a terminal, for each class of character, through every form
# of output: (what, its bytes in UTF-8, as messages show it, the kind's
# finding: code and text, or None for a kind that is a plain character).
TERMINAL_CLASSES = (
    ("ASCII letter", b"a", b"a", None),
    ("C0 control (ESC)", b"\x1b", b"\\x1B", ("control-byte", "control byte 0x1B in the kind")),
    ("DEL", b"\x7f", b"\\x7F", ("control-byte", "control byte 0x7F in the kind")),
    ("C1 control (CSI)", b"\xc2\x9b", b"\\u009B",
     ("control-byte", "control character U+009B in the kind")),
    ("bidi override", b"\xe2\x80\xae", b"\\u202E",
     ("control-byte", "bidi control U+202E in the kind")),
    ("bidi isolate", b"\xe2\x81\xa6", b"\\u2066",
     ("control-byte", "bidi control U+2066 in the kind")),
    ("Hungarian letter", b"\xc5\x91", b"\xc5\x91", None),
    ("other non-ASCII", b"\xf0\x9f\x8d\x8e", b"\xf0\x9f\x8d\x8e", None),
    ("invalid UTF-8 byte", b"\xff", b"\\xFF",
     ("invalid-utf8", "byte 0xFF in the kind is not part of a valid UTF-8 sequence")),
    ("truncated sequence", b"\xe2\x82", b"\\xE2\\x82",
     ("invalid-utf8", "byte 0xE2 in the kind is not part of a valid UTF-8 sequence")),
)


def terminal_safe(what, data):
    """Fails unless data is UTF-8 without a control character but line ends."""
    try:
        t = data.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"{what}: not UTF-8: {e}: {data!r}")
        return
    bad = [c for c in t if (ord(c) < 0x20 and c not in "\r\n") or 0x7F <= ord(c) <= 0x9F
           or 0x202A <= ord(c) <= 0x202E or 0x2066 <= ord(c) <= 0x2069]
    expect(f"{what}: control characters", bad, [])


def case_terminal_escapes():
    # A file for each class: its name holds the character (Windows' names
    # are UTF-16: there the name is plain), and so do a kind and a word
    # after a cost; read as UTF-8. One run of the program over all of them
    # for each form of output (a run under wine takes seconds).
    folder = os.fsencode(work)
    eol = EOL.encode()
    paths, shown_paths, report, objects_wanted = [], [], b"", []
    for i, (what, raw, shown, kind) in enumerate(TERMINAL_CLASSES):
        path = os.path.join(folder, b"n%d" % i + (raw if not ON_WINE else b"") + b".txt")
        shown_path = os.path.join(folder, b"n%d" % i + (shown if not ON_WINE else b"") + b".txt")
        with open(path, "wb") as f:
            f.write(b"k 1 2 3 w" + raw + b"\n" + raw + b" 1 2 3\n")
        paths.append(path)
        shown_paths.append(shown_path)
        lines = [shown_path + b':1:9: warning: text after the cost is ignored: "w' + shown + b'"']
        if kind:
            lines.append(shown_path + b":2:1: error: " + kind[1].encode())
        lines.append(shown_path + b": 2 records, " + (b"1 error" if kind else b"0 errors") +
                     b", 1 warning")
        report += b"".join(l + eol for l in lines)
        # In JSON the name as a string: control characters as \u escapes,
        # bytes that are not UTF-8 as the text form shows them.
        name = shown_path.decode() if kind and kind[0] == "invalid-utf8" else os.fsdecode(path)
        objects_wanted += [(name, "text-after-cost",
                            'text after the cost is ignored: "w' + shown.decode() + '"')]
        objects_wanted += [(name, *kind)] if kind else []
        objects_wanted += [(name, None, None)]

    status, out, err = run("check", "-l", "spaced", "-e", "utf-8", *paths)
    expect("text findings", (status, out, err), (1, report, b""))
    status, out, err = run("check", "-l", "spaced", "-e", "utf-8", "--format", "json", *paths)
    terminal_safe("json findings", out)
    objects = [json.loads(l) for l in out.decode("utf-8", "replace").splitlines()]
    expect("json findings", [(o["file"], o.get("code"), o.get("message")) for o in objects],
           objects_wanted)

    # The names in the detection lines and in trouble lines.
    status, out, err = run("check", *paths)
    terminal_safe("detection lines", err)
    lines = err.split(eol)[:-1]
    expect("a detection line each", len(lines), len(paths))
    for line, shown_path in zip(lines, shown_paths):
        expect(f"the detection line of {shown_path!r}",
               line.startswith(b"targyak: " + shown_path + b": "), True)
    missing = [os.path.join(folder, b"m" + raw) for _, raw, _, _ in TERMINAL_CLASSES]
    shown_missing = [os.path.join(folder, b"m" + shown) for _, _, shown, _ in TERMINAL_CLASSES]
    if ON_WINE:
        missing, shown_missing = missing[:1], shown_missing[:1]
    status, _, err = run("check", "-l", "spaced", *missing)
    expect("check: trouble lines", (status, err),
           (2, b"".join(b"targyak: " + m + b": No such file or directory" + eol
                        for m in shown_missing)))
    for m, shown in zip(missing, shown_missing):
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", m)
        expect(f"convert: trouble line of {shown!r}", (status, err),
               (2, b"targyak: " + shown + b": No such file or directory" + eol))

    # Each class's kind a record, into CSV and JSON from each layout: the
    # records with a finding refused, the others written as they are. In
    # JSON, bytes that are not UTF-8 are a syntax error of the whole text.
    for layout in ("spaced", "csv", "json"):
        classes = [c for c in TERMINAL_CLASSES
                   if layout != "json" or not c[3] or c[3][0] != "invalid-utf8"]
        if layout == "spaced":
            data = b"".join(raw + b" 1 2 3\n" for _, raw, _, _ in classes)
        elif layout == "csv":
            data = b"faj,darab,ertek,koltseg\n" + b"".join(raw + b",1,2,3\n"
                                                          for _, raw, _, _ in classes)
        else:
            data = b"[" + b",\n".join(b'{"faj": ' + json.dumps(raw.decode()).encode() +
                                      b', "darab": 1, "ertek": 2, "koltseg": 3}'
                                      for _, raw, _, _ in classes) + b"]"
        source = write("kinds." + layout, data)
        status, out, _ = run("check", "-l", layout, "-e", "utf-8", "--format", "json", source)
        first = 2 if layout == "csv" else 1  # the line of the first record
        expect(f"{layout}: findings",
               [(o.get("line"), o.get("code")) for o in map(json.loads, out.splitlines()[:-1])],
               [(first + i, c[3][0]) for i, c in enumerate(classes) if c[3]])
        for target in ("csv", "json"):
            status, out, err = run("convert", "-l", layout, "-e", "utf-8", "-t", target,
                                   "--skip-bad", source)
            terminal_safe(f"{layout} to {target}: messages", err)
            refused = sum(1 for c in classes if c[3])
            expect(f"{layout} to {target}: status", status, 1)
            expect(f"{layout} to {target}: the last message", err.split(eol)[-2],
                   b"targyak: %d records with errors skipped" % refused)
            written = [row.split(b",")[0] for row in out.split(b"\r\n")[1:-1]] \
                if target == "csv" else [o["faj"].encode() for o in json.loads(out)]
            expect(f"{layout} to {target}: written", written,
                   [c[1] for c in classes if not c[3]])

    # A CSV saved in iso-8859-2, whose 0x80-0x9F are the C1 controls (in
    # windows-1250 0x9B is a letter).
    source = write("c1.csv", b"faj,darab,ertek,koltseg\na\x9b,1,2,3\n")
    status, out, _ = run("check", "-l", "csv", "-e", "iso-8859-2", source)
    expect("iso-8859-2 CSV: a C1 control", (status, out), (1, (
        f"{source}:2:1: error: control character U+009B in the kind \"a\\u009B\"; a data file "
        f"cannot hold it cleanly\n{source}: 1 record, 1 error, 0 warnings\n").replace(
            "\n", EOL).encode()))
    status, out, _ = run("check", "-l", "csv", "-e", "windows-1250", source)
    expect("windows-1250 CSV: a letter", status, 0)

    # The parser's message quotes the bytes it last read, here the start of
    # a UTF-8 sequence.
    path = write("cut.json", b'[{"darab": 1\xc2}]')
    status, out, _ = run("check", "-l", "json", path)
    terminal_safe("a parse error's message", out)
    expect("a parse error's message quotes the byte", b"last read: '1\\xC2'" in out, True)

    # The command line's own messages quote what was given.
    status, _, err = run("check", "--layout", "\x1b[31m", "--\x1b[2J")
    expect("a bad command line: status", status, 2)
    terminal_safe("a bad command line", err)
    expect("a bad command line names the option", b"'--\\x1B[2J'" in err, True)
    if not ON_WINE:  # there the command line is in the ANSI code page
        status, _, err = run("check", "--\u202e")
        expect("a bidi control in an option", (status, b"'--\\u202E'" in err), (2, True))

    # A file name cannot forge a finding of its own.
    if not ON_WINE:
        forged = os.path.join(folder, b"x\nfake.txt:1:1: error: forged")
        with open(forged, "wb") as f:
            f.write(b"a 1 2\n")
        status, out, _ = run("check", "-l", "spaced", forged)
        shown_forged = os.path.join(folder, b"x\\x0Afake.txt:1:1: error: forged")
        expect("a forged finding", (status, out),
               (1, shown_forged + b":1:6: error: the file ends after 3 of the 4 fields; the fields "
                b"missing read as 0\n" + shown_forged + b": 1 record, 1 error, 0 warnings\n"))


# The CSV forms read back: a delimiter given or found in the header row, a
# byte-order mark, LF or CR LF, quoted fields with quotes and line breaks, the
# columns in any order; --excel takes off the guard before a formula's sign,
# and only that.
def case_read_csv_forms():
    wanted = fixed_line(b"a;b", 1, 2, 3) + fixed_line(b'"q"', -9, -999, -2147483648) + \
        fixed_line(b"'=1", 0, 0, 0) + fixed_line(b"'alma", 1, 1, 1)
    rows = [("a;b", 1, 2, 3), ('"q"', -9, -999, -2147483648), ("'=1", 0, 0, 0),
            ("'alma", 1, 1, 1)]
    for delimiter, name in ((",", ","), (";", ";"), ("\t", "tab"), ("\t", "\t")):
        for bom, eol in (("", "\n"), ("\ufeff", "\r\n")):
            def field(v):
                v = str(v)
                return '"' + v.replace('"', '""') + '"' if any(
                    c in v for c in (delimiter, '"')) else v
            lines = [delimiter.join(["koltseg", "faj", "ertek", "darab"])]
            lines += [delimiter.join(field(v) for v in (c, k, e, d)) for k, d, e, c in rows]
            data = (bom + eol.join(lines) + eol).encode("utf-8")
            for given in ((), ("--delimiter", name)):
                status, out, err = convert(data, "csv", "fixed", *given)
                expect(f"{name!r} {eol!r} {given}: records", (status, out, err),
                       (0, wanted, b""))
    # --excel: the guard goes, also before a second '; other quotes stay.
    data = "faj,darab,ertek,koltseg\n'=1,0,0,0\n''=1,0,0,0\n'alma,0,0,0\n=1,0,0,0\n"
    status, out, err = convert(data.encode(), "csv", "spaced", "--excel")
    expect("--excel", (status, out), (0, b"=1 0 0 0\n'=1 0 0 0\n'alma 0 0 0\n=1 0 0 0\n"))
    expect("--excel: the unguarded formula's warning", err.startswith(
        text(f"{os.path.join(work, 'in.txt')}:5:1: warning: the kind \"=1\" starts with '='")),
        True)
    # A quoted line break belongs to its kind (which a data file cannot
    # hold); the next row starts after it.
    path = write("nl.csv", b'faj,darab,ertek,koltseg\n"a\nb",1,2,3\nc,4,5,6\n')
    status, out, _ = run("check", "-l", "csv", path)
    expect("line break in a kind", (status, out), (1, text(
        f'{path}:2:1: error: control byte 0x0A in the kind "a\\x0Ab"; a data file cannot hold '
        f"it cleanly\n{path}: 2 records, 1 error, 0 warnings\n")))


# From a UTF-8 CSV into a data file, each kind in the code page of
# --to-encoding (of -e from JSON, windows-1250 by default), the fixed
# column's 10 bytes counted there; a character the page has no byte for is
# an error naming it and its line.
def case_code_pages_on_the_way_back():
    kinds = ["árvíztűrők", "ÁÉÍÓÖŐÚÜŰ", "€", "alma🍎", "árvíztűrőkk"]
    data = ("faj,darab,ertek,koltseg\n" + "".join(f"{k},1,2,3\n" for k in kinds)).encode()
    path = write("u.csv", data)
    for option, page in (("windows-1250", "cp1250"), ("iso-8859-2", "iso8859_2"),
                         ("cp852", "cp852"), ("utf-8", "utf-8")):
        status, out, err = run("convert", "-l", "csv", "-t", "fixed", "--to-encoding", option,
                               "--skip-bad", path)
        expect(f"{option}: status", status, 1)
        held = []
        messages = []
        for line, kind in enumerate(kinds, start=2):
            try:
                encoded = kind.encode(page)
            except UnicodeEncodeError as e:
                c = kind[e.start]
                messages.append(f"{path}:{line}:1: error: cannot write this record as fixed: its "
                                f"kind holds \"{c}\" (U+{ord(c):04X}), which {option} has no "
                                "character for\n")
                continue
            if len(encoded) > 10:
                messages.append(f"{path}:{line}:1: error: cannot write this record as fixed: its "
                                "kind is longer than 10 bytes"
                                f"{'' if option == 'utf-8' else ' in ' + option}\n")
                continue
            held.append(fixed_line(encoded, 1, 2, 3))
        expect(f"{option}: records", out, b"".join(held))
        skipped = len(kinds) - len(held)
        expect(f"{option}: messages", err.decode("utf-8"), "".join(messages).replace(
            "\n", EOL) + f"targyak: {skipped} records with errors skipped{EOL}")
    # Between the layouts -e is the input's code page; --to-encoding recodes.
    dos = spaced_line("körte".encode("cp852"), 1, 2, 3) + spaced_line("ŐZ".encode("cp852"), 4, 5, 6)
    for source, option, layout in ((dos, "cp852", "spaced"),
                                   (dos.decode("cp852").encode(), "utf-8", "spaced")):
        status, out, err = convert(source, layout, "fixed", "-e", option, "--to-encoding",
                                   "windows-1250")
        expect(f"{option} -> windows-1250", (status, out, err), (0, fixed_line(
            "körte".encode("cp1250"), 1, 2, 3) + fixed_line("ŐZ".encode("cp1250"), 4, 5, 6), b""))
    # Where -e or --to-encoding does nothing, one line says so.
    csv_path = write("a.csv", b"faj,darab,ertek,koltseg\nalma,1,2,3\n")
    json_path = write("a.json", b'[{"faj":"alma","darab":1,"ertek":2,"koltseg":3}]\n')
    data_path = write("a.txt", spaced_line(b"alma", 1, 2, 3))
    for args, note in (
            (("check", "-l", "json", "-e", "cp852", json_path), "-e has no effect: JSON is UTF-8"),
            (("convert", "-l", "json", "-t", "csv", "-e", "cp852", json_path),
             "-e has no effect: JSON is UTF-8"),
            (("convert", "-l", "spaced", "-t", "csv", "--to-encoding", "cp852", data_path),
             "--to-encoding has no effect: CSV and JSON are UTF-8"),
            (("convert", "-l", "json", "-t", "fixed", "-e", "cp852", "--to-encoding", "utf-8",
              json_path), "-e has no effect: --to-encoding names the output's code page")):
        status, _, err = run(*args)
        expect(f"{args}: note", (status, err), (0, text(f"targyak: {note}\n")))
    for args in (("convert", "-l", "spaced", "-t", "csv", "-e", "cp852", data_path),
                 ("convert", "-l", "spaced", "-t", "fixed", "-e", "cp852", data_path),
                 ("convert", "-l", "csv", "-t", "spaced", "-e", "cp852", csv_path),
                 # A CSV's -e is the code page it is saved in.
                 ("check", "-l", "csv", "-e", "cp852", csv_path),
                 ("convert", "-l", "csv", "-t", "json", "-e", "cp852", csv_path),
                 ("check", "-l", "spaced", "-e", "cp852", data_path)):
        status, _, err = run(*args)
        expect(f"{args}: no note", (status, err), (0, b""))


# Between the layouts the input's line ends stay (its first line end
# decides) unless --crlf or --lf chooses, and a DOS file's end-of-file mark
# is written back; from a table, LF unless --crlf.
def case_line_ends_and_dos_mark():
    records = sample_records(5)
    for eol in (b"\n", b"\r\n"):
        for mark in (b"", b"\x1a"):
            source = b"".join(fixed_line(*r, eol=eol) for r in records) + mark
            for to, line in (("spaced", spaced_line), ("fixed", fixed_line)):
                for option, want in (((), eol), (("--lf",), b"\n"), (("--crlf",), b"\r\n")):
                    status, out, _ = convert(source, "fixed", to, *option)
                    expect(f"{eol!r} {mark!r} -> {to} {option}", (status, out),
                           (0, b"".join(line(*r, eol=want) for r in records) + mark))
            status, out, _ = convert(source, "fixed", "json")
            expect(f"{eol!r} {mark!r} -> json: no mark", out.endswith(b"]\n"), True)
    csv_data = b"faj,darab,ertek,koltseg\r\nalma,1,2,3\r\n"
    for option, want in (((), b"\n"), (("--crlf",), b"\r\n")):
        status, out, _ = convert(csv_data, "csv", "spaced", *option)
        expect(f"csv -> spaced {option}", (status, out), (0, b"alma 1 2 3" + want))
    status, out, _ = convert(csv_data, "csv", "csv", "--lf")
    expect("CSV stays CR LF", out, csv_data)
    # --ctrl-z: a DOS file through a table and back is the same bytes.
    dos = b"".join(fixed_line(*r, eol=b"\r\n") for r in records) + b"\x1a"
    status, table, _ = convert(dos, "fixed", "csv")
    status, out, _ = convert(table, "csv", "fixed", "--crlf", "--ctrl-z")
    expect("--ctrl-z: the same bytes", (status, out), (0, dos))
    status, out, _ = convert(dos, "fixed", "fixed", "--ctrl-z")
    expect("--ctrl-z: one mark", (status, out), (0, dos))
    status, out, err = convert(dos, "fixed", "json", "--ctrl-z")
    expect("--ctrl-z: a data file's", (status, b"--ctrl-z: only for a data file" in err), (2, True))


# The spreadsheet forms as convert writes them: the Excel form's mark,
# delimiter, line ends and guards; a tab delimiter by name or as itself.
def case_csv_forms_written():
    data = spaced_line(b"=SUM(A1)", 1, 2, 3) + spaced_line(b"\xe1;b", 4, 5, 6)
    status, out, _ = convert(data, "spaced", "csv", "--excel")
    expect("--excel", (status, out), (0, "\ufefffaj;darab;ertek;koltseg\r\n'=SUM(A1);1;2;3\r\n"
                                         '"á;b";4;5;6\r\n'.encode()))
    for name in ("tab", "\t"):
        status, out, _ = convert(data, "spaced", "csv", "--delimiter", name)
        expect(f"--delimiter {name!r}", (status, out), (0, "faj\tdarab\tertek\tkoltseg\r\n"
                                                          "=SUM(A1)\t1\t2\t3\r\ná;b\t4\t5\t6\r\n"
                                                          .encode()))
    status, out, _ = convert(data, "spaced", "csv", "--excel", "--delimiter", ",", "--lf")
    expect("--excel with ','", out, "\ufefffaj,darab,ertek,koltseg\r\n'=SUM(A1),1,2,3\r\n"
                                    "á;b,4,5,6\r\n".encode())
    for args, problem in ((("-t", "json", "--bom"), "--bom: only CSV has a byte-order mark (--to csv)"),
                          (("-t", "fixed", "--excel"), "--excel: only for CSV (--layout csv or --to csv)"),
                          (("-t", "csv", "--delimiter", "|"),
                           "--delimiter: unknown delimiter '|' (',', ';' or tab)")):
        path = write("in.txt", data)
        status, out, err = run("convert", "-l", "spaced", *args, path)
        expect(f"{args}", (status, out, err), (2, b"", text(
            f"targyak: {problem}\nTry 'targyak convert --help' for more information.\n")))
    # The words as they read, whatever line the help wraps them on.
    _, out, _ = run("convert", "--help")
    out = b" ".join(out.split())
    for option in (b"--to-encoding", b"--lf", b"--bom", b"--delimiter", b"--excel", b"csv, json or xlsx"):
        expect(f"convert --help names {option}", option in out, True)
    _, out, _ = run("check", "--help")
    out = b" ".join(out.split())
    for option in (b"--delimiter", b"--excel", b"csv, json or xlsx"):
        expect(f"check --help names {option}", option in out, True)


# A real spreadsheet: a windows-1250 data file with every Hungarian letter
# goes out as convert --excel writes it, LibreOffice opens that CSV with the
# choices a user makes in its import dialog (UTF-8, ';', '"'), saves it in its
# own format, opens that and saves it as CSV again in UTF-8 (';', '"'), and
# convert reads it back: the same bytes.
def spreadsheet_round_trip(sheet):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        return SKIP
    kinds = ["áéíóöőúüű", "ÁÉÍÓÖŐÚÜŰ", "árvíztűrő", "tükörfúró", "=1+1", "-alma", "+36", "@x",
             "Őz;kecske", '"idéz"']
    r = random.Random(5)
    original = b"".join(fixed_line(k.encode("cp1250"), r.randint(-9, 99), r.randint(-999, 9999),
                                   n, eol=b"\r\n")
                        for k, n in zip(kinds, [0, -1, 2**31 - 1, -2**31, 1500, 7, 12345678, 9,
                                                -5, 42]))
    source = write("targyak.txt", original)
    csv_path = os.path.join(work, "targyak.csv")
    status, _, err = run("convert", "-l", "fixed", "-e", "windows-1250", "-t", "csv", "--excel", "-o",
                         csv_path, source)
    expect("to CSV", (status, err), (0, b""))
    profile = "-env:UserInstallation=" + pathlib.Path(work, "profile").as_uri()

    def office(*args):
        p = subprocess.run([soffice, profile, "--headless", "--norestore", *args],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        if p.returncode != 0:
            fail(f"soffice {args}: status {p.returncode}: {p.stderr!r}")

    # Field separator 59 (;), text delimiter 34 ("), character set 76
    # (UTF-8), from line 1: the import dialog's choices, and the export's.
    office("--infilter=CSV:59,34,76,1", "--convert-to", sheet, "--outdir",
           os.path.join(work, "sheet"), csv_path)
    saved = os.path.join(work, "sheet", "targyak." + sheet)
    office("--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir",
           os.path.join(work, "again"), saved)
    again = os.path.join(work, "again", "targyak.csv")
    if not os.path.exists(again):
        fail(f"LibreOffice saved no CSV from {sheet}")
        return None
    text_again = read(again).decode("utf-8")
    expect("the spreadsheet kept the guard", "'=1+1" in text_again, True)
    back = os.path.join(work, "back.txt")
    status, _, err = run("convert", "-l", "csv", "--excel", "-t", "fixed", "--crlf", "-o", back,
                         again)
    expect("back to fixed", (status, err), (0, b""))
    expect("the same records", read(back) if os.path.exists(back) else b"", original)
    return None


def case_spreadsheet_xlsx():
    return spreadsheet_round_trip("xlsx")


def case_spreadsheet_ods():
    return spreadsheet_round_trip("ods")


# ---- .xlsx

# Kinds that a spreadsheet takes for something else when it guesses from
# text; in a workbook they are text cells and stay text.
GUESSED_KINDS = ["0012", "1/2", "1e5", "=1+1", "+36", "-5", "TRUE", "12.5", "'x", "@a"]
HUNGARIAN_KINDS = ["áéíóöőúüű", "ÁÉÍÓÖŐÚÜŰ", "árvíztűrő", "tükörfúró"]


def utf8_text(s):
    """A report or message with letters beyond Latin-1, as the program writes it."""
    return s.replace("\n", EOL).encode()


def no_xlsx():
    """Whether this build has no .xlsx support (then the cases skip)."""
    _, _, err = run("convert", "-l", "fixed", "-t", "xlsx", "-o", os.path.join(work, "probe.xlsx"),
                    write("probe.txt", b""))
    return b"no .xlsx support" in err


def workbook_sample(encoding):
    r = random.Random(7)
    kinds = HUNGARIAN_KINDS + GUESSED_KINDS
    numbers = [0, -1, 2**31 - 1, -2**31, 1500, 7, 12345678, 9, -5, 42, 250, 3, 100, 1]
    return [(k.encode(encoding), r.randint(-9, 99), r.randint(-999, 9999), n)
            for k, n in zip(kinds, numbers)]


def to_workbook(records, encoding, name):
    source = write(name + ".txt", b"".join(fixed_line(*rec, eol=b"\r\n") for rec in records))
    path = os.path.join(work, name + ".xlsx")
    status, _, err = run("convert", "-l", "fixed", "-e", encoding, "-t", "xlsx", "-o", path, source)
    expect(f"{name}: to xlsx", (status, err), (0, b""))
    return source, path


def back_to_fixed(path, encoding, *options):
    back = os.path.join(work, "back.txt")
    if os.path.exists(back):
        os.remove(back)
    status, _, err = run("convert", *options, "-t", "fixed", "-e", encoding, "--crlf", "-o", back,
                         path)
    return status, err, read(back) if os.path.exists(back) else b""


# A real spreadsheet: LibreOffice opens the tool's workbook and saves it as
# .xlsx again, and the tool reads that back to the same bytes, in
# windows-1250 and in cp852, every Hungarian letter and every kind that a
# spreadsheet would guess at intact, and kinds that hold what a workbook's
# escapes look like (_xHHHH_), as they were.
ESCAPE_KINDS = [b"a_x0041_", b"a_x0041_b", b"c_x000D_d", b"_xD800_", b"_x005F_"]


def case_workbook_libreoffice():
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice or no_xlsx():
        return SKIP
    profile = "-env:UserInstallation=" + pathlib.Path(work, "profile").as_uri()
    for encoding in ("windows-1250", "cp852"):
        records = workbook_sample(encoding) + [(k, 1, 2, 3) for k in ESCAPE_KINDS]
        source, path = to_workbook(records, encoding, "tool")
        outdir = os.path.join(work, "saved-" + encoding)
        p = subprocess.run([soffice, profile, "--headless", "--norestore", "--convert-to",
                            "xlsx:Calc MS Excel 2007 XML", "--outdir", outdir, path],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        saved = os.path.join(outdir, "tool.xlsx")
        if p.returncode != 0 or not os.path.exists(saved):
            fail(f"LibreOffice saved no workbook: {p.returncode} {p.stderr!r}")
            continue
        expect(f"{encoding}: LibreOffice wrote another file", read(saved) != read(path), True)
        for what, workbook in (("the tool's", path), ("LibreOffice's", saved)):
            status, err, back = back_to_fixed(workbook, encoding)
            expect(f"{encoding}: {what} workbook back", (status, err),
                   (0, utf8_text(f"targyak: {workbook}: layout xlsx, sheet Sheet1 (detected: a ZIP "
                                 "archive of a workbook's parts (.xlsx))\n")))
            expect(f"{encoding}: {what} workbook: the same bytes", back, read(source))
    return None


def workbook_boundaries(openpyxl):
    """The writer's edges, read back by openpyxl: the longest cell, counted
    in characters, the kinds' column as wide as the first thousand rows'
    widest kind (in row 12), and the sheet's last row. (openpyxl takes
    inline text as it stands, _xHHHH_ too: the escapes' round trip is the
    unit test's and LibreOffice's.)"""
    kinds = ["a" * 32767, "\u20ac" * 20000] + [f"k{i}" for i in range(9)] + ["w" * 40]
    source = write("edges.txt", "".join(f"{k} 1 2 3\n" for k in kinds).encode())
    path = os.path.join(work, "edges.xlsx")
    status, _, err = run("convert", "-l", "spaced", "-e", "utf-8", "-t", "xlsx", "-o", path, source)
    expect("edges: status", (status, err), (0, b""))
    sheet = openpyxl.load_workbook(path).worksheets[0]
    def short(values):
        return [(len(v), v[:12]) for v in values]
    expect("edges: the kinds", short([row[0].value for row in sheet.iter_rows(min_row=2)]),
           short(kinds))
    expect("edges: the widest kind widens column A", sheet.column_dimensions["A"].width >= 42,
           True)
    status, _, err = run("convert", "-l", "spaced", "-e", "utf-8", "-t", "xlsx", "-o", path,
                         write("over.txt", ("a" * 32768 + " 1 2 3\n").encode()))
    expect("edges: a cell over", (status, err), (1, text(
        f"{work}/over.txt:1:1: error: cannot write this record as xlsx: a cell holds at most "
        "32767 characters\ntargyak: 1 record with errors; nothing written\n")))
    # The sheet's rows: the header's and 1048575 records.
    many = write("many.txt", b"a 1 2 3\n" * 1048576)
    status, _, err = run("convert", "-l", "spaced", "-t", "xlsx", "-o", path, many)
    expect("edges: 1048576 records", (status, err), (1, text(
        f"{many}:1048576:1: error: cannot write this record as xlsx: a worksheet holds at most "
        "1048575 records under its header row\ntargyak: 1 record with errors; nothing written\n")))


# openpyxl reads the tool's workbook cell by cell, and writes sheets as a
# user edits them; the tool reads those back as the records they show.
def case_workbook_openpyxl():
    try:
        import openpyxl
    except ImportError:
        # Debian's python3-openpyxl is its own interpreter's: another one
        # first on the PATH (pyenv's, say) lacks it. That one runs the case.
        system = "/usr/bin/python3"
        if (os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system)
                and subprocess.run([system, "-c", "import openpyxl"]).returncode == 0):
            status = subprocess.run([system, __file__, "workbook_openpyxl"]).returncode
            if status == SKIP:
                return SKIP
            if status != 0:
                fail(f"workbook_openpyxl under {system}: status {status}")
            return None
        return SKIP
    if no_xlsx():
        return SKIP
    records = workbook_sample("windows-1250")
    _, path = to_workbook(records, "windows-1250", "tool")
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = list(sheet.iter_rows())
    expect("the header row", [c.value for c in rows[0]], ["faj", "darab", "ertek", "koltseg"])
    expect("frozen under the header", sheet.freeze_panes, "A2")
    expect("the autofilter", sheet.auto_filter.ref, f"A1:D{len(records) + 1}")
    for rec, row in zip(records, rows[1:]):
        kind = rec[0].decode("cp1250")
        expect(f"{kind}: a text cell", (row[0].data_type, row[0].value), ("s", kind))
        for cell, n in zip(row[1:], rec[1:]):
            expect(f"{kind}: a number cell", (cell.data_type, cell.value), ("n", n))
    expect("the kinds' column is wide enough", sheet.column_dimensions["A"].width >= 11, True)
    expect("the kinds' column is Text", [sheet.column_dimensions["A"].number_format] +
           [row[0].number_format for row in rows[1:]], ["@"] * len(rows))
    expect("the numbers are not Text", {c.number_format for row in rows[1:] for c in row[1:]},
           {"General"})
    workbook_boundaries(openpyxl)

    # Edited as a user edits: a value changed, a row added, the rows sorted
    # by kind, numbers formatted with a thousands space and as currency.
    data = [[c.value for c in row] for row in rows[1:]]
    data[0][2] = 999
    data.append(["új sor", 5, 6, 7000])
    data.sort(key=lambda r: r[0])
    edited = openpyxl.Workbook()
    sheet = edited.active
    sheet.title = "Lap1"
    sheet.append(["faj", "darab", "ertek", "koltseg"])
    for row in data:
        sheet.append(row)
        sheet.cell(sheet.max_row, 1).data_type = "s"  # text, though it starts with =
    for (cell,) in sheet.iter_rows(min_row=2, min_col=3, max_col=3):
        cell.number_format = "# ##0"
    for (cell,) in sheet.iter_rows(min_row=2, min_col=4, max_col=4):
        cell.number_format = '#,##0 "Ft"'
    edited_path = os.path.join(work, "edited.xlsx")
    edited.save(edited_path)
    status, err, back = back_to_fixed(edited_path, "windows-1250", "-l", "xlsx")
    expect("edited: status", (status, err), (0, b""))
    expect("edited: the records shown", back, b"".join(
        fixed_line(k.encode("cp1250"), d, e, c, eol=b"\r\n") for k, d, e, c in data))

    # Cells that hold what no field holds, each an error at its cell; empty
    # rows after the records are nothing.
    import datetime
    wrong = openpyxl.Workbook()
    sheet = wrong.active
    sheet.append(["faj", "darab", "ertek", "koltseg"])
    sheet.append(["alma", 1, 2.5, 3])
    sheet.append(["körte", True, datetime.date(2026, 1, 2), "1 500"])
    sheet.append([12, 1, 2, 3])
    sheet.append(["szilva", 1, 2, 3000000000])
    sheet.append(["dió", 1.0, "250", "x"])
    sheet.append(["meggy", 1, "", 4])
    sheet.append(["eper", 1, 2, "=2*3"])
    sheet.append([])
    sheet.append(["vége", 1, 2, 3])
    sheet["A12"] = ""
    wrong_path = os.path.join(work, "wrong.xlsx")
    wrong.save(wrong_path)
    status, out, err = run("check", wrong_path)
    w = wrong_path
    expect("wrong: status", status, 1)
    expect("wrong: report", out, utf8_text(f"""\
{w}:2:3: error: Sheet!C2: the value field (ertek) 2.5 is not a whole number
{w}:3:2: error: Sheet!B3: the pieces field (darab) is the boolean TRUE, not a number
{w}:3:3: error: Sheet!C3: the value field (ertek) is a date or time (2026-01-02), not a number
{w}:3:4: error: Sheet!D3: the cost field (koltseg) "1 500" has a thousands separator; the cell holds text: enter the number as a number
{w}:4:1: error: Sheet!A4: the kind (faj) is the number 12, not text: the spreadsheet may have changed it (0012 becomes 12); format the column as Text and type the kind again
{w}:5:4: error: Sheet!D5: the cost field (koltseg) 3000000000 is beyond the 32-bit range of a number
{w}:6:4: error: Sheet!D6: the cost field (koltseg) "x" is not a whole number (digits, with a minus for a negative one)
{w}:7:3: error: Sheet!C7: the value field (ertek) is empty
{w}:8:4: error: Sheet!D8: the cell holds the formula =2*3, whose saved value is not reliable: the file holds none; open and save it in the spreadsheet program
{w}:9:1: warning: Sheet!A9: a blank row; it is skipped
{w}: 8 records, 9 errors, 1 warning
"""))
    status, out, _ = run("check", "--format", "json", wrong_path)
    first = json.loads(out.decode().splitlines()[0])
    expect("json: the row and the column", (first["line"], first["column"], first["code"]),
           (2, 3, "not-a-number"))
    status, out, err = run("convert", "-t", "csv", "-o", os.path.join(work, "no.csv"), wrong_path)
    expect("refused: nothing written", (status, os.path.exists(os.path.join(work, "no.csv"))),
           (1, False))

    # The header row as people write it, as a CSV's: a title above it,
    # names in any case and with accents, a column besides the four and one
    # without a name, passed over; none of that refuses a record, even with
    # --strict.
    named = openpyxl.Workbook()
    sheet = named.active
    sheet.append(["Leltár 2026"])
    sheet.append(["Faj", " DARAB ", "Érték", "Költség", "megjegyzés"])
    sheet.append(["alma", 1, 2, 3, "jó"])
    sheet.append(["körte", 4, 5, 6, None, "?"])
    named_path = os.path.join(work, "named.xlsx")
    named.save(named_path)
    n = named_path
    status, out, err = run("convert", "--strict", "-t", "csv", named_path)
    expect("named: records", (status, out), (0, "faj,darab,ertek,koltseg\r\nalma,1,2,3\r\n"
                                                "körte,4,5,6\r\n".encode()))
    expect("named: warnings", err, utf8_text(f"""\
targyak: {n}: layout xlsx, sheet Sheet (detected: a ZIP archive of a workbook's parts (.xlsx))
{n}:1:1: warning: Sheet!A1: a row before the header row (a title?); it is skipped
{n}:2:5: warning: Sheet!E2: a column besides faj, darab, ertek and koltseg, passed over (not written): "megjegyzés"
{n}:4:6: warning: Sheet!F4: column F has no name but holds "?"; it is passed over (not written)
"""))

    # --sheet: another worksheet, or trouble naming the ones there are.
    two = openpyxl.Workbook()
    two.active.append(["faj", "darab", "ertek", "koltseg"])
    two.active.append(["első", 1, 2, 3])
    second = two.create_sheet("Második lap")
    second.append(["koltseg", "faj", "ertek", "darab"])
    second.append([4, "második", 3, 2])
    two_path = os.path.join(work, "two.xlsx")
    two.save(two_path)
    for args, wanted in (((), "első,1,2,3"), (("--sheet", "Második lap"), "második,2,3,4")):
        status, out, err = run("convert", "-l", "xlsx", *args, "-t", "csv", two_path)
        expect(f"--sheet {args}", (status, out), (0, f"faj,darab,ertek,koltseg\r\n{wanted}\r\n"
                                                     .encode()))
    status, out, err = run("check", "--sheet", "Lap9", two_path)
    expect("--sheet missing", (status, err.decode().splitlines()[-1]), (2, (
        f"targyak: {two_path}: the workbook has no worksheet named \"Lap9\"; its worksheets: "
        "Sheet, Második lap")))

    # Standard output: a pipe gets the workbook; a terminal is refused.
    source = write("pipe.txt", spaced_line(b"alma", 1, 2, 3))
    status, out, err = run("convert", "-l", "spaced", "-t", "xlsx", source)
    expect("to a pipe", (status, out[:2]), (0, b"PK"))
    status, back, _ = run("convert", "-t", "spaced", "-", stdin=out)
    expect("from a pipe", (status, back), (0, spaced_line(b"alma", 1, 2, 3)))
    main_end, sub_end = os.openpty()
    try:
        status, _, err = run("convert", "-l", "spaced", "-t", "xlsx", source, stdout=sub_end)
    finally:
        os.close(main_end)
        os.close(sub_end)
    expect("to a terminal", (status, b"is a terminal" in err), (2, True))
    return None


def system_python(name, *modules):
    """None when modules import here; otherwise runs case name under Debian's
    python3, whose packages they are (another one first on the PATH, pyenv's,
    lacks them), and gives its result, or SKIP when that has none either."""
    try:
        for module in modules:
            __import__(module)
        return None
    except ImportError:
        system = "/usr/bin/python3"
        imports = "import " + ", ".join(modules)
        if (os.path.realpath(sys.executable) == os.path.realpath(system)
                or not os.path.exists(system)
                or subprocess.run([system, "-c", imports]).returncode != 0):
            return SKIP
        status = subprocess.run([system, __file__, name]).returncode
        if status not in (0, SKIP):
            fail(f"{name} under {system}: status {status}")
        return SKIP if status == SKIP else "done"


def libreoffice_saves(paths, target="xlsx:Calc MS Excel 2007 XML", infilter=None):
    """The files LibreOffice saves of paths in one call (slow to start), in
    a folder of their own; None without LibreOffice."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        return None
    outdir = tempfile.mkdtemp(dir=work)
    profile = "-env:UserInstallation=" + pathlib.Path(work, "profile").as_uri()
    options = [f"--infilter={infilter}"] if infilter else []
    p = subprocess.run([soffice, profile, "--headless", "--norestore", *options, "--convert-to",
                        target, "--outdir", outdir, *paths],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    extension = target.split(":")[0]
    saved = [os.path.join(outdir, pathlib.Path(path).stem + "." + extension) for path in paths]
    missing = [path for path in saved if not os.path.exists(path)]
    if p.returncode != 0 or missing:
        fail(f"LibreOffice saved not all of {paths}: {p.returncode} {p.stderr!r}")
    return saved


# Workbooks as XlsxWriter (and pandas through it), openpyxl and LibreOffice
# save them: formulas whose saved values are placeholders, a row of totals,
# a table's total row. None of them is read as items with status 0.
def case_workbooks_people_make():
    # The workbooks the programs make are read by the same code on Windows;
    # its program's messages end with CR LF and wine adds its own lines.
    if ON_WINE:
        return SKIP
    done = system_python("workbooks_people_make", "openpyxl", "xlsxwriter")
    if done is not None:
        return None if done == "done" else done
    if no_xlsx():
        return SKIP
    import openpyxl
    import xlsxwriter

    def xlsxwriter_book(name, rows, table=None):
        path = os.path.join(work, name + ".xlsx")
        book = xlsxwriter.Workbook(path)
        sheet = book.add_worksheet("Tételek")
        if table:
            sheet.add_table(0, 0, len(rows) + 1, 3, {"data": rows, "total_row": True,
                                                     "columns": table})
        for r, row in enumerate(rows if not table else []):
            for c, value in enumerate(row):
                if isinstance(value, str) and value.startswith("="):
                    sheet.write_formula(r, c, value)
                else:
                    sheet.write(r, c, value)
        book.close()
        return path

    def openpyxl_book(name, rows):
        path = os.path.join(work, name + ".xlsx")
        book = openpyxl.Workbook()
        for row in rows:
            book.active.append(row)
        book.save(path)
        return path

    header = ["faj", "darab", "ertek", "koltseg"]
    items = [["alma", 3, 250, 1500], ["körte", 2, 100, 900]]
    sums = openpyxl_book("sums", [header, *items, ["Összesen", "=SUM(B2:B3)", None,
                                                   "=SUM($D$2:$D$3)"]])
    computed = openpyxl_book("computed", [header, ["alma", 3, 250, "=B2*C2*2"],
                                          ["körte", 2, "=50*2", 900]])
    # Sheets as people arrange them: a hidden old one first, a cover, then
    # the items under a header with units; a chart sheet first; a header in
    # other words; a header under a dozen rows of text.
    book = openpyxl.Workbook()
    book.active.title = "Régi"
    book.active.append(header)
    book.active.append(["régi", 1, 1, 1])
    book.active.sheet_state = "hidden"
    book.create_sheet("Borító").append(["Leltár 2026"])
    sheet = book.create_sheet("Tételek")
    sheet.append(["Faj", "Darab", "Érték (Ft)", "Költség,\nFt"])
    sheet.append(items[0])
    hidden = os.path.join(work, "hidden.xlsx")
    book.save(hidden)
    book = openpyxl.Workbook()
    book.active.title = "Adatok"
    book.active.append(header)
    book.active.append(items[0])
    chart = openpyxl.chart.BarChart()
    chart.add_data(openpyxl.chart.Reference(book.active, min_col=2, min_row=1, max_row=2))
    book.create_chartsheet("Diagram", 0).add_chart(chart)
    charted = os.path.join(work, "charted.xlsx")
    book.save(charted)
    other_words = ["Megnevezés", "Mennyiség", "Egységár", "Összeg"]
    other = openpyxl_book("other", [other_words, items[0]])
    low = openpyxl_book("low", [[f"{n}. megjegyzés"] for n in range(1, 12)] + [header, items[0]])
    import datetime
    kinds = openpyxl_book("kinds", [header, [" alma", 1, 2, 3], ["körte ", 1, 2, 3],
                                    ["szilva\xa0", 1, 2, 3], [datetime.date(2026, 1, 2), 1, 2, 3],
                                    [True, 1, 2, 3], ["#N/A", 1, 2, 3]])
    book = openpyxl.Workbook()
    for row in [header, ["alma", 1, 2, 3], [None, 4, 5, 6], ["körte", 1, 1, 1]]:
        book.active.append(row)
    book.active.merge_cells("A2:A3")
    merged = os.path.join(work, "merged.xlsx")
    book.save(merged)
    saved = libreoffice_saves([sums, computed, hidden, merged]) or []
    merged_kind = ["3:1: error: Sheet!A3: A3 is part of the merged cell A2:A3, whose kind is its "
                   "first cell's; unmerge it and fill in the kind"]
    note = "layout xlsx, sheet Tételek (of Borító, Tételek; Régi is hidden) (detected: a ZIP"
    columns = [a for field, name in zip(header, other_words) for a in ("--column", f"{field}={name}")]
    alma = "faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\n"
    sheet_cases = [
        (hidden, (), 0, alma, note),
        (charted, (), 0, alma, "sheet Adatok (of Diagram, Adatok) (detected"),
        (charted, ("--sheet", "diagram"), 2, "", 'the sheet "Diagram" is a chart sheet, not a '
                                                 "worksheet"),
        (hidden, ("--sheet", "RÉGI"), 0, "faj,darab,ertek,koltseg\r\nrégi,1,1,1\r\n",
         "sheet Régi (of Borító"),
        (other, (), 1, "", "1:1: error: Sheet!A1: no row among the first 20 of sheet Sheet names "
                           "faj, darab, ertek and koltseg; row 1 holds: Megnevezés, Mennyiség, "
                           "Egységár, Összeg\n"),
        (other, columns, 0, alma, ""),
        (low, (), 0, alma, "low.xlsx:11:1: warning: Sheet!A11: a row before the header row"),
        (write("units.csv", "Faj;Darab;Érték (Ft);Költség, Ft\r\nalma;3;250;1500\r\n".encode()),
         (), 0, alma, "layout csv"),
        (write("other.csv", (";".join(other_words) + "\nalma;3;250;1500\n").encode()), columns, 0,
         alma, "a CSV header of faj, darab, ertek and koltseg, separated by ';'"),
    ]
    if saved:
        sheet_cases.append((saved[2], (), 0, alma, note))
    # CSV opened with another separator than its own (here a tab) and saved
    # as .xlsx: each row one cell.
    csvs = [write(f"{name}.csv", f"faj{s}darab{s}ertek{s}koltseg\nalma{s}3{s}250{s}1500\n".encode())
            for name, s in (("semicolons", ";"), ("commas", ","))]
    for path, s in zip(libreoffice_saves(csvs, infilter="CSV:9,34,76,1") or [], ";,"):
        name = pathlib.Path(path).stem
        sheet_cases.append((path, (), 1, "", f"1:1: error: {name}!A1: row 1 holds the header row "
                            f"in one cell, \"faj{s}darab{s}ertek{s}koltseg\": a CSV opened with "
                            f"another separator than its '{s}'; open it again with that "
                            "separator, or read the CSV itself\n"))
    for path, args, wanted_status, wanted_out, said in sheet_cases:
        status, out, err = run("convert", *args, "-t", "csv", path)
        name = f"{os.path.basename(path)} {' '.join(args)}"
        expect(f"{name}: the sheet read", (status, out.decode()), (wanted_status, wanted_out))
        expect(f"{name}: what is said", said in err.decode().replace("\r\n", "\n"), True)
    # Options that do nothing to a workbook detected are said, not ignored.
    # (The output a file: a device's name is not the same on Windows.)
    discard = os.path.join(work, "discarded")
    for args, said in ((("check", "--excel", "-e", "cp852"), [
                            "-e has no effect: a workbook's text is Unicode",
                            "--excel has no effect: a workbook is read cell by cell, not as CSV"]),
                       (("convert", "-t", "fixed", "-e", "cp852", "--excel", "-o", discard),
                        ["--excel has no effect: a workbook is read cell by cell, not as CSV"]),
                       (("convert", "-t", "csv", "-e", "cp852", "--excel", "-o", discard),
                        ["-e has no effect: a workbook's text is Unicode"])):
        status, _, err = run(*args, hidden)
        expect(f"{' '.join(args)}: said", (status, err.decode().splitlines()[1:]),
               (0, [f"targyak: {hidden}: {line}" for line in said]))
    # With --layout xlsx the sheet read is said where there was a choice.
    status, _, err = run("check", "-l", "xlsx", hidden)
    expect("-l xlsx: the sheet", err.decode().replace("\r\n", "\n"),
           f"targyak: {hidden}: sheet Tételek (of Borító, Tételek; Régi is hidden)\n")

    # What the tool finds, as (file, [findings]); the records of a file
    # without errors, as CSV.
    cases = [
        (xlsxwriter_book("placeholders", [header, ["alma", 3, 250, "=B2*C2*2"], items[1],
                                          ["=1+1", 1, 2, 3]]), [
            "2:4: error: 'Tételek'!D2: the cell holds the formula =B2*C2*2, whose saved value "
            "is not reliable: the workbook asks to be recalculated when opened; open and save "
            "it in the spreadsheet program",
            "4:1: error: 'Tételek'!A4: the kind (faj) is the formula =1+1, not text: the "
            "spreadsheet took what was typed for a formula; format the column as Text and type "
            "the kind again"]),
        (xlsxwriter_book("table", items, table=[
            {"header": "faj", "total_string": "Összesen"},
            {"header": "Darab", "total_function": "sum"}, {"header": "ertek"},
            {"header": "koltseg", "total_function": "sum"}]), [
            "4:2: error: 'Tételek'!B4: row 4 is the total row of the table Table1 "
            "(B4 = SUBTOTAL(109,[Darab])), not an item"]),
        (sums, ["4:2: error: Sheet!B4: row 4 is a totals row (B4 = SUM(B2:B3)), not an item"]),
        (merged, merged_kind),
        (kinds, [
            "2:1: warning: Sheet!A2: the kind \" alma\" starts with a blank, which the sheet does "
            "not show; delete it in the cell if it is not the kind's",
            "3:1: warning: Sheet!A3: the kind \"körte \" ends with a blank, which the sheet does "
            "not show and a fixed file drops; delete it in the cell if it is not the kind's",
            "4:1: warning: Sheet!A4: the kind \"szilva\xa0\" ends with a blank, which the sheet "
            "does not show and a fixed file drops; delete it in the cell if it is not the kind's",
            "5:1: error: Sheet!A5: the kind (faj) is a date or time (2026-01-02), not text: the "
            "spreadsheet took what was typed for a date (1/2 becomes a day of January); format the "
            "column as Text and type the kind again",
            "6:1: error: Sheet!A6: the kind (faj) is the boolean TRUE, not text: the spreadsheet "
            "took what was typed for a truth value (true becomes TRUE); format the column as Text "
            "and type the kind again",
            "7:1: error: Sheet!A7: the kind (faj) is the error value \"#N/A\", not text: the cell "
            "shows an error where a kind should be; type the kind in it as text"]),
        (computed, [
            "2:4: error: Sheet!D2: the cell holds the formula =B2*C2*2, whose saved value is not "
            "reliable: the file holds none; open and save it in the spreadsheet program",
            "3:3: error: Sheet!C3: the cell holds the formula =50*2, whose saved value is not "
            "reliable: the file holds none; open and save it in the spreadsheet program"]),
    ]
    if saved:
        cases += [
            (saved[0], ["4:2: error: Sheet!B4: row 4 is a totals row (B4 = SUM(B2:B3)), not an "
                        "item"]),
            (saved[1], "alma,3,250,1500\r\nkörte,2,100,900\r\n"),
            (saved[3], merged_kind),
        ]
    for path, wanted in cases:
        status, out, err = run("check", path)
        name = os.path.basename(path)
        if isinstance(wanted, str):
            expect(f"{name}: clean", status, 0)
            status, out, err = run("convert", "-t", "csv", path)
            expect(f"{name}: the records", (status, out.decode()),
                   (0, "faj,darab,ertek,koltseg\r\n" + wanted))
            continue
        lines = out.decode().splitlines()
        expect(f"{name}: findings", [line.removeprefix(path + ":") for line in lines[:-1]], wanted)
        expect(f"{name}: status", status, 1)
    # --skip-bad leaves the totals row out as any refused record.
    status, out, err = run("convert", "--skip-bad", "-t", "csv", sums)
    expect("totals row left out", (status, out.decode()),
           (1, "faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\nkörte,2,100,900\r\n"))

    # LibreOffice's CSV in a Western code page has no ő and ű: it writes '?'
    # for them, and so may any program; a '?' inside a word is a warning in
    # every layout, and detection does not quote such a word as Hungarian.
    lost = '"árvízt?r?": the program that saved the file had no letter for it; save it as ' \
           'CSV UTF-8 (or .xlsx)'
    hungarian = openpyxl_book("hungarian", [header, ["árvíztűrő", 1, 2, 3], ["mi?", 4, 5, 6],
                                            ["tükörfúró", 7, 8, 9]])
    western = libreoffice_saves([hungarian], "csv:Text - txt - csv (StarCalc):44,34,1")
    lost_cases = [
        (write("lost.txt", b"\xe1rv\xedzt?r? 1 2 3\nmi? 4 5 6\n"), "1:7: warning: a '?'",
         "code page windows-1250"),
        (write("lost.json", '[{"faj": "árvízt?r?", "darab": 1, "ertek": 2, "koltseg": 3}]'
               .encode()), "1:10: warning: a '?'", "layout json"),
        (openpyxl_book("lost", [header, ["árvízt?r?", 1, 2, 3]]),
         "2:1: warning: Sheet!A2: a '?'", "layout xlsx"),
    ]
    if western:
        expect("LibreOffice wrote ?", b"\xe1rv\xedzt?r?" in read(western[0]), True)
        lost_cases.append((western[0], "2:1: warning: a '?'", "Hungarian in windows-1250: "
                                                               "\"tükörfúró,7,8,9\""))
    for path, where, note in lost_cases:
        status, out, err = run("check", path)
        name = os.path.basename(path)
        expect(f"{name}: the lost letters", (status, out.decode().splitlines()[0]),
               (0, f"{path}:{where} inside the word {lost}"))
        expect(f"{name}: the note", note in err.decode() and "?r?" not in err.decode(), True)
    return None


# CSV as spreadsheets save it converts with no option at all: Hungarian
# Excel's "CSV (pontosvesszővel tagolt)" in windows-1250 with its header in
# other cases and its cleared rows, LibreOffice's rows of a formula copied
# down, pandas' index column and a note column; the detection line names
# the code page.
def case_spreadsheet_csv_detected():
    excel = ("Faj;Darab;Érték;Költség\r\nkörte;2;100;900\r\nőszibarack;1;20;30\r\n"
             ";;;\r\n;;;\r\n").encode("cp1250")
    path = write("excel.csv", excel)
    status, out, err = run("convert", "-t", "fixed", path)
    expect("excel: converted", (status, out), (0, fixed_line("körte".encode("cp1250"), 2, 100, 900)
                                               + b"\xf5szibarack 1  2030\n"))
    expect("excel: detection and warnings", err.decode(), (
        f"targyak: {path}: layout csv, code page windows-1250 (detected: a CSV header of faj, "
        "darab, ertek and koltseg, separated by ';'; the accented letters read as Hungarian in "
        "windows-1250: \"Faj;Darab;Érték;Költség\" (iso-8859-2 reads them alike))\n"
        f"{path}:4:1: warning: a row of empty fields; it is skipped\n"
        f"{path}:5:1: warning: a row of empty fields; it is skipped\n").replace("\n", EOL))
    status, out, _ = run("convert", "-t", "csv", path)
    expect("excel: to CSV, in UTF-8", (status, out), (0, "faj,darab,ertek,koltseg\r\nkörte,2,100,"
                                                     "900\r\nőszibarack,1,20,30\r\n".encode()))
    # -e names the CSV's code page, as a data file's.
    status, out, _ = run("convert", "-l", "csv", "-e", "cp852", "-t", "json",
                         write("dos.csv", "faj,darab,ertek,koltseg\nkörte,1,2,3\n".encode("cp852")))
    expect("-e cp852", (status, out), (0, '[\n{"faj":"körte","darab":1,"ertek":2,"koltseg":3}\n]\n'
                                       .encode()))
    for name, data in (
            ("libreoffice", b'faj,darab,ertek,koltseg\nalma,3,250,1500\n,,,""\n,,,""\n'),
            ("pandas", b",faj,darab,ertek,koltseg\n0,alma,3,250,1500\n"),
            ("notes", "faj;darab;ertek;koltseg;megjegyzés\nalma;3;250;1500;jó\n".encode())):
        path = write(name + ".csv", data)
        status, out, err = run("convert", "-t", "spaced", "-q", path)
        expect(f"{name}: converted", (status, out), (0, b"alma 3 250 1500\n"))
        expect(f"{name}: detected as CSV", err.split(b": ")[2][:10], b"layout csv")
        # The warnings belong to no record: --strict refuses none.
        status, out, _ = run("convert", "--strict", "-t", "spaced", "-q", path)
        expect(f"{name}: --strict", (status, out), (0, b"alma 3 250 1500\n"))


# JSON as pandas and log-minded programs write it converts with no option:
# 3.0 for a whole number (pandas, when a column has an empty cell), JSON
# Lines, and orient="table"'s object with its index.
def case_json_as_programs_write_it():
    wanted = b"alma 3 250 1500\nk\xf6rte 2 100 900\n"
    for name, data, form in (
            ("pandas.json", b'[{"faj":"alma","darab":3.0,"ertek":250.0,"koltseg":1500},'
             b'{"faj":"k\\u00f6rte","darab":2.0,"ertek":100.0,"koltseg":900}]',
             "a JSON array of objects"),
            ("lines.jsonl", '{"faj": "alma", "darab": 3, "ertek": 250, "koltseg": 1500}\n'
             '{"faj": "körte", "darab": 2, "ertek": 100, "koltseg": 900}\n'.encode(),
             "JSON Lines, one object a line"),
            ("table.json", b'{"schema":{"fields":[{"name":"index","type":"integer"},{"name":"faj",'
             b'"type":"string"}],"primaryKey":["index"],"pandas_version":"1.4.0"},"data":[{"index"'
             b':0,"faj":"alma","darab":3,"ertek":250,"koltseg":1500.0},{"index":1,"faj":"k\\u00f6'
             b'rte","darab":2,"ertek":100,"koltseg":900}]}',
             'a JSON object with the records in "data" (as pandas writes with orient="table")')):
        path = write(name, data)
        status, out, err = run("convert", "-t", "spaced", path)
        expect(f"{name}: converted", (status, out, err),
               (0, wanted, text(f"targyak: {path}: layout json (detected: {form})\n")))


# A file that is not text is refused in one line, status 2, by check and
# convert alike; UTF-16 (Excel's "Unicode text") too, with what to do.
def case_not_text():
    utf16 = "faj\tdarab\tertek\tkoltseg\r\nalma\t3\t250\t1500\r\n".encode("utf-16-le")
    for name, data, why in (
            ("png", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + bytes(range(200)),
             "not a data file: it looks like a PNG image"),
            ("pdf", b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n", "not a data file: it looks like a "
             "PDF document"),
            ("zip", b"PK\x03\x04\x14\x00\x00\x00notes.txt", "not a data file: it looks like a ZIP "
             "archive"),
            ("xlsx", b"PK\x03\x04\x14\x00\x06\x00[Content_Types].xml...xl/workbook.xml",
             "not a data file: it looks like an Excel workbook (.xlsx); save it as CSV UTF-8"),
            ("gz", b"\x1f\x8b\x08\x00" + bytes(100), "not a data file: it looks like a gzip archive"),
            ("nuls", b"alma\x00\x01\x02\x03" * 200, "not a data file: it looks like binary data "
             "(control bytes throughout)"),
            ("utf16", b"\xff\xfe" + utf16, "saved as Unicode text (UTF-16): save it as CSV UTF-8"),
            ("utf16 without its mark", utf16, "saved as Unicode text (UTF-16): save it as CSV "
             "UTF-8")):
        path = write(name.replace(" ", "_"), data)
        for args in (("check", path), ("check", "-l", "fixed", path),
                     ("convert", "-t", "csv", path)):
            status, out, err = run(*args)
            wanted = text(f"targyak: {path}: {why}\n")
            if name == "xlsx" and not no_xlsx():
                # A build that reads workbooks reads this one, which is no
                # ZIP archive past its first bytes; told another layout, it
                # names the one to give.
                wanted = text(f"targyak: {path}: not a data file: it looks like an Excel "
                              "workbook (.xlsx); read it with --layout xlsx\n" if "-l" in args
                              else f"targyak: {path}: layout xlsx (detected: a ZIP archive of a "
                              f"workbook's parts (.xlsx))\ntargyak: {path}: not an .xlsx "
                              "workbook: not a ZIP archive, or a damaged one\n")
            expect(f"{name}: {args[:-1]}", (status, out, err), (2, b"", wanted))
        # Told the layout and code page, check reads a CSV it is told of, and
        # says what the file looks like in one finding.
        if name == "png":
            status, out, _ = run("check", "-l", "csv", "-e", "utf-8", path)
            expect("png as CSV", (status, out.splitlines()[0]),
                   (1, text(f"{path}:1:1: error: not a data file: it looks like a PNG "
                            "image").rstrip(b"\r")))


# ---- under faults: closed descriptors, a file changed while read twice,
# signals, modes and owners, write errors, the names -o takes


def nobody():
    """The command prefix that runs as nobody, or None when not root."""
    if ON_WINE or os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    return ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")


CSV_TWO = b"faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\nkorte,2,100,900\r\n"
TWO_WARNED = spaced_line(b"alma", 3, 250, 1500) + b"korte 2 100 900 Ft\n"


# A closed standard error, output or input: the temporary file does not take
# its number, OUTPUT holds exactly the conversion and the reports go nowhere.
def case_closed_standard_descriptors():
    if ON_WINE:
        return SKIP
    path = write("in.txt", TWO_WARNED)
    output = os.path.join(work, "out.csv")
    for fd, name in ((2, "2>&-"), (1, "1>&-"), (0, "0<&-")):
        if os.path.exists(output):
            os.remove(output)
        p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-t", "csv", "-o", output, path],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60, close_fds=True,
                           preexec_fn=lambda fd=fd: os.close(fd))
        expect(f"{name}: status", p.returncode, 0)
        expect(f"{name}: OUTPUT", read(output), CSV_TWO)
    # What goes to a closed standard output is lost: a write error.
    p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-t", "csv", "-o", "/dev/stdout", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                       preexec_fn=lambda: os.close(1))
    expect("1>&- -o /dev/stdout", (p.returncode, p.stderr.splitlines()[-1:]),
           (2, [b"targyak: write error: Bad file descriptor"]))
    return None


# Past what the tool holds (8 MiB), a regular file to a pipe is examined to
# its end and read again to write. A file cut short, grown or rewritten
# during the second read is trouble: status 2, and the last line says how
# many records were written, exactly those that reached standard output.
def case_second_read_checked():
    if ON_WINE:
        return SKIP
    count = 600000
    lines = b"".join(b"alma%07d 3 250 1500\n" % i for i in range(count))  # 15 MB
    same_length = b"kort%07d 3 250 1500\n"

    def truncate(path):
        os.truncate(path, len(lines) // 2)

    def append(path):
        with open(path, "ab") as f:
            f.write(b"korte 2 100\n" + spaced_line(b"dio", 1, 2, 3))

    def rewrite(path):
        with open(path, "r+b") as f:
            f.seek(len(lines) - 10 * 22)
            f.write(b"".join(same_length % i for i in range(10)))

    for name, change in (("truncated", truncate), ("appended", append), ("rewritten", rewrite)):
        path = write("big.txt", lines)
        p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-t", "spaced", path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The first bytes on standard output: the examination is over and
        # the second read has begun (the pipe holds the tool back).
        got = p.stdout.read(65536)
        change(path)
        got += p.stdout.read()
        err = p.stderr.read()
        status = p.wait(timeout=120)
        written = got.count(b"\n")
        expect(f"{name}: status", status, 2)
        expect(f"{name}: message", err, text(
            f"targyak: {path}: the file changed while it was read the second time, to write; "
            f"what was written ({written} records) is not what was examined\n"))
        expect(f"{name}: whole records", got.endswith(b"\n"), True)
    # Changed between the two reads is not exercised here (the examination
    # writes nothing to wait for); the unit tests' seam does it.
    return None


def start_slow_conversion(output, chunk, preexec_fn=None):
    p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-t", "csv", "-o", output, "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=preexec_fn)
    temporary = []
    for _ in range(200):
        p.stdin.write(chunk)
        p.stdin.flush()
        temporary = [n for n in os.listdir(work) if n.startswith(".out.csv.")]
        if temporary and os.path.getsize(os.path.join(work, temporary[0])) > 0:
            break
        time.sleep(0.01)
    return p, temporary


def finish(p):
    try:
        p.stdin.close()
    except BrokenPipeError:
        pass
    status = p.wait(timeout=60)
    p.stdout.close()
    p.stderr.close()
    return status


# Every signal whose default ends the program removes the temporary file
# first and then ends it; a signal ignored by the caller (nohup) stays
# ignored. A temporary file left by a run killed with SIGKILL is removed by
# the next run for the same OUTPUT; another live process's is not.
def case_signals_more():
    if ON_WINE:
        return SKIP
    chunk = b"".join(spaced_line(*r) for r in sample_records(20000))
    output = write("out.csv", b"old\n")
    for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGXCPU):
        p, temporary = start_slow_conversion(output, chunk)
        expect(f"{sig.name}: a temporary file while converting", len(temporary), 1)
        p.send_signal(sig)
        status = finish(p)
        expect(f"{sig.name}: ended by it", status, -sig)
        expect(f"{sig.name}: files left", sorted(os.listdir(work)), ["out.csv"])
        expect(f"{sig.name}: OUTPUT as it was", read(output), b"old\n")
    for sig in (signal.SIGHUP, signal.SIGINT):
        p, _ = start_slow_conversion(
            output, chunk, preexec_fn=lambda sig=sig: signal.signal(sig, signal.SIG_IGN))
        p.send_signal(sig)
        time.sleep(0.2)
        p.stdin.write(chunk)
        status = finish(p)
        expect(f"{sig.name} ignored: the run goes on", status, 0)
        expect(f"{sig.name} ignored: OUTPUT written", read(output)[:24],
               b"faj,darab,ertek,koltseg\r")
        write("out.csv", b"old\n")
    # SIGKILL leaves the temporary file; the next run removes it.
    p, temporary = start_slow_conversion(output, chunk)
    p.kill()
    finish(p)
    expect("SIGKILL: the temporary file left", len(temporary), 1)
    expect("SIGKILL: named for the process",
           temporary[:1], [f".out.csv.targyak-{p.pid}.tmp"])
    live = write(f".out.csv.targyak-{os.getpid()}.tmp", b"a live run's\n")
    path = write("in.txt", spaced_line(b"alma", 3, 250, 1500))
    status, _, err = run("convert", "-l", "spaced", "-t", "spaced", "-o", output, path)
    expect("the next run", (status, err), (0, b""))
    expect("the next run: what is left", sorted(os.listdir(work)),
           sorted(["in.txt", "out.csv", os.path.basename(live)]))
    return None


# The new file gets the old one's permission bits without setuid, setgid
# and sticky; root keeps the owner and group, another user what fchown lets
# him keep: a group he cannot give gets the others' bits.
def case_modes_and_owners():
    as_nobody = nobody()
    if as_nobody is None:
        print("skipped: needs root and setpriv, to own files as another user")
        return SKIP
    path = write("in.txt", spaced_line(b"alma", 3, 250, 1500))
    os.chmod(path, 0o644)
    os.chmod(work, 0o755)
    target = write("out.csv", b"old\n")
    os.chown(target, 65534, 65534)
    os.chmod(target, 0o7754)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", target, path)
    expect("root: status", (status, err), (0, b""))
    st = os.stat(target)
    expect("root: mode", oct(st.st_mode & 0o7777), oct(0o754))
    expect("root: owner and group", (st.st_uid, st.st_gid), (65534, 65534))
    folder = os.path.join(work, "theirs")
    os.mkdir(folder)
    os.chown(folder, 65534, 65534)
    target = os.path.join(folder, "out.csv")
    with open(target, "wb") as f:
        f.write(b"old\n")
    os.chmod(target, 0o2664)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", target, path,
                         as_user=as_nobody)
    expect("nobody: status", (status, err), (0, b""))
    st = os.stat(target)
    expect("nobody: the owner", st.st_uid, 65534)
    expect("nobody: the group kept it could not", st.st_gid, 65534)
    expect("nobody: the group gets the others' bits", oct(st.st_mode & 0o7777), oct(0o644))
    os.chmod(work, 0o700)
    return None


def endless_records(pipe):
    line = spaced_line(b"alma", 3, 250, 1500) * 4096
    try:
        while True:
            pipe.write(line)
    except (BrokenPipeError, ValueError, OSError):
        pass
    finally:
        try:
            pipe.close()
        except OSError:
            pass


# The first write error ends the run: reported once, status 2, and no more
# reading (an endless input ends too). Standard output that is a regular
# file is cut back to what it held, on a write error as on a refusal.
def case_write_errors_stop():
    if ON_WINE:
        return SKIP
    import resource
    data = b"".join(spaced_line(*r) for r in sample_records(40000))  # about 800 KB

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (200000, 200000))

    path = write("in.txt", data)
    for before in (b"", b"old\n"):
        out = write("stdout.csv", before)
        with open(out, "ab") as f:
            p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-e", "cp1250", "-t", "csv",
                                path], stdout=f, stderr=subprocess.PIPE, timeout=60,
                               preexec_fn=limited)
        expect(f">>{before!r} past ulimit -f: status", p.returncode, 2)
        expect(f">>{before!r} past ulimit -f: message", p.stderr,
               b"targyak: write error: File too large\n")
        expect(f">>{before!r} past ulimit -f: cut back", read(out), before)
    # A workbook's rows go to a temporary file first: past ulimit -f there,
    # the workbook is not written (it would be whole but for its sheet, cut
    # short), and libxlsxwriter's own lines never reach the user.
    if not no_xlsx():
        book = os.path.join(work, "limited.xlsx")
        p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-e", "cp1250", "-t", "xlsx", "-o",
                            book, path], stderr=subprocess.PIPE, timeout=120, preexec_fn=limited)
        expect("xlsx past ulimit -f", (p.returncode, p.stderr, os.path.exists(book)), (2, (
            f"targyak: {book}: cannot write the workbook's rows to a temporary file: File too "
            "large\n").encode(), False))
        troubled = 0
        for files in range(5, 13):
            p = subprocess.run([TARGYAK, "convert", "-l", "spaced", "-t", "xlsx", "-o", book,
                                write("one.txt", b"alma 1 2 3\n")], stderr=subprocess.PIPE,
                               timeout=60, preexec_fn=lambda n=files: resource.setrlimit(
                                   resource.RLIMIT_NOFILE, (n, n)))
            troubled += p.returncode != 0
            # Hushing the library takes a descriptor of its own. (A
            # sanitizer's runtime may say more, short of descriptors.)
            if files >= 7:
                expect(f"ulimit -n {files}: none of libxlsxwriter's lines",
                       [line for line in p.stderr.splitlines() if line.startswith(b"[ERROR]")], [])
        expect("ulimit -n: some too few for a workbook", troubled > 0, True)
    # Endless input: to a closed pipe, to /dev/full, and to a FIFO whose
    # reader goes away, with SIGPIPE ignored (EPIPE): the run ends at the
    # first failed write.
    p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-e", "cp1250", "-t", "csv", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    feeder = threading.Thread(target=endless_records, args=(p.stdin,))
    feeder.start()
    p.stdout.read(100000)
    p.stdout.close()
    try:
        status = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        status = p.wait()
        fail("closed pipe: still reading after the write error")
    feeder.join(timeout=60)
    err = p.stderr.read()
    p.stderr.close()
    expect("closed pipe, SIGPIPE ignored", (status, err),
           (2, b"targyak: write error: Broken pipe\n"))
    targets = []
    if os.path.exists("/dev/full"):
        targets.append(("/dev/full", "No space left on device"))
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    targets.append((fifo, "Broken pipe"))
    for target, reason in targets:
        p = subprocess.Popen(
            [TARGYAK, "convert", "-l", "spaced", "-e", "cp1250", "-t", "csv", "-o", target, "-"],
            stdin=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        feeder = threading.Thread(target=endless_records, args=(p.stdin,))
        feeder.start()
        if target == fifo:
            with open(fifo, "rb") as reader:
                reader.read(100000)
        try:
            status = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            status = p.wait()
            fail(f"-o {target}: still reading after the write error")
        feeder.join(timeout=60)
        err = p.stderr.read()
        p.stderr.close()
        expect(f"-o {target}: status", status, 2)
        expect(f"-o {target}: reported once", err, text(f"targyak: {target}: {reason}\n"))
    return None


# -o /dev/stdout, /dev/stderr and /dev/fd/N write that descriptor as it is:
# a pipe, a file opened to append. A name near NAME_MAX works; a folder that
# takes no new file is named; a loop of links is an error, never replaced.
def case_output_paths():
    if ON_WINE:
        return SKIP
    path = write("in.txt", TWO_WARNED)
    warned = text(f'{path}:2:17: warning: text after the cost is ignored: "Ft"\n')
    status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-o", "/dev/stdout", path)
    expect("-o /dev/stdout to a pipe", (status, out, err), (0, CSV_TWO, warned))
    status, out, err = run("convert", "-l", "spaced", "-t", "csv", "-q", "-o", "/dev/stderr",
                           path)
    expect("-o /dev/stderr", (status, out, err), (0, b"", CSV_TWO))
    appended = write("appended.csv", b"old\n")
    with open(appended, "ab") as f:
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", "/dev/stdout", path,
                             stdout=f)
    expect("-o /dev/stdout >> file", (status, read(appended)), (0, b"old\n" + CSV_TWO))
    r, w = os.pipe()
    p = subprocess.Popen([TARGYAK, "convert", "-l", "spaced", "-t", "csv", "-q", "-o",
                          f"/dev/fd/{w}", path], pass_fds=(w,), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    os.close(w)
    with os.fdopen(r, "rb") as reader:
        got = reader.read()
    out, err = p.communicate(timeout=60)
    expect("-o /dev/fd/N", (p.returncode, got, out, err), (0, CSV_TWO, b"", b""))
    for length in (240, 250, 255):
        name = os.path.join(work, "n" * (length - 4) + ".csv")
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-q", "-o", name, path)
        expect(f"a name of {length} bytes", (status, err, read(name)), (0, b"", CSV_TWO))
        os.remove(name)
    loop = os.path.join(work, "loop.csv")
    os.symlink("loop.csv", loop)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-q", "-o", loop, path)
    expect("-o a loop of links", (status, err),
           (2, text(f"targyak: {loop}: Too many levels of symbolic links\n")))
    expect("-o a loop of links: still a link", os.readlink(loop), "loop.csv")
    os.remove(loop)
    expect("files left", sorted(os.listdir(work)), ["appended.csv", "in.txt"])
    as_nobody = nobody()
    if as_nobody is None:
        return None
    os.chmod(work, 0o755)
    os.chmod(path, 0o644)
    ro = os.path.join(work, "ro")
    os.mkdir(ro, 0o755)
    target = os.path.join(ro, "out.csv")
    with open(target, "wb") as f:
        f.write(b"old\n")
    os.chown(target, 65534, 65534)
    status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-q", "-o", target, path,
                         as_user=as_nobody)
    expect("a folder without write permission", (status, err, read(target)),
           (2, text(f"targyak: {ro}: Permission denied\n"), b"old\n"))
    # --fix names the folder too.
    with open(target, "wb") as f:
        f.write(b"alma\t3 250 1500\n")
    status, _, err = run("check", "-l", "spaced", "--fix", target, as_user=as_nobody)
    expect("--fix in a folder without write permission", (status, err, read(target)),
           (2, text(f"targyak: {ro}: Permission denied\n"), b"alma\t3 250 1500\n"))
    os.chmod(work, 0o700)
    return None


# In a sticky folder that everyone may write, with fs.protected_symlinks on,
# the kernel refuses to follow another user's link there: so does -o, and the
# file it leads to is never replaced.
def case_protected_symlinks():
    as_nobody = nobody()
    setting = "/proc/sys/fs/protected_symlinks"
    if as_nobody is None or not os.path.exists(setting):
        print("skipped: needs root (to own a link as nobody) and /proc/sys/fs")
        return SKIP
    with open(setting) as f:
        was = f.read().strip()
    try:
        if was != "1":
            try:
                with open(setting, "w") as f:
                    f.write("1")
            except OSError as e:
                print(f"skipped: fs.protected_symlinks is off and cannot be turned on: {e}")
                return SKIP
        os.chmod(work, 0o755)
        sticky = os.path.join(work, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        target = write("precious.csv", b"precious\n")
        link = os.path.join(sticky, "out.csv")
        os.symlink(target, link)
        os.lchown(link, 65534, 65534)
        path = write("in.txt", spaced_line(b"alma", 3, 250, 1500))
        status, _, err = run("convert", "-l", "spaced", "-t", "csv", "-o", link, path)
        expect("another user's link in a sticky folder", (status, err),
               (2, text(f"targyak: {link}: Permission denied\n")))
        expect("the file it leads to", read(target), b"precious\n")
        expect("files left in the sticky folder", os.listdir(sticky), ["out.csv"])
    finally:
        if was != "1":
            with open(setting, "w") as f:
                f.write(was)
        os.chmod(work, 0o700)
    return None


# The temporary file reaches the disk before it is renamed over OUTPUT, and
# the folder after: both fsync calls, seen by strace.
def case_fsync_of_the_temporary():
    if ON_WINE or shutil.which("strace") is None:
        print("skipped: needs strace (scripts/install-deps --tests)")
        return SKIP
    path = write("in.txt", spaced_line(b"alma", 3, 250, 1500))
    output = write("out.csv", b"old\n")
    log = os.path.join(work, "strace.log")
    # LeakSanitizer cannot run under ptrace; the leaks are the other runs'.
    options = [o for o in os.environ.get("ASAN_OPTIONS", "").split(":") if o]
    env = dict(os.environ, ASAN_OPTIONS=":".join(options + ["detect_leaks=0"]))
    p = subprocess.run(["strace", "-f", "-y", "-e", "trace=fsync", "-o", log, TARGYAK, "convert",
                        "-l", "spaced", "-t", "csv", "-o", output, path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, env=env)
    if p.returncode != 0 and b"ptrace" in p.stderr:
        print("skipped: strace cannot trace here:", p.stderr.decode(errors="replace"))
        return SKIP
    expect("under strace: status", p.returncode, 0)
    expect("under strace: OUTPUT", read(output), b"faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\n")
    calls = [l for l in read(log).decode(errors="replace").splitlines() if "fsync(" in l]
    temporary = [l for l in calls if ".out.csv.targyak-" in l and l.endswith("= 0")]
    folder = [l for l in calls if f"<{os.path.realpath(work)}>" in l and l.endswith("= 0")]
    expect("fsync of the temporary file", len(temporary), 1)
    expect("fsync of the folder", len(folder), 1)
    return None


# The smaller faults of convert and check's JSON.
def case_convert_small_faults():
    # --strict --skip-bad: a Ctrl-Z's warning after the last record skips
    # no record; --strict names warnings as what refused.
    status, out, err = convert(spaced_line(b"alma", 3, 250, 1500) + b"\x1a junk", "spaced", "csv",
                               "--strict", "--skip-bad")
    expect("--strict --skip-bad, every record written", (status, out), (1, CSV_TWO[:42]))
    expect("--strict --skip-bad: the last line", err.splitlines()[-1:],
           [b"targyak: every record was written; 1 warning after the records (--strict)"])
    status, out, err = convert(TWO_WARNED, "spaced", "csv", "--strict")
    expect("--strict with a warning", (status, out, err.splitlines()[-1:]),
           (1, b"", [b"targyak: 1 record with errors or warnings; nothing written"]))
    status, out, err = convert(TWO_WARNED + b"dio 1 2\n", "spaced", "csv", "--strict",
                               "--skip-bad")
    expect("--strict --skip-bad with a warning", (status, out, err.splitlines()[-1:]),
           (1, CSV_TWO[:42], [b"targyak: 2 records with errors or warnings skipped"]))
    # Numbers are written as numbers, whatever zeros the input put first,
    # in the first record and in those after it (read the quick way).
    plain = [(b"dio", 1, 2, 3)] * 4
    zeros = [(b"alma", b"007", b"0250", b"01500"), (b"korte", b"0", b"00", b"000"),
             (b"eper", b"-07", b"-0025", b"-00")]
    numbers = [(b"alma", 7, 250, 1500), (b"korte", 0, 0, 0), (b"eper", -7, -25, 0)]
    spaced = (b"".join(b" ".join(z) + b"\n" for z in zeros) + b"".join(spaced_line(*r) for r in plain) +
              b"".join(b" ".join(z) + b"\n" for z in zeros) + b"".join(spaced_line(*r) for r in plain))
    records = (numbers + plain) * 2
    fixed = b"".join(z[0].ljust(10) + z[1].rjust(2, b"0")[-2:] + z[2].rjust(4, b"0")[-4:] + z[3] +
                     b"\n" for z in zeros[:2])
    fixed = (fixed + b"".join(fixed_line(*r) for r in plain)) * 2
    fixed_numbers = (numbers[:2] + plain) * 2
    for layout, source, want in (("spaced", spaced, records), ("fixed", fixed, fixed_numbers)):
        status, out, _ = convert(source, layout, "csv")
        expect(f"leading zeros, {layout} -> csv", (status, out),
               (0, b"faj,darab,ertek,koltseg\r\n" +
                b"".join(b"%s,%d,%d,%d\r\n" % r for r in want)))
        status, out, _ = convert(source, layout, "json")
        expect(f"leading zeros, {layout} -> json", (status, out),
               (0, b"[\n" + b",\n".join(b'{"faj":"%s","darab":%d,"ertek":%d,"koltseg":%d}' % r
                                       for r in want) + b"\n]\n"))
        status, out, _ = convert(source, layout, "spaced")
        expect(f"leading zeros, {layout} -> spaced", (status, out),
               (0, b"".join(spaced_line(*r) for r in want)))
    # The DOS end mark belongs to the data files, not to CSV or JSON.
    marked = fixed_line(b"alma", 3, 250, 1500) + b"\x1a"
    for to in ("csv", "json"):
        status, out, _ = convert(marked, "fixed", to)
        expect(f"DOS mark -> {to}", (status, b"\x1a" in out), (0, False))
    # --skip-bad to JSON: still one whole array.
    status, out, _ = convert(b"alma 1 2 3\nkorte 1 2\n", "spaced", "json", "--skip-bad")
    expect("--skip-bad to JSON", (status, json.loads(out.decode())),
           (1, [{"faj": "alma", "darab": 1, "ertek": 2, "koltseg": 3}]))
    # check --format json: a file that cannot be opened has its object too.
    missing = os.path.join(work, "missing.txt")
    path = write("one.txt", spaced_line(b"alma", 3, 250, 1500))
    status, out, err = run("check", "-l", "spaced", "--format", "json", missing, path)
    expect("check --format json, a missing file: status", status, 2)
    expect("check --format json, a missing file", [json.loads(l) for l in out.splitlines()],
           [{"file": missing, "trouble": "No such file or directory"},
            {"file": path, "records": 1, "errors": 0, "warnings": 0}])
    expect("check --format json, a missing file: message", err,
           text(f"targyak: {missing}: No such file or directory\n"))


def run_with(env, *args):
    """run, with more in the program's environment."""
    p = subprocess.run([*RUN, TARGYAK, *args], input=b"", capture_output=True, timeout=120,
                       env={**os.environ, **env})
    return p.returncode, p.stdout, without_gcov(p.stderr)


def jobs_files():
    """Files whose seams, with small parts, fall in every awkward place."""
    r = random.Random(29)
    records = sample_records(40, seed=29)
    fixed = b"".join(fixed_line(*rec) for rec in records)
    spaced = b"".join(spaced_line(*rec) for rec in records)
    spaced_crlf = b"".join(spaced_line(*rec, eol=b"\r\n") for rec in records)
    run_on = b"".join(spaced_line(*rec) if i % 3 else b"alma 3\n" for i, rec in enumerate(records))
    short = b"".join(b"x\n" if i % 2 else fixed_line(*rec) for i, rec in enumerate(records * 4))
    utf8 = "".join(f"sz\u00e9p {i} 2 3\n" if i % 2 else f"alma {i} 2 3\n"
                   for i in range(80)).encode()
    noise = bytes(r.choice(b"ab \n\r\x1a\x00\t19\xe1\xc3\xa9") for _ in range(1500))
    long_kind = spaced[:200] + b"k" * 3000 + b" 1 2 3\n" + spaced[200:]
    return [
        ("fixed", fixed, "fixed"),
        ("fixed, CR LF", fixed.replace(b"\n", b"\r\n"), "fixed"),
        ("spaced, CR LF", spaced_crlf, "spaced"),
        ("spaced, run-on records", run_on, "spaced"),
        ("spaced, blank lines", spaced.replace(b"\n", b"\n\n", 7), "spaced"),
        ("Ctrl-Z in the middle", fixed[:300] + b"\x1a" + fixed[300:], "fixed"),
        ("Ctrl-Z in a kind, near a seam", spaced[:150] + b"\x1a" + spaced[150:], "spaced"),
        ("DOS end mark", spaced + b"\x1a", "spaced"),
        ("byte-order mark", b"\xef\xbb\xbf" + fixed, "fixed"),
        ("findings past the fold", short, "fixed"),
        ("UTF-8 read as windows-1250", utf8, "spaced"),
        ("a long record", long_kind, "spaced"),
        # An accented kind that reads as UTF-8 holds its record's findings
        # back; at a place where a NUL is folded, the number's finding
        # shows instead.
        ("findings held back at a folded place",
         b":\n\0\0\0\x0f\n\x01\x01:\n\0\0\0\x0f\xc3\xb6 s k\0x\0\x03 \x03@\0\0x'\xc3\xb6 s1 ",
         "fixed"),
        # Two errors on a line that reads as a space-separated record, in
        # a later part: the hint goes on the first of them.
        ("the hint on the first error, in a later part",
         fixed[:200] + b"kortealmafa 1 2 3\n" + fixed[200:], "fixed"),
        ("noise, fixed", noise, "fixed"),
        ("noise, spaced", noise, "spaced"),
    ]


def case_jobs_agree():
    """--jobs 4 with parts of a few bytes reads and writes exactly what
    --jobs 1 does: status, standard output, messages, the output file."""
    forms = [
        ("check",),
        ("check", "--format", "json", "--max-findings", "3"),
        ("check", "--strict", "--max-findings", "0"),
        ("convert", "-t", "csv"),
        ("convert", "-t", "json", "--skip-bad"),
        ("convert", "-t", "fixed", "--strict", "--skip-bad", "--max-findings", "2"),
    ]
    splits = (("1", "1000000"), ("4", "1"), ("4", "7"), ("3", "64"))
    if ON_WINE:
        # Under wine each run takes seconds: the seams' logic is the same
        # code on every platform, so the Windows build is tried on its own
        # part (a file opened and sought by each thread) with fewer runs.
        forms = [forms[3]]
        splits = splits[:1] + splits[2:3]
    out_path = os.path.join(work, "jobs-out")
    for name, data, layout in jobs_files():
        path = write("jobs.txt", data)
        for form in forms:
            args = [*form, "-l", layout, "-e", "windows-1250", path]
            if form[0] == "convert":
                args[1:1] = ["-o", out_path]
            results = []
            for jobs, part in splits:
                if os.path.exists(out_path):
                    os.remove(out_path)
                got = run_with({"TARGYAK_CHUNK_BYTES": part}, *args, "--jobs", jobs)
                output = read(out_path) if os.path.exists(out_path) else None
                results.append((jobs, part, got + (output,)))
            for jobs, part, got in results[1:]:
                expect(f"{name}: {' '.join(form)}, --jobs {jobs} in parts of {part}", got,
                       results[0][2])
    # Seams that do not hold, the parts meeting again after each, so that
    # most still count, and the results are one examination's: run-on
    # records across many seams, and the first accented letter (which
    # settles the UTF-8 guess) well after the first seam.
    records = sample_records(300, seed=30)
    run_on = b"".join(b"alma 3\n" if i % 10 == 5 else spaced_line(*rec)
                      for i, rec in enumerate(records))
    late_accent = b"alma 1 2 3\n" * 40 + run_on
    taken_path = os.path.join(work, "jobs-taken")
    for what, data in (("run-on records across seams", run_on),
                       ("the first accented letter after a seam", late_accent)):
        path = write("jobs.txt", data)
        for form in forms:
            args = [*form, "-l", "spaced", "-e", "windows-1250", path]
            if form[0] == "convert":
                args[1:1] = ["-o", out_path]
            results = []
            for jobs, part in (("1", "1000000"), ("4", "64")):
                for stale in (taken_path, out_path):
                    if os.path.exists(stale):
                        os.remove(stale)
                got = run_with({"TARGYAK_CHUNK_BYTES": part, "TARGYAK_PARTS_TAKEN": taken_path},
                               *args, "--jobs", jobs)
                results.append(got + (read(out_path) if os.path.exists(out_path) else None,))
            expect(f"{what}: {' '.join(form)}", results[1], results[0])
            taken, _, parts = read(taken_path).decode().split()
            expect(f"{what}: {' '.join(form)}, most parts count",
                   int(taken) > int(parts) * 3 // 4, True)
    # The pool's size is a positive number.
    path = write("jobs.txt", b"")
    for bad in ("0", "-2", "many", "0x10", "+5", "00"):
        for command in (("check",), ("convert", "-t", "csv")):
            status, out, err = run(*command, "-l", "fixed", "--jobs", bad, path)
            expect(f"--jobs {bad}: status", (status, out, b"--jobs" in err), (2, b"", True))


def main():
    name = sys.argv[1]
    case = globals().get("case_" + name)
    if case is None:
        print("no case", name)
        return 2
    try:
        result = case()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    return SKIP if result == SKIP else 0


if __name__ == "__main__":
    sys.exit(main())
