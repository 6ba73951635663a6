#!/usr/bin/env python3
"""The hostile Exif and XMP shapes of bench/shapes_packets.py, small, through the
built program:

- at 64 KiB, in every mode (plain, --all, --json, --all --json, --check), from
  the file and from a pipe: status 0 (3 for --check when a shape's moov has
  no mvhd), the same listing both ways (but for the
  name), the values still decoded (each shape's first and last lines under
  --all), and the output within a fixed number of bytes per input byte;
- at 1 MiB with --all, from the file and from a pipe, under a 30,000 KiB
  address-space limit: the lines are printed as read, not gathered first.

Usage: tests/packets_shapes_check.py BOXWALK SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

LIMIT_KIB = 30000
MODES = [[], ["--all"], ["--json"], ["--all", "--json"], ["--check"]]
# Output bytes per input byte at most: a line of an ASCII tag shows 128 bytes
# of a text its 12-byte entry points at; JSON repeats the path of each record.
BOUND = {"text": 16, "json": 32}


def expected_lines(shape, data):
    """Lines the --all listing must hold for `shape`, found from its bytes."""
    if shape == "xmp_attributes":
        last = max(int(n) for n in re.findall(rb" dc:a(\d+)='v'", data))
        return ["] property=dc:a0 text=\"v\"\n", "] property=dc:a%d text=\"v\"\n" % last]
    if shape == "xmp_namespaces":
        last = max(int(n) for n in re.findall(rb" xmlns:n(\d+)=", data))
        return ["] prefix=n%d namespace=\"u:%d\"\n" % (last, last), "] property=dc:x text=\"v\"\n"]
    if shape == "xmp_empty_elements":
        return ["] property=dc:x text=\"\"\n"]
    if shape == "exif_ascii":
        return ["name=\"ImageDescription\"", "text=\"" + "A" * 128 + "\" cut=true\n"]
    if shape == "exif_ifd_pointers":
        return ["name=\"ExifIFD\"", "problem=\"IFD already read: a loop, not followed\"\n"]
    if shape == "exif_entries":
        return ["ifd=IFD1 offset=", "ifd=InteropIFD offset=", "degrees=-48.858333333\n"]
    raise KeyError(shape)


def count_of(shape, data, listing):
    """How many lines of the --all listing are the shape's repeated line, and how many
    the bytes say there must be."""
    if shape == "xmp_attributes":
        return listing.count("] property=dc:a"), len(re.findall(rb" dc:a\d+='v'", data))
    if shape == "xmp_empty_elements":
        return listing.count("] property=dc:x text=\"\"\n"), data.count(b"<dc:x/>")
    if shape == "xmp_namespaces":
        return listing.count("] property=dc:x text=\"v\"\n"), data.count(b"<dc:x>v</dc:x>")
    return None


def run(args, stdin_bytes=None, limited=False):
    if limited:
        args = ["/bin/sh", "-c", 'ulimit -v %d && exec "$@"' % LIMIT_KIB, "sh"] + args
    done = subprocess.run(args, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, source = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source, "bench"))
    import shapes_packets  # noqa: E402 (found through the source folder)

    failures = []
    with tempfile.TemporaryDirectory(prefix="boxwalk_packets_") as work:
        for shape, make in shapes_packets.SHAPES.items():
            for size, modes, limited in ((64 << 10, MODES, False), (1 << 20, [["--all"]], True)):
                data = make(size)
                path = os.path.join(work, "%s_%d.mp4" % (shape, size))
                with open(path, "wb") as handle:
                    handle.write(data)
                for mode in modes:
                    name = "%s %d %s" % (shape, size, " ".join(mode) or "plain")
                    status, listing, errors = run([program] + mode + [path], limited=limited)
                    piped = run([program] + mode + ["-"], stdin_bytes=data, limited=limited)
                    # Some shapes hold a moov of metadata alone, with no mvhd: --check
                    # finds that rule broken (status 3), and nothing else.
                    no_mvhd = listing == path + ": damaged: structure.required: moov has no mvhd @ 28\n"
                    expected = 3 if mode == ["--check"] and no_mvhd else 0
                    if status != expected or errors:
                        failures.append("%s: status %d, %s" % (name, status, errors.strip()))
                        continue
                    if piped != (expected, listing.replace(path, "-"), ""):
                        failures.append("%s: the pipe's listing differs from the file's" % name)
                    kind = "json" if "--json" in mode else "text"
                    if len(listing) > BOUND[kind] * len(data):
                        failures.append("%s: %d bytes of output for %d" % (name, len(listing), len(data)))
                    if mode != ["--all"]:
                        continue
                    for line in expected_lines(shape, data):
                        if line not in listing:
                            failures.append("%s: no %r" % (name, line))
                    counted = count_of(shape, data, listing)
                    if counted and counted[0] != counted[1]:
                        failures.append("%s: %d lines, %d expected" % (name, counted[0], counted[1]))
    for failure in failures:
        print("FAIL " + failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
