#!/usr/bin/env python3
"""Checks boxwalk's listings of each real file against exiftool's reading of it.

For every file in tests/data/real, each text-valued metadata item that exiftool
reports (`exiftool -j -n -G1 -a -u -D`) must be on a boxwalk line of the right
kind: item-list texts as the preview shows them (line feeds as \\n, the first
80 bytes, "..." after a longer text), free-form items by name, Xtra tags by
name with their UTF-16 text, 64-bit integer or date. Keys items are compared
with the bytes exiftool read (its raw value, before it turns a place or a date
into its own form): in the plain listing, where only udta is opened, those in
udta by value; in the `--all` listing every one of them, on an item line named
by its key and on the key's own line under `keys`, with the key's index.
With a program to run, it also reads `--all --json`: every value exiftool
reports for the QuickTime, Track, UserData (3GPP assets included), ItemList,
iTunes, Keys and Microsoft groups must be a decoded field of some record, equal
once both are in one form, and every XMP packet exiftool finds must be named at
its offset with its length (tags boxwalk does not decode are listed in
NOT_DECODED); every tag exiftool names in ItemList, UserData, Keys, IFD0,
ExifIFD, GPS and XMP must be found under a matching name (the record's label,
the Exif tag's name or the XMP property's: exiftool's CamelCase is boxwalk's
words without their blanks, other renamings in RENAMED and XMP_RENAMED), an
Exif tag of MEANING_TAGS must give as its meaning the value exiftool prints,
and the QuickTime tags of PRINTED_QUICKTIME (codec profile and level, colour
code points) must give as their name the value exiftool prints (the QuickTime
group's other tags are found by value, under the fields their rules name). Lists every item it cannot find and exits 1 if there was any.

Usage:
  crosscheck.py BOXWALK [DATA_DIR]        list each file with the program,
                                          without and with --all
  crosscheck.py --listings DIR [DATA_DIR] use DIR/NAME.golden and
                                          DIR/NAME.all.golden as the listings
  crosscheck.py --damaged BOXWALK [DATA_DIR]
      on each damaged file (default tests/data/damaged), only the --all --json
      check: every value exiftool still reads is decoded, equal
  crosscheck.py --self-test BOXWALK [DATA_DIR]
      proves the check bites: for every listing line that satisfied an item,
      a copy of the listing with that line altered must fail, and so must
      each listing with keys that is altered the way a fault in the keys
      handling would alter it (keys counted from 0, names without their
      domain, items named by the wrong key, ...); and for every decoded value
      checked, some wrong decoding of its fields (each field altered in turn)
      must be caught.
"""

import datetime
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

PREVIEW_LIMIT = 80
MEDIA_SUFFIXES = {".mp4", ".m4a", ".m4v", ".mov", ".3gp", ".m4s", ".heic", ".avif"}
# Free-form `----` items land in a group named after their mean (com.apple.iTunes).
FREEFORM_GROUPS = {"iTunes": "com.apple.iTunes"}
# Groups read from outside `udta` (ftyp, mvhd, the tracks) or made by exiftool
# itself; boxwalk does not decode them. Any other group needs a rule below.
OUTSIDE_UDTA = re.compile(r"^(ExifTool|System|File|Composite|QuickTime|Track\d+|UserData|XMP-.*|"
                          r"Meta|IFD0|ExifIFD|GPS|InteropIFD|IFD1|ICC-header|ICC_Profile)$")

# The two listings of each file: the program's extra arguments and the suffix
# of its golden file.
LISTINGS = {"plain": ([], ".golden"), "all": (["--all"], ".all.golden")}

# With --all, box and item lines carry ", @ P" after the size, and values are
# decoded: `type=1 text="..."` in place of the preview, also in free-form items.
# With --all a line may name its box after the size: ` "Title"`.
LABEL = r'(?: "(?:[^"\\]|\\.)*")?'
ITEM_LINE = re.compile(r"^ +(.{4}) \(size=\d+(?:, @ \d+)?\)" + LABEL + r" (type=\d+ .*|\(no data\))$")
FREEFORM_LINE = re.compile(
    r'^ +---- \(size=\d+(?:, @ \d+)?\)' + LABEL + r' mean="(.*?)" name="(.*?)" (?:data=)?(.*)$')
XTRA_LINE = re.compile(r'^ +"(.*?)" count=\d+ (.*)$')
KEY_LINE = re.compile(r'^ +\[(\d+)\] (.{4}) "(.*?)"' + LABEL + '$')
KEYS_BOX_LINE = re.compile(r"^ +keys \(size=\d+\)$")

# exiftool's command line shows a Keys place or date only in its own converted
# form, so its library is asked for the raw value, the metadata path (is the
# item in udta?) and TagID, which for a Keys item is "directory.index". One
# line per tag, each field in hex ("-" for binary data).
KEYS_READER = r"""
use strict; use warnings;
use Image::ExifTool;
my $et = Image::ExifTool->new;
$et->Options(Duplicates => 1, Unknown => 1, SavePath => 1);
my $info = $et->ImageInfo($ARGV[0]);
for my $tag (sort keys %$info) {
    next unless $et->GetGroup($tag, 1) eq 'Keys';
    my $raw = $et->GetValue($tag, 'Raw');
    my @fields = ($tag, $et->GetGroup($tag, 5), $$et{TAG_INFO}{$tag}{TagID},
                  scalar $et->GetTagID($tag), ref $raw ? undef : $raw);
    for (grep { defined } @fields) { utf8::encode($_) if utf8::is_utf8($_) }
    print join("\t", map { defined ? unpack('H*', $_) : '-' } @fields), "\n";
}
"""
IN_UDTA = re.compile(r"-UserData-")


def preview(value):
    """What the listing shows for a UTF-8 value (text or its bytes): text form,
    or hex form when the 80-byte cut falls inside a character."""
    raw = value if isinstance(value, bytes) else value.encode("utf-8")
    head = raw[:PREVIEW_LIMIT]
    suffix = "..." if len(raw) > PREVIEW_LIMIT else ""
    try:
        shown = head.decode("utf-8")
    except UnicodeDecodeError:
        return "hex: " + " ".join(f"{b:02x}" for b in head) + suffix
    return '"' + shown.rstrip("\0").replace("\n", "\\n") + '"' + suffix


def as_listed(value, kind):
    """A UTF-8 value (text or bytes) as a listing of `kind` shows it: the
    preview without --all, the whole decoded text with it."""
    if kind == "plain":
        return preview(value)
    text = value.decode("utf-8", errors="replace") if isinstance(value, bytes) else value
    return 'text="' + text.rstrip("\0").replace("\n", "\\n") + '"'


def filetime_hex(value):
    """An exiftool date ("YYYY:MM:DD hh:mm:ss+hh:mm") as the 8 little-endian
    bytes of a Windows FILETIME, in hex."""
    when = datetime.datetime.strptime(value.replace("Z", "+00:00"), "%Y:%m:%d %H:%M:%S%z")
    epoch = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
    ticks = (when - epoch) // datetime.timedelta(microseconds=1) * 10
    return ticks.to_bytes(8, "little").hex()


def item_type_matches(tag_id, item_type):
    """An ItemList tag id against an item's type: as fourcc_key spells both, or,
    for an item named by a key index that exiftool could not resolve (a keys
    box broken before that entry), the index as exiftool writes it, the type's
    four bytes without their leading zeros."""
    if fourcc_key(item_type.replace("\u00a9", "@")) == fourcc_key(tag_id):
        return True
    return len(tag_id) < 4 and item_type == tag_id.rjust(4, "\0")


def filetime_iso(value):
    """An exiftool date ("YYYY:MM:DD hh:mm:ss+hh:mm") in UTC, as --all shows it."""
    when = datetime.datetime.strptime(value.replace("Z", "+00:00"), "%Y:%m:%d %H:%M:%S%z")
    return when.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def fourcc_key(text):
    """Item types compared the way both tools can spell them: exiftool writes a
    non-UTF-8 byte such as 0xA9 as '?', boxwalk shows 0xA9 as '@'."""
    return text.replace("@", "?")


def key_label(name):
    """A key's name as an item line shows it: at most its first 80 bytes, cut
    before a character that would be split, as lossy UTF-8, in quotes, then
    "..." when it is longer."""
    raw = name.encode("utf-8")
    end = min(len(raw), PREVIEW_LIMIT)
    for _ in range(3):
        if 0 < end < len(raw) and raw[end] & 0xC0 == 0x80:
            end -= 1
    cut = raw[:end].decode("utf-8", errors="replace")
    return f'"{cut}"' + ("..." if len(raw) > PREVIEW_LIMIT else "")


def key_names(key):
    """The names a key exiftool calls `key` may have in the file, each with the
    namespace it needs (None: any): exiftool drops a leading com. or
    com.apple.quicktime. from names in the mdta namespace."""
    return {"com.apple.quicktime." + key: "mdta", "com." + key: "mdta", key: None}


def is_key_entry(data, namespace, name):
    """Whether the file holds a keys entry of exactly this name (its size field,
    then the namespace, None for any, then the name). exiftool names a key
    without its domain, so only this tells com.apple.quicktime.make from make."""
    raw = name.encode("utf-8")
    size = re.escape((8 + len(raw)).to_bytes(4, "big"))
    space = re.escape(namespace.encode("ascii", errors="replace")) if namespace else b"...."
    return re.search(size + space + re.escape(raw), data, re.DOTALL) is not None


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
    # exiftool exits 1 on a file it reads only in part (a media segment without
    # its initialisation segment), after writing what it read.
    out = subprocess.run(["exiftool", "-j", "-n", "-G1", "-a", "-u", "-D", str(path)],
                         capture_output=True).stdout
    for key, entry in json.loads(out)[0].items():
        if ":" not in key or not isinstance(entry, dict):
            continue
        group, name = key.split(":", 1)
        yield group, name, str(entry["id"]), entry["val"]


def keys_items(path):
    """(tag name, metadata path, key index, key as exiftool names it, raw bytes
    or None for binary data) for each Keys item exiftool reads."""
    out = subprocess.run(["perl", "-e", KEYS_READER, str(path)], check=True,
                         capture_output=True).stdout
    for line in out.decode("ascii").splitlines():
        name, where, tag_id, key, raw = (None if f == "-" else bytes.fromhex(f)
                                         for f in line.split("\t"))
        index = int(tag_id.decode("ascii").rsplit(".", 1)[1])
        yield (name.decode("utf-8"), where.decode("utf-8"), index,
               key.decode("utf-8", errors="replace"), raw)


def is_binary(value):
    return isinstance(value, str) and value.startswith("(Binary data ")


def keys_expectations(keys, kind, data):
    """The checks for Keys items in a listing of `kind` (see LISTINGS) of the
    file whose bytes are `data`."""
    for name, where, index, key, raw in keys:
        shown = None if raw is None else raw.decode("utf-8", errors="replace")
        what = f"Keys:{name} ({key!r}) = {shown!r}"
        if kind == "plain":
            if raw is None or not IN_UDTA.search(where):
                continue  # only udta is opened
            # The plain listing shows no key names, so only the value can be matched.
            want = as_listed(raw, kind)

            def keyed_matches(line, want=want):
                m = ITEM_LINE.match(line)
                return bool(m) and re.sub(r"^type=\d+ ", "", m[2]) == want
            yield what, keyed_matches
            continue
        names = key_names(key)

        def key_matches(line, index=index, names=names):
            m = KEY_LINE.match(line)
            return bool(m) and int(m[1]) == index and m[3] in names and \
                names[m[3]] in (None, m[2]) and is_key_entry(data, m[2], m[3])
        yield f"Keys:{name}: key [{index}] named {key!r}", key_matches
        if raw is None:
            continue
        # Values of number types (none in these files) would need a rule of their own.
        want = as_listed(raw, kind)

        def named_item_matches(line, names=names, want=want):
            body = line.lstrip(" ")
            for full in names:
                head = key_label(full) + " (size="
                if body != line and body.startswith(head):
                    m = re.fullmatch(r"\d+(?:, @ \d+)?\)" + LABEL + r" type=\d+ (.*)", body[len(head):])
                    # A location also shows its point as degrees after its text.
                    point = r" latitude=-?[\d.]+ longitude=-?[\d.]+( altitude=-?[\d.]+)?"
                    if m and (m[1] == want or re.fullmatch(re.escape(want) + point, m[1])) and \
                            is_key_entry(data, None, full):
                        return True
            return False
        yield what, named_item_matches


def expectations(items, keys, types, kind, data):
    """(description, predicate over one listing line) for each checked item."""
    for group, name, tag_id, value in items:
        what = f"{group}:{name} ({tag_id!r}) = {value!r}"
        if group == "Keys":
            continue  # read again with their raw values, below
        if is_binary(value) or isinstance(value, (list, dict)):
            continue
        if group == "ItemList":
            if types["ItemList"].get(tag_id, "string") != "string":
                continue  # stored as numbers or bytes, not as text
            want = as_listed(str(value), kind)
            key = fourcc_key(tag_id)

            def item_matches(line, key=key, want=want):
                m = ITEM_LINE.match(line)
                return bool(m) and fourcc_key(m[1]) == key and \
                    re.sub(r"^type=\d+ ", "", m[2]) == want
            yield what, item_matches
        elif group in FREEFORM_GROUPS:
            if not isinstance(value, str):
                continue
            mean, want = FREEFORM_GROUPS[group], as_listed(value, kind)

            def freeform_matches(line, mean=mean, tag_id=tag_id, want=want):
                m = FREEFORM_LINE.match(line)
                return bool(m) and (m[1], m[2], re.sub(r"^type=\d+ ", "", m[3])) == \
                    (mean, tag_id, want)
            yield what, freeform_matches
        elif group == "Microsoft":
            kind_of_value = types["Microsoft"].get(tag_id)
            decoded = kind == "all"
            if kind_of_value == "Unicode":
                want = f'type=8 text="{value}"' if decoded else f'Unicode "{value}"'
            elif kind_of_value == "int64u":
                want = f"type=19 value={value}" if decoded else f"int64u {value}"
            elif kind_of_value == "date":
                want = (f"type=21 date={filetime_iso(value)}" if decoded
                        else f"date hex={filetime_hex(value)}")
            else:
                continue

            def xtra_matches(line, tag_id=tag_id, want=want):
                m = XTRA_LINE.match(line)
                return bool(m) and (m[1], m[2]) == (tag_id, want)
            yield what, xtra_matches
        elif not OUTSIDE_UDTA.match(group):
            yield f"{what}: no rule for group {group} in crosscheck.py", lambda line: False
    # The library and the command line must agree, or Keys items would go unchecked.
    # Compared by tag name: JSON keeps one of two tags of the same name, and the
    # library calls the second "Name (1)".
    on_command_line = {name for group, name, _, _ in items if group == "Keys"}
    from_library = {re.sub(r" \(\d+\)$", "", key[0]) for key in keys}
    if on_command_line != from_library:
        yield (f"Keys tags {sorted(on_command_line)} from the exiftool command line, "
               f"{sorted(from_library)} from its library", lambda line: False)
    yield from keys_expectations(keys, kind, data)


def keys_faults(listing):
    """(fault, the listing as a program with that fault in its keys handling
    would print it) for the self-test: every one that changes the listing must
    fail the check, or part of the Keys rule has no bite."""
    lines = listing.split("\n")
    keyed = [m for m in map(KEY_LINE.match, lines) if m]
    names = [m[3] for m in keyed]
    labels = [key_label(name) for name in names]

    def relabel(line, new_label):
        """An item line named by a key, named by new_label(old label) instead."""
        body = line.lstrip(" ")
        for old in labels:
            if line != body and body.startswith(old + " (size="):
                return line[:len(line) - len(body)] + new_label(old) + body[len(old):]
        return line

    def next_label(old):
        return labels[(labels.index(old) + 1) % len(labels)]

    def next_name(old):
        return names[(names.index(old) + 1) % len(names)]

    def named_by_first_keys():
        """Every item list named by the first keys box of the file instead of
        the one beside it: the labels of later boxes become the first box's
        labels of the same index (an index past it keeps its type text)."""
        boxes, altered = [], []
        for line in lines:
            if KEYS_BOX_LINE.match(line):
                boxes.append([])
            elif (m := KEY_LINE.match(line)) and boxes:
                boxes[-1].append(key_label(m[3]))
            elif len(boxes) > 1:
                own, first = boxes[-1], boxes[0]
                line = relabel(line, lambda old: first[own.index(old)]
                               if own.index(old) < len(first) else "????")
            altered.append(line)
        return altered

    def other_namespace(namespace):
        return "mdat" if namespace == "mdta" else "mdta"

    def key_line(line, index=lambda i: i, namespace=lambda ns: ns, name=lambda n: n):
        """A key's line with its index, namespace or name changed."""
        m = KEY_LINE.match(line)
        if not m:
            return line
        indent = line[:len(line) - len(line.lstrip(" "))]
        return f'{indent}[{index(int(m[1]))}] {namespace(m[2])} "{name(m[3])}"'

    def without_domain(text):  # a name or a quoted label
        return re.sub(r'^("?)com\.(apple\.quicktime\.)?', r"\1", text)

    faults = {
        "keys counted from 0": [key_line(line, index=lambda i: i - 1) for line in lines],
        "another namespace": [key_line(line, namespace=other_namespace) for line in lines],
        "keys named by the next key": [key_line(line, name=next_name) for line in lines],
        "key names without their domain": [key_line(line, name=without_domain) for line in lines],
        "item names without their domain": [relabel(line, without_domain) for line in lines],
        "items named by the next key": [relabel(line, next_label) for line in lines],
        "items not named": [relabel(line, lambda old: "????") for line in lines],
        "items named by the first keys box": named_by_first_keys(),
    }
    for fault, altered in faults.items():
        if altered != lines:
            yield fault, "\n".join(altered)


# --- The decoded values of --all, read from --json ---------------------------
#
# Every value exiftool reports for the QuickTime, Track, UserData (3GPP assets
# included), ItemList, iTunes (free-form), Keys and Microsoft (Xtra) groups must
# be a decoded field of some record, equal once both are put in the same form;
# every XMP packet exiftool finds must be named at its offset with its length.
# Tags boxwalk does not decode are named here, so that a new one fails the check
# until it gets a rule.
NOT_DECODED = re.compile(
    r"^(MovieHeaderVersion|MatrixStructure|PreviewTime|"
    r"PreviewDuration|PosterTime|SelectionTime|SelectionDuration|CurrentTime|"
    r"TrackHeaderVersion|MediaHeaderVersion|"
    r"Gen\w+|ChapterListTrackID|FontTable|Warning|VideoFrameRate|"
    r"SourceImage\w+|Text|Unknown_\w+|Free|MediaData|TimeToSampleTable|"
    r"SampleToChunk|SampleSizes|ChunkOffset|ChunkOffset64|SampleGroupDescription|SampleToGroup|"
    r"SyncSampleTable|CompositionTimeToSample|SampleDescriptions|VendorID|Encoder|"
    r"CleanAperture\w*|ColorRepresentation|Wide|PurchaseFileFormat|"
    r"LayoutFlags)$")
JSON_GROUPS = re.compile(r"^(QuickTime|Track\d+|UserData|ItemList|iTunes|Keys|Microsoft)$")
ROLES = ["shooting", "real", "fictional"]


def json_facts(boxwalk, path):
    """One fact per decoded value, entry and Xtra tag of `boxwalk --all --json`:
    the record's kind, box type, item key or free-form name, and its fields (the
    decoded ones, and @size, @offset, @header_length, @length of the box or value)."""
    result = subprocess.run([boxwalk, "--all", "--json", path.name], cwd=path.parent,
                            capture_output=True, check=True)
    facts = []
    for line in result.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        base = {"record": record["record"], "type": record.get("type"),
                "path": record.get("path", []), "key": record.get("key"),
                "name": record.get("name")}
        box = {"@size": record.get("size"), "@offset": record.get("offset"),
               "@header_length": record.get("header_length")}
        if "label" in record:  # a field like the decoded ones, so the self-test alters it too
            box["label"] = record["label"]
        if record["record"] == "decoded" and not record["values"]:
            facts.append(dict(base, fields=dict(box)))
        for value in record.get("values", []):
            fields = dict(box, **value.get("fields", {}))
            fields["@length"] = value["length"]
            fields["@data_type"] = value.get("data_type")
            facts.append(dict(base, fields=fields))
        if record["record"] in ("entry", "xtra_tag") and "fields" in record:
            facts.append(dict(base, fields=dict(record["fields"])))
    return facts


def exiftool_date_iso(value):
    if value.startswith("0000:00:00 00:00:00"):  # a time of 0: unset, null in the JSON
        return None
    return datetime.datetime.strptime(value[:19], "%Y:%m:%d %H:%M:%S").strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def seconds_text(time):
    h, m, s = time.split(":")
    total = int(h) * 3600 + int(m) * 60 + float(s)
    return f"{total:g}"


def xmp_packets(path):
    """(offset, length) of each XMP packet exiftool finds, from its verbose dump:
    the dump of the box that holds it starts at the box payload, and the packet
    is the last `length` bytes of it."""
    out = subprocess.run(["exiftool", "-v3", str(path)],
                         capture_output=True).stdout.decode("utf-8", errors="replace")
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.strip(" |") != "XMP (SubDirectory) -->":
            continue
        held = re.search(r"\((\d+) bytes\)", lines[i + 1])
        start = re.match(r"^[ |]*([0-9a-f]+):", lines[i + 2])
        length = next((re.search(r"\[XMP directory, (\d+) bytes\]", later)
                       for later in lines[i + 3:i + 12] if "[XMP directory" in later), None)
        if held and start and length:
            payload, packet = int(held[1]), int(length[1])
            yield int(start[1], 16) + payload - packet, packet


def fact_checks(items, keys, path):
    """(description, predicate over one fact's fields and context) per exiftool value."""
    def check(what, test):
        return what, test

    def box_field(box, name, want):
        return lambda f: f["type"] == box and f["fields"].get(name) == want

    for group, name, tag_id, value in items:
        if not JSON_GROUPS.match(group):
            continue
        what = f"{group}:{name} ({tag_id!r}) = {value!r}"
        binary = re.fullmatch(r"\(Binary data (\d+) bytes.*\)", str(value))
        base_name = re.sub(r"-[a-z]{3}$", "", name)
        if group == "QuickTime" or re.fullmatch(r"Track\d+", group):
            if name in IMAGE_PROPERTY_RULES or IMAGE_NOT_DECODED.match(name):
                continue  # image properties: image_fact_checks
            track_rule = track_tag_rule(group, name, value)  # tracks, codecs, fragments
            if track_rule is not None:
                if track_rule is not NOT_CHECKED:
                    yield check(what, track_rule)
                continue
            if NOT_DECODED.match(name):
                continue
            rules = {
                "MajorBrand": box_field("ftyp", "major", value),
                "MinorVersion": lambda f, v=value: f["type"] == "ftyp" and isinstance(
                    f["fields"].get("minor"), int) and ".".join(
                    str(b) for b in f["fields"]["minor"].to_bytes(4, "big")[1:]) == v,
                "CompatibleBrands": box_field("ftyp", "compatible", value if isinstance(value, list)
                                              else [value]),
                "MediaDataSize": lambda f, v=value: f["type"] == "mdat" and
                    f["fields"]["@size"] - f["fields"]["@header_length"] == v,
                "MediaDataOffset": lambda f, v=value: f["type"] == "mdat" and
                    f["fields"]["@offset"] + f["fields"]["@header_length"] == v,
                "TimeScale": box_field("mvhd", "timescale", value),
                "MediaTimeScale": box_field("mdhd", "timescale", value),
                "TrackID": box_field("tkhd", "track", value),
                "MediaLanguageCode": box_field("mdhd", "lang", {32767: "unspecified"}.get(
                    value, f"mac:{value}") if isinstance(value, int) else value),
                "HandlerClass": box_field("hdlr", "component", value),
                "CompressorID": lambda f, v=value: f["record"] == "entry" and f["fields"].get("format") == v,
                "HandlerType": box_field("hdlr", "handler", value),
                "HandlerVendorID": box_field("hdlr", "vendor", value),
                "HandlerDescription": box_field("hdlr", "name", value),
                "AudioFormat": lambda f, v=value: f["record"] == "entry" and f["fields"].get("format") == v,
                "OtherFormat": lambda f, v=value: f["record"] == "entry" and f["fields"].get("format") == v,
                "VisualFormat": lambda f, v=value: f["record"] == "entry" and f["fields"].get("format") == v,
                "MetaFormat": lambda f, v=value: f["record"] == "entry" and f["fields"].get("format") == v,
                "MetaType": lambda f, v=value: f["record"] == "entry" and f["fields"].get("mime_format") == v,
                # The aperture boxes of a tapt: width and height.
                "ProductionApertureDimensions": lambda f, v=value: f["type"] == "prof" and
                    f"{f['fields'].get('width')} {f['fields'].get('height')}" == str(v),
                "EncodedPixelsDimensions": lambda f, v=value: f["type"] == "enof" and
                    f"{f['fields'].get('width')} {f['fields'].get('height')}" == str(v),
                # Boxes exiftool shows as bytes: the box is there, of that many bytes.
                "NullMediaHeader": binary_box("nmhd", value),
                "InitialObjectDescriptor": binary_box("iods", value),
                "CompositionToDecodeTimelineMapping": binary_box("cslg", value),
            }
            for prefix, box in (("", "mvhd"), ("Track", "tkhd"), ("Media", "mdhd")):
                if isinstance(value, str) and re.fullmatch(r"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", value):
                    rules[prefix + "CreateDate"] = box_field(box, "created", exiftool_date_iso(value))
                    rules[prefix + "ModifyDate"] = box_field(box, "modified", exiftool_date_iso(value))
            # Durations in seconds: the media's in its own timescale, the others in the movie's.
            rules["MediaDuration"] = lambda f, v=value: f["type"] == "mdhd" and \
                abs(f["fields"]["duration"] / f["fields"]["timescale"] - v) < 1e-9
            for tag, box in (("Duration", "mvhd"), ("TrackDuration", "tkhd")):
                rules[tag] = lambda f, v=value, box=box: f["type"] == box and any(
                    abs(f["fields"]["duration"] / scale - v) < 1e-9 for scale in MOVIE_TIMESCALES)
            if name not in rules:
                yield check(f"{what}: no rule in crosscheck.py", lambda f: False)
                continue
            yield check(what, rules[name])
        elif group == "UserData":
            lang = re.search(r"-([a-z]{3})$", name)
            in_udta = lambda f: "udta" in f["path"][:-1] or f["record"] == "entry"
            if base_name == "Year":
                yield check(what, box_field("yrrc", "year", value))
            elif base_name == "Rating":
                yield check(what, lambda f, v=value: f["type"] == "rtng" and
                            "Entity={entity} Criteria={criteria} {text}".format(**f["fields"]) == v)
            elif base_name == "Classification":
                yield check(what, lambda f, v=value: f["type"] == "clsf" and
                            "Entity={entity} Index={table} {text}".format(**f["fields"]) == v)
            elif base_name == "Keywords":
                words = value.split(", ")
                for i, word in enumerate(words):
                    yield check(f"{what}: keyword {i + 1}", lambda f, w=word: f["type"] == "kywd"
                                and f["fields"].get("keyword") == w)
            elif base_name == "LocationInformation":
                def place(f, v=value):
                    x = f["fields"]
                    return f["type"] == "loci" and (
                        f"{x['name']} Role={ROLES[x['role']]} Lat={float(x['latitude']):.5f} "
                        f"Lon={float(x['longitude']):.5f} Alt={float(x['altitude']):.2f} "
                        f"Body={x['body']} Notes={x['notes']}") == v
                yield check(what, place)
            elif base_name == "ChapterList":
                for i, chapter in enumerate(value if isinstance(value, list) else [value]):
                    yield check(f"{what}: chapter {i + 1}", lambda f, c=chapter: f["record"] == "entry"
                                and "start" in f["fields"] and
                                f"{seconds_text(f['fields']['start'])} {f['fields']['title']}" == c)
            elif base_name == "ContentCreateDate" and re.match(r"^\d{4}:\d\d:\d\d$", str(value)):
                # A QuickTime ©day "2024-06-01", which exiftool writes with colons.
                yield check(what, lambda f, v=str(value): in_udta(f) and
                            str(f["fields"].get("text", "")).replace("-", ":") == v)
            elif base_name == "GPSCoordinates":
                # A QuickTime ©xyz point, which exiftool writes as "lat lon alt" in degrees and metres.
                yield check(what, lambda f, v=str(value): in_udta(f) and "latitude" in f["fields"] and
                            " ".join(f"{float(f['fields'][k]):g}" for k in ("latitude", "longitude", "altitude")
                                     if k in f["fields"]) == v)
            elif isinstance(value, (str, int)) and not binary:
                yield check(what, lambda f, v=str(value), lang=lang: in_udta(f) and
                            f["fields"].get("text") == v and
                            (lang is None or f["fields"].get("lang") == lang[1]))
            else:
                yield check(f"{what}: no rule in crosscheck.py", lambda f: False)
        elif group in ("ItemList", "iTunes", "Keys", "Microsoft"):
            if group == "ItemList":
                owner = lambda f, tag_id=tag_id: f["record"] == "item" and f["key"] is None and \
                    item_type_matches(tag_id, f["type"])
            elif group == "iTunes":
                owner = lambda f, tag_id=tag_id: f["record"] == "freeform" and f["name"] == tag_id
            elif group == "Keys":
                continue  # compared with the raw values of exiftool's library, below
            else:
                owner = lambda f, tag_id=tag_id: f["record"] == "xtra_tag" and f["name"] == tag_id
            values = value if isinstance(value, list) else [value]
            for i, one in enumerate(values):
                label = what if len(values) == 1 else f"{what}: value {i + 1}"
                yield check(label, lambda f, one=one, owner=owner, binary=binary:
                            owner(f) and value_matches(f["fields"], one, binary))
    for name, _, index, key, raw in keys:
        if raw is None:
            continue
        yield check(f"Keys:{name} ({key!r}) = {raw!r}",
                    lambda f, names=key_names(key), raw=raw: f["record"] == "item" and
                    any((f["key"] or "") == full[:len(f["key"] or "")] and f["key"]
                        for full in names) and
                    f["fields"].get("text") == raw.decode("utf-8", errors="replace").rstrip("\0"))
    for offset, length in xmp_packets(path):
        yield check(f"XMP packet at {offset}, {length} bytes",
                    lambda f, o=offset, n=length: f["fields"].get("packet") == "XMP" and
                    f["fields"].get("packet_offset") == o and f["fields"].get("packet_length") == n)


# Image files: item properties, the primary item, Exif and XMP.
#
# exiftool's QuickTime tags of item properties are compared with the fields of
# the property's line (`decoded` records of that type); its Meta group with
# pitm; its IFD0, ExifIFD, GPS, InteropIFD and IFD1 tags with the Exif entry of
# that IFD and tag number; its XMP-* tags with the XMP property entries of that
# name (a list's items joined in order); ICC_Profile:ProfileDescription with
# the colr property's description. Conversions: hvcC ChromaFormat n is
# chroma 4:0:0, 4:2:0, 4:2:2, 4:4:4; av1C's (monochrome, x and y subsampling
# bits) 0, 2, 3, 7 is 4:4:4, 4:2:2, 4:2:0, 4:0:0; tier flags 0/1 are main/high;
# AV1 HighBitDepth and TwelveBit are bit_depth 10 or 12; Exif RATIONALs "n/d"
# equal exiftool's -n decimal within 1e-6; GPS latitude and longitude are
# compared with `degrees` unsigned (exiftool's -n value has no sign), the GPS
# time with the three rationals; UNDEFINED hex with exiftool's text of the
# bytes, or their decimal values joined by spaces.
IMAGE_NOT_DECODED = re.compile(
    r"^(GenProfileCompatibilityFlags|ConstraintIndicatorFlags|MinSpatialSegmentationIDC|"
    r"ParallelismType|AverageFrameRate|ConstantFrameRate|NumTemporalLayers|TemporalIDNested|"
    r"ChromaSamplePosition|InitialDelaySamples|MetaImageSize)$")


def _prop(box, name, convert=lambda v: v):
    return lambda v: lambda f: f["type"] == box and f["record"] == "decoded" and \
        f["fields"].get(name) == convert(v)


HEVC_CHROMA = ["4:0:0", "4:2:0", "4:2:2", "4:4:4"]
AV1_CHROMA = {0: "4:4:4", 2: "4:2:2", 3: "4:2:0", 7: "4:0:0"}
TIER = {0: "main", 1: "high"}
IMAGE_PROPERTY_RULES = {
    "HEVCConfigurationVersion": _prop("hvcC", "version"),
    # Shown only when it is not 0 (image_fact_checks leaves 0 out: no field says it).
    "GeneralProfileSpace": _prop("hvcC", "profile_space"),
    "GeneralTierFlag": _prop("hvcC", "tier", TIER.get),
    "GeneralProfileIDC": _prop("hvcC", "profile"),
    "GeneralLevelIDC": _prop("hvcC", "level"),
    "BitDepthLuma": _prop("hvcC", "bit_depth"),
    "BitDepthChroma": _prop("hvcC", "bit_depth_chroma"),
    "ChromaFormat": lambda v: lambda f: f["record"] == "decoded" and (
        (f["type"] == "hvcC" and f["fields"].get("chroma") == HEVC_CHROMA[v]) or
        (f["type"] == "av1C" and f["fields"].get("chroma") == AV1_CHROMA.get(v))),
    "AV1ConfigurationVersion": _prop("av1C", "version"),
    "SeqProfile": _prop("av1C", "profile"),
    "SeqLevelIdx0": _prop("av1C", "level"),
    "SeqTier0": _prop("av1C", "tier", TIER.get),
    "HighBitDepth": lambda v: lambda f: f["type"] == "av1C" and
        f["fields"]["bit_depth"] in ((10, 12) if v else (8,)),
    "TwelveBit": lambda v: lambda f: f["type"] == "av1C" and
        f["fields"]["bit_depth"] in ((12,) if v else (8, 10)),
    "ImageSpatialExtent": lambda v: lambda f: f["type"] == "ispe" and
        f"{f['fields']['width']} {f['fields']['height']}" == v,
    "ImagePixelDepth": _prop("pixi", "bits", str),
    "ColorProfiles": _prop("colr", "colour_type"),
    "ColorPrimaries": _prop("colr", "primaries"),
    "TransferCharacteristics": _prop("colr", "transfer"),
    "MatrixCoefficients": _prop("colr", "matrix"),
    "VideoFullRangeFlag": _prop("colr", "full_range", bool),
    "AuxiliaryImageType": _prop("auxC", "urn"),
    "ImageRotation": _prop("irot", "angle"),
}
EXIF_GROUPS = {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"}


def _rational(text):
    num, _, den = text.partition("/")
    return float(num) / float(den) if den else float(num)


def exif_value_matches(fields, value):
    """An Exif tag's value as exiftool gives it (-n), against boxwalk's entry."""
    if "text" in fields:
        return fields["text"].rstrip() == str(value).rstrip()
    if "hex" in fields:
        raw = bytes.fromhex(fields["hex"])
        return raw.decode("latin-1").rstrip("\0") == str(value) or \
            " ".join(str(b) for b in raw) == str(value)
    if "degrees" in fields:
        return abs(abs(float(fields["degrees"])) - float(value)) < 1e-6
    numbers = [_rational(part) for part in fields["value"].split()]
    if isinstance(value, str) and re.fullmatch(r"\d+:\d+:[\d.]+", value):
        return [float(p) for p in value.split(":")] == numbers
    wanted = [float(p) for p in str(value).split()]
    return len(wanted) == len(numbers) and all(
        abs(a - b) <= 1e-6 * max(1.0, abs(b)) for a, b in zip(numbers, wanted))


def xmp_value_matches(facts_fields, value):
    """An XMP tag (a list's items joined in order) against boxwalk's entries."""
    values = value if isinstance(value, list) else [value]
    return [f.get("text") for f in facts_fields] == [str(v) for v in values] or \
        [f.get("text") for f in facts_fields][:1] == [str(values[0])]


def image_fact_checks(items):
    """(description, predicate) per exiftool value of an image file's stores."""
    for group, name, tag_id, value in items:
        what = f"{group}:{name} ({tag_id!r}) = {value!r}"
        if group == "QuickTime" and name == "GeneralProfileSpace" and value == 0:
            continue  # hvcC's profile_space is shown only when it is not 0
        if group == "QuickTime" and name in IMAGE_PROPERTY_RULES:
            yield what, IMAGE_PROPERTY_RULES[name](value)
        elif group == "Meta" and name == "PrimaryItemReference":
            yield what, _prop("pitm", "item")(value)
        elif group == "ICC_Profile" and name == "ProfileDescription":
            yield what, _prop("colr", "description")(value)
        elif group in EXIF_GROUPS:
            yield what, lambda f, g=group, t=int(tag_id), v=value: f["record"] == "entry" and \
                f["fields"].get("ifd") == g and f["fields"].get("tag") == t and \
                exif_value_matches(f["fields"], v)
        elif group.startswith("XMP-") and group != "XMP-x":
            # Each item of a list is on its own entry; one fact per item checked.
            values = value if isinstance(value, list) else [value]
            prefix = group[4:]
            struct = next(((n, ns) for (p, n), ns in XMP_STRUCTS.items()
                           if p == prefix and name.startswith(n) and name != n), None)
            if struct is not None:
                # A structure's field: in item i of the list, its text (exiftool
                # writes an XMP date with colons and a blank).
                field = name[len(struct[0]):]
                end = f"/{struct[1]}:{field[:1].lower() + field[1:]}"
                for i, one in enumerate(values):
                    yield f"{what}: item {i + 1}", \
                        lambda f, head=f"{prefix}:{struct[0]}[{i + 1}]", end=end, one=one: \
                        f["record"] == "entry" and str(f["fields"].get("property", "")) == head + end and \
                        (xmp_text_matches(f["fields"].get("text"), one) or
                         re.sub(r"^(\d{4})-(\d\d)-(\d\d)T", r"\1:\2:\3 ", str(f["fields"].get("text"))) == str(one))
                continue
            for i, one in enumerate(values):
                yield f"{what}: item {i + 1}", lambda f, p=prefix, n=name, one=one, i=i, many=len(values) > 1: \
                    f["record"] == "entry" and str(f["fields"].get("property", "")).split(":")[0] == p and \
                    str(f["fields"].get("property", "")).split(":")[-1].lower() == \
                    XMP_RENAMED.get((p, n), n).lower() and \
                    xmp_text_matches(f["fields"].get("text"), one) and (not many or f["fields"].get("item") == i + 1)
        elif group == "XMP-x" and name == "XMPToolkit":
            yield what, lambda f, v=value: f["record"] == "entry" and \
                f["fields"].get("property") == "x:xmptk" and f["fields"].get("text") == v


MOVIE_TIMESCALES = []  # set per file from its mvhd


def binary_box(box, value):
    """A box exiftool shows as "(Binary data N bytes ...)": its payload holds N bytes."""
    length = re.match(r"\(Binary data (\d+) bytes", str(value))
    return lambda f, n=int(length[1]) if length else -1: f["type"] == box and \
        f["fields"]["@size"] - f["fields"]["@header_length"] == n


def value_matches(fields, value, binary):
    """An item-list, free-form, Keys or Xtra value as exiftool gives it (-n),
    against the fields boxwalk decoded from it."""
    if binary:
        return fields.get("bytes", fields.get("@length")) == int(binary[1])
    if isinstance(value, str) and re.fullmatch(r"\d+ of \d+", value):
        return f"{fields.get('number')} of {fields.get('of')}" == value
    if "value" in fields and isinstance(fields["value"], int) and not isinstance(value, bool):
        if isinstance(value, int):
            return fields["value"] == value
        if isinstance(value, str) and re.fullmatch(r"\d+( \d+)+", value):  # bytes, as for plID
            return " ".join(str(b) for b in (fields["value"] % 2**64).to_bytes(
                fields["@length"], "big")) == value
    if "genre" in fields and isinstance(value, int):
        return fields["genre"] == value
    if "date" in fields:
        return fields["date"] == filetime_iso(value)
    return fields.get("text") == str(value)


def wrong_decodings(facts, test):
    """The facts as a program that decodes one field wrongly would report them:
    for each field name of the facts `test` accepts, that field altered in all of
    them. Yields (field name, altered facts)."""
    hits = [i for i, f in enumerate(facts) if test(f)]
    names = sorted({n for i in hits for n in facts[i]["fields"] if not n.startswith("@")} |
                   {n for i in hits for n in ("@size", "@offset", "@length")
                    if facts[i]["fields"].get(n) is not None})
    for name in names:
        altered = [json.loads(json.dumps(f)) for f in facts]
        for i in hits:
            fields = altered[i]["fields"]
            if name not in fields:
                continue
            old = fields[name]
            if isinstance(old, bool):
                fields[name] = not old
            elif isinstance(old, (int, float)):
                fields[name] = old + 1
            elif old is None:
                # An unset value (a time of 0) read as if it were set.
                fields[name] = "1904-01-01T00:00:00Z"
            elif isinstance(old, str):
                fields[name] = old + "!"
            elif isinstance(old, list):
                # A list of types (brands): its last entry misread.
                fields[name] = old[:-1] + [str(old[-1]) + "!"] if old else ["!"]
        yield name, altered


# Names boxwalk writes in words where exiftool has a name of its own: exiftool's
# name -> boxwalk's label (ItemList, UserData, Keys) or Exif tag name.
RENAMED = {"BeatsPerMinute": "BPM", "MediaType": "Media Kind", "PlayGap": "Gapless Playback",
           "DiskNumber": "Disc Number", "PlayListID": "Playlist ID", "UserData_des": "Description",
           "ExifImageWidth": "PixelXDimension", "ExifImageHeight": "PixelYDimension",
           "SerialNumber": "BodySerialNumber"}
# Keys that have no common name (a writer's own, or one made up for a fixture).
UNNAMED_KEYS = re.compile(r"^example\..*$")
# Exif tags whose value boxwalk also gives as people read it (`meaning`), which
# must equal exiftool's printed value.
MEANING_TAGS = {"Orientation", "ResolutionUnit", "YCbCrPositioning", "Compression", "ColorSpace",
                "ExposureProgram", "MeteringMode", "LightSource", "Flash", "WhiteBalance",
                "ExposureMode", "SceneCaptureType", "Contrast", "Saturation", "Sharpness",
                "ExposureTime", "FNumber", "ExifVersion", "FlashpixVersion", "InteropVersion",
                "GPSVersionID", "GPSLatitudeRef", "GPSLongitudeRef", "GPSAltitudeRef",
                "GPSSpeedRef", "GPSImgDirectionRef", "GPSDestBearingRef", "GPSTrackRef"}
# QuickTime tags whose printed value boxwalk gives as a name beside the code:
# exiftool's name -> (box, boxwalk's field, the printed value as boxwalk writes it,
# or None where boxwalk gives no name). exiftool prints an HEVC level as
# "93 (level 3.1)" and level 1 as "level 1.0"; boxwalk writes "3.1" and "1".
def _level(printed):
    found = re.search(r"level (\d+(?:\.\d+)?)", str(printed))
    return re.sub(r"\.0$", "", found.group(1)) if found else None
def _code_name(printed):
    return None if re.fullmatch(r"(Unknown|For future use) \(\d+\)", str(printed)) else str(printed)
PRINTED_QUICKTIME = {
    "GeneralProfileIDC": ("hvcC", "profile_name", _code_name),
    "GeneralLevelIDC": ("hvcC", "level_name", _level),
    "ColorPrimaries": ("colr", "primaries_name", _code_name),
    "TransferCharacteristics": ("colr", "transfer_name", _code_name),
    "MatrixCoefficients": ("colr", "matrix_name", _code_name),
}
# XMP tags: exiftool's name is the property's own name, capitalised, in its
# namespace's group (XMP-dc:Title for dc:title); renamings here.
XMP_RENAMED = {("x", "XMPToolkit"): "xmptk", ("crs", "ColorTemperature"): "Temperature"}
# exiftool names a field of a structure in a list by the list's name and the
# field's (xmpMM:History[1]/stEvt:action is HistoryAction): the list, the
# field's namespace.
XMP_STRUCTS = {("xmpMM", "History"): "stEvt"}


def xmp_text_matches(text, value):
    """An XMP value's text against exiftool's value (a number where it reads one)."""
    if text == str(value):
        return True
    if isinstance(value, (int, float)) and not isinstance(value, bool) and text is not None:
        try:
            return float(text) == float(value)
        except ValueError:
            return False
    return False


def exiftool_printed(path):
    """exiftool's printed values (without -n), by (group, name)."""
    out = subprocess.run(["exiftool", "-j", "-G1", "-a", "-u", str(path)], capture_output=True).stdout
    return {tuple(key.split(":", 1)): value for key, value in json.loads(out)[0].items() if ":" in key}


def spaced_out(name):
    return str(name).replace(" ", "")


def name_checks(items, printed):
    """(description, predicate) per tag exiftool names in ItemList, UserData,
    Keys and the Exif IFDs: the record of that tag carries a matching name
    (exiftool's CamelCase is boxwalk's words without their blanks, or RENAMED),
    and an Exif tag of MEANING_TAGS its value as exiftool prints it."""
    for group, name, tag_id, value in items:
        base = re.sub(r"-[a-z]{3}$", "", name)
        want = RENAMED.get(base, base)
        code = re.sub(r"-[a-z]{3}$", "", tag_id)
        what = f"{group}:{name} ({tag_id!r}) named {want!r}"
        if base.startswith("Unknown_"):  # exiftool's own placeholder for a tag it does not know
            continue
        if group == "Keys":
            if UNNAMED_KEYS.match(code):
                continue
            found = lambda f, c=code: f["record"] == "item" and f["key"] is not None and \
                (f["key"] == c or f["key"].endswith("." + c))
        elif group == "ItemList":
            found = lambda f, c=code: f["record"] == "item" and f["key"] is None and item_type_matches(c, f["type"])
        elif group == "UserData":
            found = lambda f, c=code: f["record"] == "decoded" and "udta" in f["path"][:-1] and \
                fourcc_key(f["type"].replace("\u00a9", "@")) == fourcc_key(c)
        elif group == "QuickTime":
            if name not in PRINTED_QUICKTIME:
                continue  # compared by value in fact_checks, under the field its rule names
            box, field, convert = PRINTED_QUICKTIME[name]
            shown = printed.get((group, name))
            if shown is None:
                continue
            want_name = convert(shown)
            yield f"{group}:{name} read as {shown!r}: {box} {field}={want_name!r}", \
                lambda f, b=box, n=field, w=want_name: f["record"] == "decoded" and f["type"] == b and \
                f["fields"].get(n) == w
            continue
        elif group.startswith("XMP-"):
            prefix = group[len("XMP-"):]
            # exiftool capitalises a property's first letter (dc:title is Title);
            # most namespaces write it capitalised already (xmp:CreatorTool).
            local = XMP_RENAMED.get((prefix, name), name)
            struct = next(((n, ns) for (p, n), ns in XMP_STRUCTS.items()
                           if p == prefix and name.startswith(n) and name != n), None)
            if struct is not None:
                field = name[len(struct[0]):]
                want_end = f"/{struct[1]}:{field[:1].lower() + field[1:]}"
                yield f"{group}:{name} named {prefix}:{struct[0]}[i]{want_end}", \
                    lambda f, head=f"{prefix}:{struct[0]}[", end=want_end: f["record"] == "entry" and \
                    str(f["fields"].get("property", "")).startswith(head) and \
                    str(f["fields"].get("property", "")).endswith(end)
                continue
            names = {f"{prefix}:{local}", f"{prefix}:{local[:1].lower() + local[1:]}"}
            yield f"{group}:{name} named {prefix}:{local} (or with its first letter lowered)", \
                lambda f, w=frozenset(names): f["record"] == "entry" and \
                str(f["fields"].get("property", "")).split("/")[0] in w
            continue
        elif group in ("IFD0", "ExifIFD", "GPS"):
            yield what, lambda f, g=group, t=int(tag_id), w=want: f["record"] == "entry" and \
                f["fields"].get("ifd") == g and f["fields"].get("tag") == t and f["fields"].get("name") == w
            shown = printed.get((group, name))
            if name in MEANING_TAGS and shown is not None:
                yield f"{group}:{name} ({tag_id!r}) read as {shown!r}", \
                    lambda f, g=group, t=int(tag_id), v=str(shown): f["record"] == "entry" and \
                    f["fields"].get("ifd") == g and f["fields"].get("tag") == t and f["fields"].get("meaning") == v
            continue
        else:
            continue
        yield what, lambda f, found=found, w=want: found(f) and spaced_out(f["fields"].get("label")) == spaced_out(w)


def check_facts(boxwalk, path, items, self_test):
    """Runs the --json checks of one file; returns the number of failures."""
    facts = json_facts(boxwalk, path)
    MOVIE_TIMESCALES[:] = [f["fields"]["timescale"] for f in facts if f["type"] == "mvhd"]
    checks = list(fact_checks(items, list(keys_items(path)), path)) + list(image_fact_checks(items)) + \
        list(name_checks(items, exiftool_printed(path)))
    return run_checks(path, facts, checks, self_test, "not decoded:", "--all --json")


def run_checks(path, facts, checks, self_test, fault, source):
    """Runs (what, test) checks against a file's --json facts: each must hold
    for some fact, and with `self_test`, must fail when any field it looks at is
    decoded wrongly. Prints each failure and a summary; returns the failures."""
    failures = caught = 0
    for what, test in checks:
        def passes(facts, test=test):
            try:
                return any(test(f) for f in facts)
            except (KeyError, TypeError, ValueError, ZeroDivisionError, IndexError, AttributeError):
                return False
        if not passes(facts):
            print(f"{path.name} --all --json: {fault} {what}")
            failures += 1
        elif self_test:
            wrong = [name for name, altered in wrong_decodings(facts, lambda f: passes([f]))
                     if not passes(altered)]
            if not wrong:
                print(f"{path.name} --all --json: no wrong decoding of {what} was caught")
                failures += 1
            caught += len(wrong)
    print(f"{path.name} {source}: {len(checks)} values checked, {failures} failed" +
          (f", {caught} wrong decodings caught" if self_test else ""))
    return failures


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


def run_boxwalk(boxwalk, path, args):
    result = subprocess.run([boxwalk, *args, path.name], cwd=path.parent, capture_output=True)
    if result.returncode != 0:
        command = " ".join(["boxwalk", *args, path.name])
        sys.exit(f"{command} exited with status {result.returncode}")
    return result.stdout.decode("utf-8", errors="surrogateescape")


def check_damaged(boxwalk, data_dir):
    """--damaged: on each damaged file, every value exiftool still reads must be
    a decoded field of `--all --json`, equal (the listings of damaged files
    are their goldens' business, so only the JSON facts are compared)."""
    files = sorted(p for p in data_dir.iterdir() if p.suffix in MEDIA_SUFFIXES)
    if not files:
        sys.exit(f"no media files in {data_dir}")
    failures = sum(check_facts(boxwalk, path, list(exiftool_items(path)), False) for path in files)
    return 1 if failures else 0


# --- Tracks, codecs and fragments ------------------------------------------
#
# exiftool's Track, Video, Audio and movie-fragment tags, each against the field
# boxwalk decodes from the same box. Conversions: exiftool's rates, volumes,
# balances and resolutions are numbers, boxwalk's fixed-point fields exact
# decimals (compared as floats); colours are "r g b" there, "r,g,b" here;
# PixelAspectRatio "h:v" is pasp's h_spacing and v_spacing; VideoFieldOrder
# "n d" is fiel's fields and order; SchemeVersion is the major half of schm's
# "major.minor"; a track's MatrixStructure (nine numbers, u, v, w in 2.30) is
# tkhd's `matrix`, or the turn that `rotation` and `mirror` stand for (its
# translation aside); TimeCode is the track ID of the tref/tmcd reference.
NOT_CHECKED = object()
# Tags of these boxes that boxwalk does not decode (frame rates come from the
# sample tables; tcmi's face is not shown).
TRACK_TAGS_NOT_DECODED = re.compile(
    r"^(PlaybackFrameRate|IdependentAndDisposableSamples|TextFace)$")


def _field(box, name, test):
    return lambda f: f["type"] == box and name in f["fields"] and test(f["fields"][name])


def _number(want):
    return lambda got: isinstance(got, str) and float(got) == float(want) or \
        (isinstance(got, int) and not isinstance(got, bool) and got == want)


def _entry(name, test):
    return lambda f: f["record"] == "entry" and name in f["fields"] and test(f["fields"][name])


def _turn(fields):
    """a, b, c, d of the matrix that `rotation` and `mirror` stand for."""
    a, b, c, d = {0: (1, 0, 0, 1), 90: (0, 1, -1, 0), 180: (-1, 0, 0, -1),
                  270: (0, -1, 1, 0)}[fields["rotation"]]
    if fields.get("mirror"):
        a, b = -a, -b
    return a, b, c, d


def _matrix_matches(fields, value):
    want = [float(x) for x in str(value).split()]
    if "matrix" in fields:
        return [float(x) for x in fields["matrix"].split(",")] == want
    if "rotation" not in fields:
        return False
    a, b, c, d = _turn(fields)
    return [a, b, c, d] == [want[0], want[1], want[3], want[4]] and want[2] == want[5] == 0 \
        and want[8] == 1


def track_tag_rule(group, name, value):
    """The predicate for one Track/QuickTime tag of a box boxwalk now decodes,
    NOT_CHECKED for one it does not, None for a tag of another box."""
    if TRACK_TAGS_NOT_DECODED.match(name):
        return NOT_CHECKED
    colour = lambda v: lambda got: got == ",".join(str(v).split())
    rules = {
        "PreferredRate": _field("mvhd", "rate", _number(value)),
        "PreferredVolume": _field("mvhd", "volume", _number(value)),
        "NextTrackID": _field("mvhd", "next_track", lambda got: got == value),
        "TrackLayer": _field("tkhd", "layer", lambda got: got == value),
        "TrackVolume": _field("tkhd", "volume", _number(value)),
        "Balance": _field("smhd", "balance", _number(value)),
        "GraphicsMode": _field("vmhd", "graphics_mode", lambda got: got == value),
        "OpColor": _field("vmhd", "opcolor", colour(value)),
        "AudioChannels": _entry("channels", lambda got: got == value),
        "AudioBitsPerSample": _entry("sample_size", lambda got: got == value),
        "AudioSampleRate": _entry("sample_rate", _number(value)),
        "XResolution": _entry("horizontal_resolution", _number(value)),
        "YResolution": _entry("vertical_resolution", _number(value)),
        "CompressorName": _entry("compressor", lambda got: got == value),
        "BitDepth": _entry("depth", lambda got: got == value),
        "PixelAspectRatio": lambda f: f["type"] == "pasp" and
            f"{f['fields']['h_spacing']}:{f['fields']['v_spacing']}" == value,
        "BufferSize": _field("btrt", "buffer_size", lambda got: got == value),
        "MaxBitrate": _field("btrt", "max_bitrate", lambda got: got == value),
        "AverageBitrate": _field("btrt", "avg_bitrate", lambda got: got == value),
        "VideoFieldOrder": lambda f: f["type"] == "fiel" and
            f"{f['fields']['fields']} {f['fields']['order']}" == value,
        "SchemeType": _field("schm", "scheme", lambda got: got == value),
        "SchemeVersion": _field("schm", "version", lambda got: re.fullmatch(r"\d+\.\d+", got) and
                                int(got.split(".")[0]) == value),
        # An empty URL is no URL: schm's flag says so, and there is no field to show.
        "SchemeURL": _field("schm", "uri", lambda got: got == value) if value else NOT_CHECKED,
        "OriginalFormat": _field("frma", "data_format", lambda got: got == value),
        # exiftool keeps the last fragment's sequence number; boxwalk shows each.
        "MovieFragmentSequence": _field("mfhd", "sequence", lambda got: got == value),
        "TimeCode": lambda f: f["type"] == "tmcd" and "tref" in f["path"] and
            f["fields"].get("tracks") == str(value),
        "TextFont": _field("tcmi", "font", lambda got: got == value),
        "TextSize": _field("tcmi", "size", lambda got: got == value),
        "TextColor": _field("tcmi", "text_colour", colour(value)),
        "BackgroundColor": _field("tcmi", "background", colour(value)),
        "FontName": _field("tcmi", "font_name", lambda got: got == value),
        "AVCConfiguration": lambda f: f["type"] == "avcC" and is_binary(value) and
            f["fields"]["@size"] - f["fields"]["@header_length"] == int(value.split()[2]),
    }
    if re.fullmatch(r"Track\d+", group):
        # In a track, the size and matrix are its tkhd's.
        rules["ImageWidth"] = _field("tkhd", "width", _number(value))
        rules["ImageHeight"] = _field("tkhd", "height", _number(value))
        rules["MatrixStructure"] = lambda f: f["type"] == "tkhd" and _matrix_matches(f["fields"], value)
    return rules.get(name)


# ffprobe's -show_streams against `--all --json`. Conversions: ffprobe's
# rotation (display matrix side data) counts counter-clockwise, boxwalk's tkhd
# rotation clockwise: theirs is (360 - ours) % 360. Profiles by codec: H.264,
# HEVC and AV1 by the configuration's profile_name; VP9 "Profile N" is vpcC's
# profile; AAC's LC, Main, SSR, LTP, HE-AAC and HE-AACv2 are the audio object
# types 2, 1, 3, 4, 5 and 29; MPEG-4 Visual's Simple Profile at level L is the
# profile_level L. Levels: avcC, hvcC (general_level_idc) and av1C
# (seq_level_idx_0) as ffprobe gives them. Channels and sample rates are the
# sample entry's or the configuration box's, and for AAC the channel
# configuration of its esds (an entry may say 2 for a mono stream).
AAC_PROFILES = {"LC": 2, "Main": 1, "SSR": 3, "LTP": 4, "HE-AAC": 5, "HE-AACv2": 29}
CONFIG_TYPES = {"esds", "dOps", "dac3", "dec3", "dfLa", "alac"}


def ffprobe_streams(path):
    result = subprocess.run(["ffprobe", "-v", "quiet", "-show_streams", "-of", "json", path.name],
                            cwd=path.parent, capture_output=True)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout).get("streams", [])


def ffprobe_checks(streams):
    """(description, predicate over one fact) per value ffprobe reports."""
    config = lambda f: f["type"] in CONFIG_TYPES
    for s in streams:
        if s.get("disposition", {}).get("attached_pic"):
            continue  # cover art, from an item list, not a track
        label = f"ffprobe stream {s.get('index')} ({s.get('codec_name')})"
        track = int(s["id"], 16) if s.get("id") else None
        if s.get("codec_type") == "video":
            for name in ("width", "height"):
                yield f"{label} {name}={s[name]}", _entry(name, lambda got, v=s[name]: got == v)
            turn = next((d["rotation"] for d in s.get("side_data_list", []) if "rotation" in d), 0)
            yield f"{label} rotation={turn}", lambda f, t=turn, track=track: f["type"] == "tkhd" and \
                f["fields"].get("track") == track and f["fields"].get("rotation") == (360 - t) % 360
        if s.get("codec_type") == "audio" and s.get("codec_tag_string") == "iamf":
            pass  # its entry leaves channels and rate 0; ffprobe guesses the rate from the timescale
        elif s.get("codec_type") == "audio":
            n, rate = s.get("channels"), int(s["sample_rate"])
            if s.get("codec_name") == "aac":
                # The AAC configuration's channels (an entry may say 2 for mono).
                yield f"{label} channels={n}", _field("esds", "channel_config", lambda got, n=n: got == n)
            else:
                yield f"{label} channels={n}", lambda f, n=n: (f["record"] == "entry" or config(f)) and \
                    f["fields"].get("channels") == n
            yield f"{label} sample_rate={rate}", lambda f, r=rate: (
                f["record"] == "entry" and "sample_rate" in f["fields"] and
                float(f["fields"]["sample_rate"]) == r) or (
                config(f) and f["fields"].get("sample_rate") == r)
        profile, level, codec = s.get("profile"), s.get("level"), s.get("codec_name")
        box = {"h264": "avcC", "hevc": "hvcC", "av1": "av1C"}.get(codec)
        if box and profile:
            yield f"{label} profile={profile}", _field(box, "profile_name", lambda got, p=profile: got == p)
        if box and level is not None and level >= 0:
            yield f"{label} level={level}", _field(box, "level", lambda got, v=level: got == v)
        if codec == "vp9" and profile:
            yield f"{label} profile={profile}", _field(
                "vpcC", "profile", lambda got, p=profile: f"Profile {got}" == p)
        if codec == "aac" and profile in AAC_PROFILES:
            yield f"{label} profile={profile}", _field(
                "esds", "audio_object_type", lambda got, t=AAC_PROFILES[profile]: got == t)
        if codec == "mpeg4" and profile == "Simple Profile" and level is not None:
            yield f"{label} profile and level", _field(
                "esds", "profile_level", lambda got, v=level: got == v)


IMAGE_SUFFIXES = {".heic", ".avif"}


def check_ffprobe(boxwalk, path, self_test):
    """Runs the ffprobe checks of one file; returns the number of failures."""
    if path.suffix in IMAGE_SUFFIXES:
        # ffprobe reads an image's items as a stream of its own making (a grid
        # as 0 x 0, no tkhd rotation): the image checks compare them with exiftool.
        print(f"{path.name}: an image file, its items are checked against exiftool")
        return 0
    streams = ffprobe_streams(path)
    if streams is None:
        print(f"{path.name}: ffprobe cannot read it alone (a media segment without its init)")
        return 0
    facts = json_facts(boxwalk, path)
    return run_checks(path, facts, list(ffprobe_checks(streams)), self_test, "disagrees with", "ffprobe")

def main(argv):
    if argv and argv[0] == "--damaged":
        if len(argv) < 2:
            sys.exit(__doc__)
        return check_damaged(str(pathlib.Path(argv[1]).resolve()), pathlib.Path(
            argv[2] if len(argv) > 2 else pathlib.Path(__file__).parent / "data" / "damaged"))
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
        items, keys, data = list(exiftool_items(path)), list(keys_items(path)), path.read_bytes()
        for kind, (args, suffix) in LISTINGS.items():
            label = " ".join([path.name, *args])
            checks = list(expectations(items, keys, types, kind, data))
            if mode == "listings":
                golden = pathlib.Path(source) / (path.name + suffix)
                listing = golden.read_bytes().decode("utf-8", errors="surrogateescape")
            else:
                listing = run_boxwalk(source, path, args)
            missing, used = mismatches(checks, listing)
            for what in missing:
                print(f"{label}: not in the listing: {what}")
            failed |= bool(missing)
            if mode == "self-test" and not missing:
                lines = listing.split("\n")
                for i in sorted(used):
                    altered = lines[:i] + [lines[i] + "!"] + lines[i + 1:]
                    if not mismatches(checks, "\n".join(altered))[0]:
                        print(f"{label}: altering line {i + 1} went unnoticed: {lines[i]!r}")
                        failed = True
                faults = list(keys_faults(listing))
                for fault, altered in faults:
                    if not mismatches(checks, altered)[0]:
                        print(f"{label}: a listing with {fault} went unnoticed")
                        failed = True
                print(f"{label}: {len(used)} lines altered, {len(faults)} keys faults tried")
            print(f"{label}: {len(checks)} items checked, {len(missing)} missing")
        if mode != "listings":
            failed |= check_facts(source, path, items, mode == "self-test") > 0
            failed |= check_ffprobe(source, path, mode == "self-test") > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
