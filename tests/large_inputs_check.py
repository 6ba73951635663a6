#!/usr/bin/env python3
"""Large and long inputs as a user meets them, through the built program:

- a 5 GiB meta in a udta (its payload a title, a broken box, then zeros), and
  5 GiB of padding in a moov, list plain and with --all, status 0, under a
  100,000 KiB address-space limit, in at most twice the peak memory of a
  1 MB file with a title;
- boxes of size 0 ("to the end of the file") inside boxes that declare their
  ends, before 3 MB, list the same from a pipe as from the file.

The 5 GiB files are sparse: on a file system without holes they are left out.

Usage: tests/large_inputs_check.py BOXWALK
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from shapes_common import write_sparse  # noqa: E402

LIMIT_KIB = 100000
GIB5 = 5 << 30


def box(kind, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def header(kind, size):
    return struct.pack(">I", size) + kind


def wide(kind, size):
    return struct.pack(">I", 1) + kind + struct.pack(">Q", size)


FTYP = box(b"ftyp", b"isom\0\0\0\0")
HDLR = box(b"hdlr", bytes(8) + b"mdir" + bytes(13))
ILST = box(b"ilst", box(b"\xa9nam", box(b"data", struct.pack(">II", 1, 0) + b"Title")))


TIME = "/usr/bin/time"


def run_limited(args, work):
    """Runs under the address-space limit; returns the output, the status and the
    peak resident KiB (None without /usr/bin/time: a child of this process would
    count Python's own memory, which it shares until it starts the program)."""
    peak_file = os.path.join(work, "peak")
    timed = [TIME, "-f", "%M", "-o", peak_file] if os.access(TIME, os.X_OK) else []
    limited = ["/bin/sh", "-c", 'ulimit -v %d && exec "$@"' % LIMIT_KIB, "sh"] + timed + args
    done = subprocess.run(limited, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    peak = None
    if timed:
        with open(peak_file) as handle:
            peak = int(handle.read().split()[-1])
    return done.stdout.decode("utf-8", "replace"), done.returncode, peak


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="boxwalk_large_") as work:
        def path(name):
            return os.path.join(work, name)

        # The yardstick: a 1 MB file with a title.
        media = 1 << 20
        moov = box(b"moov", box(b"udta", box(b"meta", bytes(4) + HDLR + ILST)))
        write_sparse(path("example.mp4"), [FTYP, moov, wide(b"mdat", 16 + media), media])

        meta_payload = bytes(4) + HDLR + ILST + header(b"abcd", 3)
        write_sparse(path("meta.mp4"), [FTYP, wide(b"moov", 48 + GIB5), wide(b"udta", 32 + GIB5),
                                        wide(b"meta", 16 + GIB5), meta_payload,
                                        GIB5 - len(meta_payload)])
        write_sparse(path("padding.mp4"), [FTYP, wide(b"moov", 32 + GIB5), wide(b"free", 16 + GIB5),
                                           GIB5])
        sparse = os.stat(path("meta.mp4")).st_blocks * 512 < (64 << 20)
        if not sparse:
            print("large_inputs_check: no sparse files here; the 5 GiB files are left out")

        wants = {
            "meta.mp4": ["@nam (size=29", "[malformed @ 138, size=3]"],
            "padding.mp4": ["free (size=5368709136"],
        }
        for mode in ([], ["--all"]):
            base_out, base_status, base_kib = run_limited([program] + mode + [path("example.mp4")], work)
            if base_status != 0 or "Title" not in base_out:
                failures += 1
                print("example.mp4 %s: status %d\n%s" % (" ".join(mode), base_status, base_out))
            for name, lines in wants.items():
                if not sparse:
                    continue
                out, status, kib = run_limited([program] + mode + [path(name)], work)
                what = "%s %s" % (" ".join(mode) or "plain", name)
                print("%s: status %d, peak %s KiB (the 1 MB file: %s KiB)" % (what, status, kib, base_kib))
                if status != 0 or not all(any(l.strip().startswith(w.strip()) for l in out.splitlines())
                                           for w in lines):
                    failures += 1
                    print("  wrong listing:\n" + out)
                if kib is not None and kib > 2 * base_kib:
                    failures += 1
                    print("  more than twice the memory of the 1 MB file")

        # Size 0 inside boxes that declare their ends, then 3 MB to the end.
        body = 3 << 20
        nested = [FTYP, header(b"moov", 40 + body), header(b"udta", 32 + body),
                  header(b"udta", 24 + body), header(b"udta", 0), header(b"abcd", 8 + body), body]
        in_trak = [FTYP, header(b"moov", 0), header(b"trak", 16 + body), header(b"free", 0), body]
        for name, parts in (("nested.mp4", nested), ("in_trak.mp4", in_trak)):
            write_sparse(path(name), parts)
            for mode in ([], ["--all"]):
                from_file = subprocess.run([program] + mode + [path(name)], capture_output=True)
                with open(path(name), "rb") as handle:
                    piped = subprocess.run([program] + mode + ["-"], input=handle.read(),
                                           capture_output=True)
                named = from_file.stdout.replace(("File: " + path(name)).encode(), b"File: -")
                if (named, from_file.stderr, from_file.returncode) != \
                        (piped.stdout, piped.stderr, piped.returncode):
                    failures += 1
                    print("%s %s: a pipe lists otherwise than the file:\n%s%s" %
                          (" ".join(mode) or "plain", name, piped.stdout.decode(), piped.stderr.decode()))
    print("large_inputs_check: %d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
