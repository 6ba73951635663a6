#!/usr/bin/env python3
"""The item lines of HEIF files shaped to cost the most (bench/shapes_items.py),
at small sizes, through the built program:

- contents that several items share are listed once, below the first of them,
  and the others name it (contents_as_item);
- a line lists at most 256 references and 256 properties and says how many it
  left out; an item ID given again repeats none of them;
- a fact stated twice on a line takes a numbered name, and no JSON record
  holds a key twice;
- items, properties and references are found by ID, whatever their number;
- an extent past the end of the file or of its idat, or past 2^64, and an
  iinf that counts more entries than it holds, state a problem, and --check
  counts them as damage;
- every mode's output stays within a bound per input byte.

Usage: tests/items_shapes_check.py BOXWALK
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
import shapes_items  # noqa: E402

LISTED = 256
# Output bytes per input byte any mode may write for these shapes.
BOUND_PER_BYTE = 64

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def run(boxwalk, options, path):
    result = subprocess.run([boxwalk] + options + [path], capture_output=True, check=False)
    return result.returncode, result.stdout.decode("utf-8")


def unique_keys(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise ValueError("a key appears twice: %r" % names)
    return dict(pairs)


def item_lines(listing):
    """The fields of each item line (one level below the meta), by their order."""
    lines = []
    for line in listing.split("\n"):
        if re.match(r"^  \[\d+\] item=", line):
            lines.append(line.split("] ", 1)[1])
    return lines


def field(line, name):
    found = re.search(r"(?:^| )" + re.escape(name) + r"=(\"[^\"]*\"|.*?)(?= [a-z_0-9]+=|$)", line)
    return found.group(1).strip('"') if found else None


def json_records(boxwalk, path, name):
    status, out = run(boxwalk, ["--all", "--json"], path)
    records = []
    for number, line in enumerate(out.split("\n")[:-1], 1):
        try:
            records.append(json.loads(line, object_pairs_hook=unique_keys))
        except ValueError as error:
            failures.append("%s: --all --json line %d: %s" % (name, number, error))
    return records


def check_bound(boxwalk, path, name, size):
    for options in ([], ["--all"], ["--json"], ["--all", "--json"], ["--check"], ["--check", "--json"]):
        result = subprocess.run([boxwalk] + options + [path], capture_output=True, check=False)
        expect(len(result.stdout) <= BOUND_PER_BYTE * size,
               "%s %s: %d output bytes for %d input bytes" % (name, " ".join(options), len(result.stdout), size))


def check_shared(boxwalk, path, name, size, item_type, content_lines):
    status, listing = run(boxwalk, ["--all"], path)
    items = item_lines(listing)
    count = len(items)
    expect(count >= 2, "%s: %d item lines" % (name, count))
    expect(field(items[0], "contents_as_item") is None, "%s: the first item shares: %s" % (name, items[0]))
    for line in items[1:]:
        expect(field(line, "contents_as_item") == "1", "%s: not shared with item 1: %s" % (name, line))
        expect(field(line, "item_type") == item_type, "%s: %s" % (name, line))
    # The contents once, below the first item line: each tag or property on one line.
    items_on = listing[listing.index("\n  [1] item="):]
    first, rest = items_on.split("\n  [2] item=", 1)
    below = re.findall(r"^    \[\d+\] (?:ifd=IFD0 tag|property=dc:p)", first, re.M)
    expect(len(below) == content_lines, "%s: %d content lines, want %d" % (name, len(below), content_lines))
    expect(not re.search(r"^    \[", rest, re.M), "%s: contents listed below another item" % name)
    status, check = run(boxwalk, ["--check"], path)
    expect(status == 0 and check.endswith(": ok\n"), "%s --check: %s" % (name, check))


def check_shared_exif(boxwalk, path, name, size):
    block = shapes_items.exif_block(int(size * 0.6))
    entries = int.from_bytes(block[12:14], "big")
    check_shared(boxwalk, path, name, size, "Exif", entries)


def check_shared_xmp(boxwalk, path, name, size):
    packet = shapes_items.xmp_packet(int(size * 0.6))
    check_shared(boxwalk, path, name, size, "mime", packet.count(b"<dc:p"))


def check_repeated_infe_iref(boxwalk, path, name, size):
    status, listing = run(boxwalk, ["--all"], path)
    items = item_lines(listing)
    targets = size // 2 // 2
    references = field(items[0], "references")
    expect(references is not None and references.startswith("dimg:2,3,4,"), "%s: %s" % (name, items[0][:200]))
    listed = references.replace("dimg:", "").split(",") if references else []
    expect(len(listed) == LISTED, "%s: %d references listed" % (name, len(listed)))
    expect(listed[-1:] == [str(1 + LISTED)], "%s: last listed %r" % (name, listed[-1:]))
    expect(field(items[0], "references_left_out") == str(targets - LISTED),
           "%s: left out %r, want %d" % (name, field(items[0], "references_left_out"), targets - LISTED))
    # The iref's own line lists as many target IDs as an item line, and counts the rest.
    iref = re.search(r"^ +dimg \(size=\d+, @ \d+\) from=1 to=([\d ]+?)(?: to_left_out=(\d+))?$", listing, re.M)
    shown = iref.group(1).split(" ") if iref else []
    expect(len(shown) == LISTED and shown[-1] == str(1 + LISTED), "%s: iref line lists %d IDs" % (name, len(shown)))
    expect(iref is not None and iref.group(2) == str(targets - LISTED),
           "%s: iref line leaves out %r, want %d" % (name, iref and iref.group(2), targets - LISTED))
    for line in items[1:]:
        expect(field(line, "repeats") == "1" and field(line, "references") is None,
               "%s: a repeated ID repeats: %s" % (name, line[:200]))
        expect(field(line, "problem") == "item ID given before", "%s: %s" % (name, line[:200]))
    status, check = run(boxwalk, ["--check"], path)
    expect(status != 0 and "damaged: item 1: item ID given before @ " in check, "%s --check: %s" % (name, check))


def check_associations(boxwalk, path, name, size, entries, repeated):
    status, listing = run(boxwalk, ["--all"], path)
    items = item_lines(listing)
    line = items[0]
    total = 255 * entries
    properties = (field(line, "properties") or "").split(" ")
    expect(len(properties) == LISTED, "%s: %d properties listed" % (name, len(properties)))
    expect(properties[:5] == ["ispe", "irot", "auxC", "ispe", "ispe"], "%s: %r" % (name, properties[:5]))
    expect(field(line, "properties_left_out") == str(total - LISTED),
           "%s: left out %r, want %d" % (name, field(line, "properties_left_out"), total - LISTED))
    # Each of the four properties states its facts once, the second ispe under numbered names.
    facts = re.findall(r" (width|height|angle|urn)(_\d+)?=", line)
    expect(facts == [("width", ""), ("height", ""), ("angle", ""), ("urn", ""), ("width", "_2"), ("height", "_2")],
           "%s: facts %r" % (name, facts))
    expect(field(line, "width") == "4032" and field(line, "width_2") == "512" and field(line, "angle") == "90",
           "%s: %s" % (name, line[:300]))
    expect(len(items) == (size // 2 // 17 if repeated else 1), "%s: %d item lines" % (name, len(items)))
    for other in items[1:]:
        expect(field(other, "properties") is None and field(other, "repeats") == "1", "%s: %s" % (name, other[:200]))
    records = json_records(boxwalk, path, name)
    first = next((r for r in records if r.get("record") == "entry" and r["fields"].get("item") == 1
                 and "item_type" in r["fields"] and "properties" in r["fields"]), {"fields": {}})
    expect(first["fields"].get("height_2") == 512 and first["fields"].get("properties_left_out") == total - LISTED,
           "%s: JSON %r" % (name, {k: v for k, v in first["fields"].items() if k != "properties"}))


def check_big_ipma(boxwalk, path, name, size):
    check_associations(boxwalk, path, name, size, size // 2 // 258, True)


def check_huge_associations(boxwalk, path, name, size):
    check_associations(boxwalk, path, name, size, size // 258, False)


def check_many_items(boxwalk, path, name, size):
    status, listing = run(boxwalk, ["--all"], path)
    items = item_lines(listing)
    count = size // 56
    expect(len(items) == count, "%s: %d item lines, want %d" % (name, len(items), count))
    with open(path, "rb") as f:
        mdat = f.read().rfind(b"mdat") + 4
    for i, line in enumerate(items, 1):
        want = {"item": str(i), "properties": "ispe irot", "width": "4032", "height": "3024", "angle": "90",
                "references": "thmb:%d" % (1 + i % count), "offset": str(mdat), "length": "0",
                "primary": "true" if i == 1 else "false"}
        got = {k: field(line, k) for k in want}
        expect(got == want, "%s: item %d: %r" % (name, i, got))
    # Each item's irot is not marked essential: one warning an item, all counted.
    status, check = run(boxwalk, ["--check"], path)
    expect(status == 0 and check.endswith(": ok, %d warnings\n" % count), "%s --check: %s" % (name, check))


FAULT_PROBLEMS = {
    "extent_past_file": ("extent 1 reaches past the end of the file", "item 1: "),
    "extent_past_idat": ("extent 1 reaches past the end of the idat", "item 1: "),
    "offset_past_2_64": ("extent 1: base offset and offset pass 2^64", "item 1: "),
    "iinf_count": ("counts 65535 entries, holds 2", "iinf in meta: "),
}


def check_fault(boxwalk, path, name):
    problem, where = FAULT_PROBLEMS[name]
    status, listing = run(boxwalk, ["--all"], path)
    expect(listing.count('problem="%s"' % problem) == 1, "%s: no problem %r in\n%s" % (name, problem, listing))
    status, check = run(boxwalk, ["--check"], path)
    expect(status != 0 and check.split(": damaged: ", 1)[-1].startswith(where + problem + " @ "),
           "%s --check: %s" % (name, check))
    status, check = run(boxwalk, ["--check", "--json"], path)
    record = json.loads(check.splitlines()[0])  # the check record; finding records follow it
    expect(record.get("status") == "damaged" and record.get("problem") == "item", "%s --check --json: %s" % (name, check))


def check_shared_by_kind(boxwalk, scratch):
    """One run of bytes named by an Exif item and two XMP items: read once as Exif and once as XMP."""
    si = shapes_items
    packet = si.xmp_packet(300)
    infes = [si.infe(1, b"Exif"), si.infe(2, b"mime", b"", b"application/rdf+xml"),
             si.infe(3, b"mime", b"", b"application/rdf+xml")]
    data = si.heif(lambda at: si.iinf(infes) + si.iloc([(i, 0, 0, [(at, len(packet))]) for i in (1, 2, 3)]), packet)
    path = os.path.join(scratch, "shared_by_kind.heic")
    with open(path, "wb") as out:
        out.write(data)
    status, listing = run(boxwalk, ["--all"], path)
    items = item_lines(listing)
    got = [field(line, "contents_as_item") for line in items]
    expect(got == [None, None, "2"], "shared by kind: %r" % got)
    expect(listing.count("property=dc:p0 ") == 1, "shared by kind: the XMP listed %d times" % listing.count("property=dc:p0 "))


CHECKS = {
    "shared_exif": check_shared_exif,
    "shared_xmp": check_shared_xmp,
    "repeated_infe_iref": check_repeated_infe_iref,
    "big_ipma": check_big_ipma,
    "many_items": check_many_items,
    "huge_associations": check_huge_associations,
}


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    boxwalk = argv[1]
    with tempfile.TemporaryDirectory(prefix="boxwalk_items_") as scratch:
        for name, make in shapes_items.SHAPES.items():
            for size in (3000, 20000):
                data = make(size)
                path = os.path.join(scratch, "%s_%d.heic" % (name, size))
                with open(path, "wb") as out:
                    out.write(data)
                CHECKS[name](boxwalk, path, "%s at %d" % (name, size), size)
                check_bound(boxwalk, path, "%s at %d" % (name, size), len(data))
                json_records(boxwalk, path, "%s at %d" % (name, size))
        check_shared_by_kind(boxwalk, scratch)
        for name, data in shapes_items.FAULTS.items():
            path = os.path.join(scratch, name + ".heic")
            with open(path, "wb") as out:
                out.write(data)
            check_fault(boxwalk, path, name)
    for failure in failures:
        print(failure)
    print("items_shapes_check: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
