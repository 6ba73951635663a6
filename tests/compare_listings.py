#!/usr/bin/env python3
"""Compares two boxwalk binaries, input by input: standard output, standard error
and exit status must be equal, in every mode both know (plain, --all, --json),
for each file as a path, and for the same bytes through standard input, both
as a pipe and redirected from the file. The new binary must also list the
bytes through a pipe exactly as it lists the file, but for the name it shows
("-"), whatever the reference does.

Usage: tests/compare_listings.py REFERENCE NEW [--generated N] [PATH...]
Paths may be files or folders (searched recursively). --generated N adds N
inputs made from the given files by cutting, flipping and resizing their boxes
(the same seed every run). Prints each difference and fails if there is one.
"""
import json
import os
import random
import struct
import subprocess
import sys
import tempfile


def run(binary, args, stdin_bytes=None, stdin_path=None):
    if stdin_path is not None:
        with open(stdin_path, "rb") as handle:
            done = subprocess.run([binary] + args, stdin=handle, capture_output=True)
    else:
        done = subprocess.run([binary] + args, input=stdin_bytes or b"", capture_output=True)
    return done.stdout, done.stderr, done.returncode


def as_named(result, path):
    """A run on `path` as it reads when the same bytes come through standard input."""
    name = path.encode()
    quoted = json.dumps(path).encode()
    out, err, status = result
    out = out.replace(b"File: " + name + b"\n", b"File: -\n")
    out = out.replace(b'"path":' + quoted, b'"path":"-"')
    err = err.replace(b"File: " + name + b"\n", b"File: -\n")
    return out, err, status


def knows_json(binary):
    return run(binary, ["--json", os.devnull])[2] == 0


def box_offsets(data):
    """Offsets of everything that looks like a box header: 4 size bytes, 4 letters."""
    found = []
    for i in range(0, max(0, len(data) - 8)):
        kind = data[i + 4:i + 8]
        if all(0x61 <= b <= 0x7A or b == 0xA9 for b in kind):
            found.append(i)
    return found


def mutate(data, rng):
    data = bytearray(data)
    offsets = box_offsets(data) or [0]
    for _ in range(rng.randint(1, 3)):
        choice = rng.randrange(6)
        at = rng.choice(offsets)
        if choice == 0 and len(data) > 1:  # cut the file short
            del data[rng.randrange(1, len(data)):]
        elif choice == 1 and at + 4 <= len(data):  # size field 0: to the end of the file
            data[at:at + 4] = b"\0\0\0\0"
        elif choice == 2 and at + 4 <= len(data):  # a size larger or smaller than the box
            size = struct.unpack(">I", data[at:at + 4])[0]
            size = max(0, size + rng.choice([-9, -1, 1, 7, 1000, 1 << 20, 1 << 31]))
            data[at:at + 4] = struct.pack(">I", size & 0xFFFFFFFF)
        elif choice == 3 and at + 4 <= len(data):  # a 64-bit size
            data[at:at + 4] = struct.pack(">I", 1)
        elif choice == 4 and data:  # a flipped byte
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        elif choice == 5:  # bytes after the end that nothing declares
            data += bytes(rng.randrange(1, 300))
    return bytes(data)


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    reference, new = args[0], args[1]
    args = args[2:]
    generated = 0
    if args[:1] == ["--generated"]:
        generated = int(args[1])
        args = args[2:]
    files = []
    for path in args:
        if not os.path.exists(path):
            continue
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                files += [os.path.join(root, name) for name in sorted(names)]
        else:
            files.append(path)
    modes = [[], ["--all"]]
    if knows_json(reference) and knows_json(new):
        modes += [["--json"], ["--all", "--json"]]

    scratch = tempfile.mkdtemp(prefix="boxwalk_compare_")
    inputs = [(path, None) for path in files]
    rng = random.Random(19)
    originals = [open(path, "rb").read() for path in files]
    for i in range(generated):
        inputs.append((os.path.join(scratch, "gen%05d.mp4" % i), mutate(rng.choice(originals), rng)))

    differences = 0
    for path, made in inputs:
        if made is not None:
            with open(path, "wb") as handle:
                handle.write(made)
        data = made if made is not None else open(path, "rb").read()
        for mode in modes:
            want = run(reference, mode + [path])
            ways = {
                "path": run(new, mode + [path]),
                "pipe": run(new, mode + ["-"], stdin_bytes=data),
                "redirect": run(new, mode + ["-"], stdin_path=path),
            }
            # Through standard input the File line says "-".
            want_stdin = run(reference, mode + ["-"], stdin_bytes=data)
            for way, got in ways.items():
                expected = want if way == "path" else want_stdin
                if got != expected:
                    differences += 1
                    print("differs: %s %s (%s): status %d, want %d" %
                          (" ".join(mode) or "plain", path, way, got[2], expected[2]))
            if as_named(ways["path"], path) != ways["pipe"]:
                differences += 1
                print("differs: %s %s (pipe against the file, new binary): status %d, file %d" %
                      (" ".join(mode) or "plain", path, ways["pipe"][2], ways["path"][2]))
        if made is not None:
            os.remove(path)
    os.rmdir(scratch)
    print("compare: %d inputs, %d modes, %d differences" % (len(inputs), len(modes), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
