#!/usr/bin/env python3
"""Checks boxwalk's listing of each real file against exiftool's reading of it.

For every file in tests/data/real, each text-valued metadata item that exiftool
reports (`exiftool -j -n -G1 -a -u -D`) must be on a boxwalk line of the right
kind: item-list and Keys texts as the preview shows them (line feeds as \\n,
the first 80 bytes, "..." after a longer text), free-form items by name, Xtra
tags by name with their UTF-16 text, 64-bit integer or date. Lists every
item it cannot find and exits 1 if there was any.

Usage:
  crosscheck.py BOXWALK [DATA_DIR]       list each file with the program
  crosscheck.py --listings DIR [DATA_DIR] use DIR/NAME.golden as the listings
  crosscheck.py --self-test BOXWALK [DATA_DIR]
      proves the check bites: for every listing line that satisfied an item,
      a copy of the listing with that line altered must fail.
"""

import datetime
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

PREVIEW_LIMIT = 80
MEDIA_SUFFIXES = {".mp4", ".m4a", ".m4v", ".mov"}
# Free-form `----` items land in a group named after their mean (com.apple.iTunes).
FREEFORM_GROUPS = {"iTunes": "com.apple.iTunes"}
# Groups read from outside `udta` (ftyp, mvhd, the tracks) or made by exiftool
# itself; boxwalk does not decode them. Any other group needs a rule below.
OUTSIDE_UDTA = re.compile(r"^(ExifTool|System|File|Composite|QuickTime|Track\d+)$")

ITEM_LINE = re.compile(r"^ +(.{4}) \(size=\d+\) (type=\d+ .*|\(no data\))$")
FREEFORM_LINE = re.compile(r'^ +---- \(size=\d+\) mean="(.*?)" name="(.*?)" data=(.*)$')
XTRA_LINE = re.compile(r'^ +"(.*?)" count=\d+ (.*)$')


def preview(text):
    """What the listing shows for a UTF-8 value: text form, or hex form when the
    80-byte cut falls inside a character."""
    raw = text.encode("utf-8")
    head = raw[:PREVIEW_LIMIT]
    suffix = "..." if len(raw) > PREVIEW_LIMIT else ""
    try:
        shown = head.decode("utf-8")
    except UnicodeDecodeError:
        return "hex: " + " ".join(f"{b:02x}" for b in head) + suffix
    return '"' + shown.rstrip("\0").replace("\n", "\\n") + '"' + suffix


def filetime_hex(value):
    """An exiftool date ("YYYY:MM:DD hh:mm:ss+hh:mm") as the 8 little-endian
    bytes of a Windows FILETIME, in hex."""
    when = datetime.datetime.strptime(value.replace("Z", "+00:00"), "%Y:%m:%d %H:%M:%S%z")
    epoch = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
    ticks = (when - epoch) // datetime.timedelta(microseconds=1) * 10
    return ticks.to_bytes(8, "little").hex()


def fourcc_key(text):
    """Item types compared the way both tools can spell them: exiftool writes a
    non-UTF-8 byte such as 0xA9 as '?', boxwalk shows 0xA9 as '@'."""
    return text.replace("@", "?")


def tag_types(table):
    """exiftool's declared value type per tag id of one table, e.g. 'string'."""
    xml = subprocess.run(["exiftool", "-listx", f"-{table}:All"], check=True,
                         capture_output=True).stdout
    types = {}
    for tag in ET.fromstring(xml).iter("tag"):
        tag_id = re.sub(r"\\x([0-9a-fA-F]{2})", "?", tag.get("id"))
        types[tag_id] = tag.get("type")
    return types


def exiftool_items(path):
    out = subprocess.run(["exiftool", "-j", "-n", "-G1", "-a", "-u", "-D", str(path)],
                         check=True, capture_output=True).stdout
    for key, entry in json.loads(out)[0].items():
        if ":" not in key or not isinstance(entry, dict):
            continue
        group, name = key.split(":", 1)
        yield group, name, str(entry["id"]), entry["val"]


def is_binary(value):
    return isinstance(value, str) and value.startswith("(Binary data ")


def expectations(path, types):
    """(description, predicate over one listing line) for each checked item."""
    for group, name, tag_id, value in exiftool_items(path):
        what = f"{group}:{name} ({tag_id!r}) = {value!r}"
        if is_binary(value) or isinstance(value, (list, dict)):
            continue
        if group == "ItemList":
            if types["ItemList"].get(tag_id, "string") != "string":
                continue  # stored as numbers or bytes, not as text
            want = preview(str(value))
            key = fourcc_key(tag_id)

            def item_matches(line, key=key, want=want):
                m = ITEM_LINE.match(line)
                return bool(m) and fourcc_key(m[1]) == key and \
                    re.sub(r"^type=\d+ ", "", m[2]) == want
            yield what, item_matches
        elif group == "Keys":
            if not isinstance(value, str):
                continue  # numbers are stored as numbers
            # Keys items are numbered, so only the value can be matched.
            want = preview(value)

            def keyed_matches(line, want=want):
                m = ITEM_LINE.match(line)
                return bool(m) and re.sub(r"^type=\d+ ", "", m[2]) == want
            yield what, keyed_matches
        elif group in FREEFORM_GROUPS:
            if not isinstance(value, str):
                continue
            mean, want = FREEFORM_GROUPS[group], preview(value)

            def freeform_matches(line, mean=mean, tag_id=tag_id, want=want):
                m = FREEFORM_LINE.match(line)
                return bool(m) and (m[1], m[2], m[3]) == (mean, tag_id, want)
            yield what, freeform_matches
        elif group == "Microsoft":
            kind = types["Microsoft"].get(tag_id)
            if kind == "Unicode":
                want = f'Unicode "{value}"'
            elif kind == "int64u":
                want = f"int64u {value}"
            elif kind == "date":
                want = f"date hex={filetime_hex(value)}"
            else:
                continue

            def xtra_matches(line, tag_id=tag_id, want=want):
                m = XTRA_LINE.match(line)
                return bool(m) and (m[1], m[2]) == (tag_id, want)
            yield what, xtra_matches
        elif not OUTSIDE_UDTA.match(group):
            yield f"{what}: no rule for group {group} in crosscheck.py", lambda line: False


def mismatches(checks, listing):
    """The checks that no line satisfies, and the lines that satisfied any."""
    lines = listing.split("\n")
    missing, used = [], set()
    for what, matches in checks:
        hits = [i for i, line in enumerate(lines) if matches(line)]
        if not hits:
            missing.append(what)
        used.update(hits)
    return missing, used


def run_boxwalk(boxwalk, path):
    result = subprocess.run([boxwalk, path.name], cwd=path.parent, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{path.name}: boxwalk exited with status {result.returncode}")
    return result.stdout.decode("utf-8", errors="surrogateescape")


def main(argv):
    mode = "run"
    if argv and argv[0] in ("--listings", "--self-test"):
        mode = argv.pop(0)[2:]
    if not argv:
        sys.exit(__doc__)
    source = str(pathlib.Path(argv[0]).resolve())  # boxwalk runs inside the data folder
    data_dir = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent / "data" / "real")
    files = sorted(p for p in data_dir.iterdir() if p.suffix in MEDIA_SUFFIXES)
    if not files:
        sys.exit(f"no media files in {data_dir}")
    types = {"ItemList": tag_types("ItemList"), "Microsoft": tag_types("Microsoft")}
    failed = False
    for path in files:
        checks = list(expectations(path, types))
        if mode == "listings":
            listing = (pathlib.Path(source) / (path.name + ".golden")).read_text("utf-8")
        else:
            listing = run_boxwalk(source, path)
        missing, used = mismatches(checks, listing)
        for what in missing:
            print(f"{path.name}: not in the listing: {what}")
        failed |= bool(missing)
        if mode == "self-test" and not missing:
            lines = listing.split("\n")
            for i in sorted(used):
                altered = lines[:i] + [lines[i] + "!"] + lines[i + 1:]
                if not mismatches(checks, "\n".join(altered))[0]:
                    print(f"{path.name}: altering line {i + 1} went unnoticed: {lines[i]!r}")
                    failed = True
        print(f"{path.name}: {len(checks)} items checked, {len(missing)} missing")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
