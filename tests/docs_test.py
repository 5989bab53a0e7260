#!/usr/bin/env python3
"""Runs the examples of the documents and checks their links.

    docs_test.py [--update] SOURCE_DIR BIN_DIRS DOCUMENT...

BIN_DIRS: the folders of the built programs, separated by colons; they come
first on PATH, as an installed targyak would be.

Each document runs in a fresh copy of the source tree (the files git tracks,
as they stand), its examples in order in the same copy, so that a later one
may use what an earlier one made:

- a ```console block is a transcript: each line that starts with "$ " is a
  command (lines that start with "> " continue it), the lines up to the next
  command are what it prints, standard output and standard error together,
  and a last line "[N]" is its exit status when that is not 0. The output
  must be exactly that. --update writes what the commands printed into the
  documents instead.
- a ```sh block after a line <!-- runs --> runs with bash -euo pipefail and
  must succeed; it shows no output.

Every link to a file of the tree ([text](path) or [text](path#section))
must name a file that exists, and a section that one of its headings makes.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
STATUS = re.compile(r"^\[(\d+)\]$")


class Block:
    def __init__(self, kind, first, lines):
        self.kind = kind  # "console" or "sh"
        self.first = first  # index of the block's first line in the document
        self.lines = lines


def blocks_of(text_lines):
    """The document's runnable blocks, in order."""
    found = []
    marked = False
    i = 0
    while i < len(text_lines):
        line = text_lines[i]
        m = FENCE.match(line)
        if m and m.group(1) in ("console", "sh"):
            j = i + 1
            while j < len(text_lines) and text_lines[j].rstrip() != "```":
                j += 1
            body = text_lines[i + 1 : j]
            if m.group(1) == "console":
                found.append(Block("console", i + 1, body))
            elif marked:
                found.append(Block("sh", i + 1, body))
            marked = False
            i = j + 1
            continue
        if m:  # another fenced block: skip it whole
            j = i + 1
            while j < len(text_lines) and text_lines[j].rstrip() != "```":
                j += 1
            i = j + 1
            marked = False
            continue
        marked = line.strip() == "<!-- runs -->"
        i += 1
    return found


def commands_of(block):
    """(command, expected output lines, expected status) of a transcript."""
    steps = []
    for line in block.lines:
        if line.startswith("$ "):
            steps.append([line[2:], [], 0])
        elif line.startswith("> ") and steps and not steps[-1][1]:
            steps[-1][0] += "\n" + line[2:]
        elif steps:
            steps[-1][1].append(line)
        elif line.strip():
            raise ValueError("a transcript starts with a line that is not a command: " + line)
    for step in steps:
        if step[1] and STATUS.match(step[1][-1]):
            step[2] = int(STATUS.match(step[1][-1]).group(1))
            step[1].pop()
    return steps


def run(command, cwd, env):
    done = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)
    text = done.stdout.decode("utf-8", "backslashreplace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines, done.returncode


def slug(heading):
    """The anchor a Markdown heading makes, as GitHub makes it."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def check_links(source_dir, document, text_lines):
    problems = []
    folder = os.path.dirname(os.path.join(source_dir, document))
    inside = False
    for number, line in enumerate(text_lines, 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if inside:
            continue
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target) or target.startswith("<"):
                continue
            path, _, section = target.partition("#")
            file = os.path.normpath(os.path.join(folder, path)) if path else os.path.join(
                source_dir, document)
            if not os.path.exists(file):
                problems.append(f"{document}:{number}: the link to {target}: no such file")
                continue
            if section and file.endswith(".md"):
                with open(file, encoding="utf-8") as f:
                    anchors = {slug(h.lstrip("#")) for h in f if h.startswith("#")}
                if section not in anchors:
                    problems.append(f"{document}:{number}: the link to {target}: no such section")
    return problems


def main(argv):
    update = "--update" in argv
    argv = [a for a in argv if a != "--update"]
    source_dir, documents = os.path.realpath(argv[0]), argv[2:]
    bin_dirs = os.pathsep.join(os.path.realpath(d) for d in argv[1].split(":") if d)
    env = dict(os.environ, PATH=bin_dirs + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    env.pop("TARGYAK", None)
    files = subprocess.run(["git", "-C", source_dir, "ls-files", "-z"], check=True,
                           stdout=subprocess.PIPE).stdout.decode().split("\0")
    failures = []
    commands = 0
    with tempfile.TemporaryDirectory() as work:
        for document in documents:
            with open(os.path.join(source_dir, document), encoding="utf-8") as f:
                text_lines = f.read().split("\n")
            failures += check_links(source_dir, document, text_lines)
            copy = os.path.join(work, document.replace("/", "_"))
            for name in filter(None, files):
                target = os.path.join(copy, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                source = os.path.join(source_dir, name)
                if os.path.lexists(source):
                    shutil.copy2(source, target, follow_symlinks=False)
            changed = False
            new_lines = list(text_lines)
            shift = 0
            for block in blocks_of(text_lines):
                if block.kind == "sh":
                    commands += 1
                    output, status = run("set -eu\n" + "\n".join(block.lines), copy, env)
                    if status != 0:
                        failures.append(f"{document}:{block.first}: the block failed with status "
                                        f"{status}:\n    " + "\n    ".join(output[-20:]))
                    continue
                transcript = []
                for command, expected, want in commands_of(block):
                    commands += 1
                    output, status = run(command, copy, env)
                    transcript.append("$ " + command.replace("\n", "\n> "))
                    transcript += output
                    if status != 0:
                        transcript.append(f"[{status}]")
                    if (output, status) != (expected, want) and not update:
                        shown = "\n    ".join(output + ([f"[{status}]"] if status else []))
                        failures.append(f"{document}:{block.first}: $ {command}\n  printed:\n    "
                                        + shown + "\n  where the document shows:\n    "
                                        + "\n    ".join(expected + ([f"[{want}]"] if want else [])))
                at = block.first + shift
                if transcript != block.lines:
                    new_lines[at : at + len(block.lines)] = transcript
                    shift += len(transcript) - len(block.lines)
                    changed = True
            if update and changed:
                with open(os.path.join(source_dir, document), "w", encoding="utf-8") as f:
                    f.write("\n".join(new_lines))
                print(f"updated {document}")
    for failure in failures:
        print("FAIL: " + failure)
    print(f"docs: {commands} commands run in {len(documents)} documents, "
          f"{len(failures)} failed")
    if commands == 0:
        print("no example runs")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
