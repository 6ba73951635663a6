#!/usr/bin/env python3
"""The README's examples against the program: each one is what it prints.

An example is a marker line, then an indented block whose first line is the
command as a person types it, the rest what it prints:

    <!-- example in examples -->
        $ boxwalk --summary phone.mov
        file phone.mov
        ...

The command runs with bash in that folder (from the repository's root), with
`boxwalk` the program named on the command line, and its standard output must
equal the block's lines. A block that starts with `$ boxwalk` and has no
marker fails the check too, so that no example goes unchecked.

  tests/readme_examples.py PROGRAM [README]            compare; status 1 on a difference
  tests/readme_examples.py --rewrite PROGRAM [README]  write the program's output into the blocks
  tests/readme_examples.py --self-test PROGRAM [README] an altered line of each example is caught
"""
import difflib
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
MARKER = re.compile(r"^<!-- example in (\S+) -->$")
INDENT = "    "


class Example:
    def __init__(self, folder, command, expected, start, end, marked):
        self.folder = folder      # where the command runs, from the root
        self.command = command    # the shell command, without "$ "
        self.expected = expected  # the lines it prints
        self.start = start        # the block's first line (the command), 0-based
        self.end = end            # past its last line
        self.marked = marked


def examples(lines):
    """Every indented block that begins with `$ boxwalk`, with its marker's folder."""
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(INDENT + "$ boxwalk") and (i == 0 or not lines[i - 1].startswith(INDENT)):
            # The marker is the line before the block, or before the blank line above it.
            marker = None
            for back in (i - 1, i - 2):
                if back >= 0 and MARKER.match(lines[back]):
                    marker = MARKER.match(lines[back]).group(1)
                    break
                if back >= 0 and lines[back].strip() != "":
                    break
            end = i + 1
            while end < len(lines) and (lines[end].startswith(INDENT) or
                                        (lines[end].strip() == "" and end + 1 < len(lines) and
                                         lines[end + 1].startswith(INDENT))):
                end += 1
            body = [l[len(INDENT):] if l.startswith(INDENT) else "" for l in lines[i + 1:end]]
            found.append(Example(marker, line[len(INDENT) + 2:], body, i, end, marker is not None))
            i = end
        else:
            i += 1
    return found


def run(program, example):
    with tempfile.TemporaryDirectory() as bin_dir:
        os.symlink(os.path.abspath(program), os.path.join(bin_dir, "boxwalk"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
        done = subprocess.run(["bash", "-o", "pipefail", "-c", example.command], cwd=ROOT / example.folder,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"`{example.command}` in {example.folder} ended with status {done.returncode}: "
                           f"{done.stderr.decode('utf-8', 'replace')}")
    out = done.stdout.decode("utf-8").split("\n")
    while out and out[-1] == "":
        out.pop()
    return out


def check(program, text, name):
    """The differences between the README's examples and the program, in words."""
    lines = text.split("\n")
    found = examples(lines)
    problems = []
    if not found:
        problems.append(f"{name}: no example (a block that begins with `$ boxwalk`)")
    for example in found:
        where = f"{name}:{example.start + 1}"
        if not example.marked:
            problems.append(f"{where}: `{example.command}` has no <!-- example in FOLDER --> line above it")
            continue
        actual = run(program, example)
        if actual != example.expected:
            diff = difflib.unified_diff(example.expected, actual, f"{where} (README)", "the program", lineterm="")
            problems.append("\n".join(diff))
    return problems


def rewrite(program, text):
    lines = text.split("\n")
    for example in reversed(examples(lines)):
        if not example.marked:
            continue
        output = [(INDENT + l) if l != "" else "" for l in run(program, example)]
        lines[example.start + 1:example.end] = output
    return "\n".join(lines)


def self_test(program, text, name):
    """Each example, one of its lines altered (a digit changed, else a word
    added), must be caught; so must a block without its marker."""
    lines = text.split("\n")
    caught = 0
    for example in examples(lines):
        if not example.marked or not example.expected:
            continue
        altered = list(lines)
        at = example.start + 1 + len(example.expected) // 2
        line = altered[at]
        digit = re.search(r"\d", line)
        altered[at] = (line[:digit.start()] + str((int(digit.group()) + 1) % 10) + line[digit.end():]
                       if digit else line + " x")
        if not check(program, "\n".join(altered), name):
            sys.exit(f"self-test: `{line}` altered at {name}:{at + 1} was not caught")
        caught += 1
    unmarked = [l for l in lines if not MARKER.match(l)]
    if examples(lines) and not any("no <!-- example in" in p for p in check(program, "\n".join(unmarked), name)):
        sys.exit("self-test: an example without its marker was not caught")
    if caught == 0:
        sys.exit("self-test: no example to alter")
    print(f"self-test: each of {caught} altered examples and an unmarked one caught")


def main(argv):
    mode = "check"
    if argv and argv[0] in ("--rewrite", "--self-test"):
        mode = argv.pop(0)
    if not argv:
        sys.exit(__doc__)
    program = argv[0]
    readme = pathlib.Path(argv[1]) if len(argv) > 1 else ROOT / "README.md"
    text = readme.read_text(encoding="utf-8")
    if mode == "--rewrite":
        new = rewrite(program, text)
        if new != text:
            readme.write_text(new, encoding="utf-8")
            print(f"rewrote the examples of {readme}")
        return 0
    if mode == "--self-test":
        self_test(program, text, readme.name)
        return 0
    problems = check(program, text, readme.name)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{readme.name}: {len(problems)} example(s) differ from the program; "
              f"`python3 tests/readme_examples.py --rewrite PROGRAM` writes them from it")
        return 1
    print(f"{readme.name}: every example is what the program prints")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
