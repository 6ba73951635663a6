#!/usr/bin/env python3
"""Runs boxwalk on hostile inputs of growing size and shows that its cost grows
no faster than the input: time, output and memory.

    python3 bench/hostile.py BOXWALK_BINARY [--sizes N,N,N] [--runs N] [--shapes A,B]

The shapes come from bench/shapes_faults.py, and from bench/shapes_items.py and
bench/shapes_packets.py when those files are there: each holds SHAPES, a dict
of a name to a function of a size in bytes that returns a file's bytes. Each
shape is written at each size (default 128 KiB, 1 MiB and 8 MiB; at least 8
times apart) and boxwalk is run on the file, by its path, in every mode:
plain, --all, --json, --all --json and --check.

One row per shape, mode and size: the median wall time of RUNS runs, and for
the largest size the ratio of its time per input byte to the smallest size's;
the output bytes per input byte, against the bound the fuzz target
fuzz/boxwalk_fuzz.cpp enforces for that mode (read from its source); the peak
resident memory of the run (/usr/bin/time's %M, each run on its own); whether the 1 MiB size
was listed in under a second. The exit status is 1 when a target is missed.

Targets:
  time      the time per input byte at the largest size is at most 2 times the
            time per input byte at the smallest (a cost that grows no faster
            than the input; a cost that stays the same passes easily)
  output    at most the fuzz target's bytes per 8 input bytes for the mode, plus
            its allowance per file and a banner allowance (the File and Size
            lines, which the fuzz target does not count); --check at most its
            fixed bound per file plus the path
  memory    at most MEMORY_BASE (64 MiB) plus 2 times the input size, or the
            multiple a shape file states as MEMORY_PER_INPUT_BYTE (the item
            shapes: the decoded item boxes of a meta, documented in docs/heif.md)
  1 MiB     listed in under a second, in every mode

Environment: HOSTILE_SIZES=N,N,N and HOSTILE_RUNS=N stand for the flags.
"""
import importlib.util
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
SHAPE_FILES = ["shapes_faults.py", "shapes_items.py", "shapes_packets.py"]
MODES = [[], ["--all"], ["--json"], ["--all", "--json"], ["--check"]]
DEFAULT_SIZES = [128 << 10, 1 << 20, 8 << 20]
TIME_RATIO = 2.0
MEMORY_BASE = 64 << 20
MEMORY_PER_INPUT_BYTE = 2
BANNER_ALLOWANCE = 1024  # "[boxwalk] File: PATH" and the Size line, or the file record
ONE_MIB = 1 << 20

# The fuzz target's bounds, used when its source cannot be read.
FALLBACK_BOUNDS = {
    "MAX_OUTPUT_PER_8_BYTES": 332,
    "MAX_OUTPUT_PER_8_BYTES_ALL": 4172,
    "MAX_JSON_PER_8_BYTES": 1536,
    "MAX_JSON_PER_8_BYTES_ALL": 10240,
    "FILE_ALLOWANCE": 256,
    "MAX_CHECK_OUTPUT": 1024,
}


def fuzz_bounds():
    """The constexpr bounds of fuzz/boxwalk_fuzz.cpp, their sums worked out."""
    path = ROOT / "fuzz" / "boxwalk_fuzz.cpp"
    try:
        source = path.read_text(encoding="utf-8")
    except OSError:
        return dict(FALLBACK_BOUNDS), "fallback values (%s not found)" % path
    values = {}
    for name, expression in re.findall(r"constexpr std::size_t (\w+) = ([^;]+);", source):
        terms = [t.strip() for t in expression.split("+")]
        try:
            values[name] = sum(int(t) if t.isdigit() else values[t] for t in terms)
        except (KeyError, ValueError):
            continue
    if not all(name in values for name in FALLBACK_BOUNDS):
        return dict(FALLBACK_BOUNDS), "fallback values (%s changed its names)" % path
    return values, str(path.relative_to(ROOT))


def output_bound(mode, n_bytes, path, bounds):
    """The most output the run may write for an input of n_bytes at `path`."""
    if mode == ["--check"]:
        return bounds["MAX_CHECK_OUTPUT"] + 6 * len(path)
    per_8 = {
        (): bounds["MAX_OUTPUT_PER_8_BYTES"],
        ("--all",): bounds["MAX_OUTPUT_PER_8_BYTES_ALL"],
        ("--json",): bounds["MAX_JSON_PER_8_BYTES"],
        ("--all", "--json"): bounds["MAX_JSON_PER_8_BYTES_ALL"],
    }[tuple(mode)]
    allowance = bounds["FILE_ALLOWANCE"] if "--all" in mode else 0
    return n_bytes * per_8 // 8 + allowance + BANNER_ALLOWANCE + 6 * len(path)


def load_shapes(names):
    shapes = {}
    for file_name in SHAPE_FILES:
        path = HERE / file_name
        if not path.exists():
            continue
        found = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        # A module may state its own memory per input byte (what its reader is
        # documented to hold); else the harness's.
        per_byte = getattr(module, "MEMORY_PER_INPUT_BYTE", MEMORY_PER_INPUT_BYTE)
        for name, make in module.SHAPES.items():
            key = name if name not in shapes else "%s.%s" % (path.stem, name)
            shapes[key] = (make, per_byte)
    if names:
        unknown = [n for n in names if n not in shapes]
        if unknown:
            raise SystemExit("hostile.py: no shape named %s (shapes: %s)" %
                             (", ".join(unknown), " ".join(shapes)))
        shapes = {n: shapes[n] for n in names}
    return shapes


TIME_PROGRAM = "/usr/bin/time"


def run_child(command):
    """Runs `command`, counting its output: wall seconds, output bytes, exit
    status and the child's own resource usage (wait4: its ru_maxrss is in KiB
    on Linux)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    written = 0
    while True:
        chunk = child.stdout.read(1 << 16)
        if not chunk:
            break
        written += len(chunk)
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, written, child.returncode, usage


def run_once(binary, mode, path):
    """One run: wall seconds, output bytes, peak resident bytes, exit status.
    The wall time is of boxwalk alone. The peak memory comes from a second run
    under /usr/bin/time, a small program that execs boxwalk from a fresh
    process: wait4 on a child of this Python process would count the pages it
    shared with Python before its exec. Without /usr/bin/time, wait4 it is (an
    overcount)."""
    wall, written, status, usage = run_child([binary] + mode + [path])
    peak = usage.ru_maxrss * 1024
    if os.access(TIME_PROGRAM, os.X_OK):
        with tempfile.NamedTemporaryFile(prefix="boxwalk_hostile_rss_") as report:
            run_child([TIME_PROGRAM, "-f", "%M", "-o", report.name, binary] + mode + [path])
            text = open(report.name, encoding="utf-8").read().split()
            if text and text[-1].isdigit():
                peak = int(text[-1]) * 1024
    return wall, written, peak, status


def parse_args(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        raise SystemExit(2)
    options = {
        "binary": argv[1],
        "sizes": os.environ.get("HOSTILE_SIZES", ""),
        "runs": os.environ.get("HOSTILE_RUNS", "5"),
        "shapes": "",
    }
    rest = argv[2:]
    while rest:
        flag = rest.pop(0)
        if flag not in ("--sizes", "--runs", "--shapes") or not rest:
            print(__doc__, file=sys.stderr)
            raise SystemExit(2)
        options[flag[2:]] = rest.pop(0)
    sizes = [int(s) for s in options["sizes"].split(",") if s] or DEFAULT_SIZES
    sizes.sort()
    if len(sizes) < 3 or any(b < 8 * a for a, b in zip(sizes, sizes[1:])):
        raise SystemExit("hostile.py: give at least 3 sizes, each at least 8 times the one before")
    runs = max(1, int(options["runs"]))
    shapes = [s for s in options["shapes"].split(",") if s]
    return options["binary"], sizes, runs, shapes


def size_text(n):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return "%d %s" % (n >> shift, unit)
    return "%d B" % n


def main(argv):
    binary, sizes, runs, shape_names = parse_args(argv)
    bounds, bounds_from = fuzz_bounds()
    shapes = load_shapes(shape_names)
    print("hostile: %s, %d runs per row, sizes %s" %
          (binary, runs, ", ".join(size_text(s) for s in sizes)))
    print("targets: time per byte at %s <= %.0f x at %s; output <= the fuzz target's bound "
          "(%s); peak RSS <= %d MiB + %d x input (or the shape file's multiple); %s in < 1 s" %
          (size_text(sizes[-1]), TIME_RATIO, size_text(sizes[0]), bounds_from,
           MEMORY_BASE >> 20, MEMORY_PER_INPUT_BYTE, size_text(ONE_MIB)))
    print("%-16s %-12s %9s %11s %7s %10s %10s %9s %5s  %s" %
          ("shape", "mode", "size", "wall ms", "ratio", "out/in", "bound", "RSS MiB", "1MiB",
           "missed"))
    missed_total = 0
    with tempfile.TemporaryDirectory(prefix="boxwalk_hostile_") as scratch:
        for shape, (make, memory_per_byte) in shapes.items():
            paths = {}
            for n in sizes:
                data = make(n)
                path = os.path.join(scratch, "%s_%d.mp4" % (shape, n))
                with open(path, "wb") as out:
                    out.write(data)
                paths[n] = (path, len(data))
                del data
            for mode in MODES:
                per_byte = {}
                for n in sizes:
                    path, length = paths[n]
                    samples = [run_once(binary, mode, path) for _ in range(runs)]
                    wall = statistics.median(s[0] for s in samples)
                    written = max(s[1] for s in samples)
                    rss = max(s[2] for s in samples)
                    statuses = {s[3] for s in samples}
                    per_byte[n] = wall / max(length, 1)
                    missed = []
                    if statuses - {0, 3}:
                        missed.append("exit status %s" % sorted(statuses))
                    bound = output_bound(mode, length, path, bounds)
                    if written > bound:
                        missed.append("output")
                    if rss > MEMORY_BASE + memory_per_byte * length:
                        missed.append("memory")
                    ratio_text = ""
                    if n == sizes[-1]:
                        ratio = per_byte[n] / per_byte[sizes[0]]
                        ratio_text = "%.2f" % ratio
                        if ratio > TIME_RATIO:
                            missed.append("time ratio")
                    fast_text = ""
                    if n == ONE_MIB:
                        fast_text = "yes" if wall < 1.0 else "no"
                        if wall >= 1.0:
                            missed.append("1 MiB over a second")
                    missed_total += len(missed)
                    print("%-16s %-12s %9s %11.2f %7s %10.4f %10.1f %9.1f %5s  %s" %
                          (shape, " ".join(mode) or "plain", size_text(length), wall * 1000,
                           ratio_text, written / max(length, 1), bound / max(length, 1),
                           rss / (1 << 20), fast_text, ", ".join(missed)))
                    sys.stdout.flush()
            for path, _ in paths.values():
                os.remove(path)
    print("hostile: %d target%s missed" % (missed_total, "" if missed_total == 1 else "s"))
    return 1 if missed_total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
