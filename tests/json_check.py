#!/usr/bin/env python3
"""Checks `boxwalk --json` against the text listing of the same files.

For every file given (folders are searched), with and without --all: every
output line parses as JSON, validates against docs/boxwalk.schema.json, and the
text listing is rebuilt from the records alone, one line per record, and
compared byte for byte with what the program prints without --json. So both
outputs state the same facts, in the same order, and nothing is lost. The
--check record of each file rebuilds its --check line; its --summary record,
which no text line rebuilds, is checked against the schema, the text block's
path, health and chapter lines, --check's verdict and the --csv row (its
recorded columns the record's first values).

    json_check.py BOXWALK PATH...
    json_check.py --self-test BOXWALK PATH...   (altered records must be caught)
"""
import csv
import io
import json
import os
import subprocess
import sys

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA_PATH = os.path.join(HERE, "..", "docs", "boxwalk.schema.json")
PREVIEW_LIMIT = 80


def type_text(t):
    out = ""
    for ch in t:
        b = ord(ch)
        out += ch if 0x20 <= b <= 0x7E else ("@" if b == 0xA9 else "?")
    return out.encode("latin-1")


def indent(depth):
    return b"  " * depth


def text_bytes(record, name):
    """The raw bytes of a text field: its _hex twin when some were not UTF-8."""
    if name + "_hex" in record:
        return bytes.fromhex(record[name + "_hex"])
    return record[name].encode("utf-8")


def lossy(record, name):
    """The text as the text listing shows it: U+FFFD for bytes that are not UTF-8."""
    return record[name].encode("utf-8")


def preview(run):
    length = run["length"]
    if "text" in run:
        raw = text_bytes(run, "text")
        raw += b"\0" * (length - len(raw))  # the trailing NULs the text dropped
        shown = raw[:PREVIEW_LIMIT].rstrip(b"\0").replace(b"\n", b"\\n")
        out = b'"' + shown + b'"'
    else:
        shown = bytes.fromhex(run["hex"])
        out = b"hex: " + b" ".join(b"%02x" % b for b in shown)
    return out + (b"..." if length > PREVIEW_LIMIT else b"")


def xtra_value(r):
    if "value_type" not in r:
        return b""
    t = r["value_type"]
    if t == 8:
        return b'Unicode "' + lossy(r, "text") + b'"'
    if t == 19:
        if "integer" in r:
            return b"int64u %d" % r["integer"]
        return b"int64u? wrong len %d" % r["value_length"]
    if t == 21:
        return b"date hex=" + r["hex"].encode()
    return b"type=%d hex=" % t + r["hex"].encode()


REPORTS = {
    "malformed": lambda r: b"[malformed @ %d, size=%d]" % (r["offset"], r["size"]),
    "nesting_too_deep": lambda r: b"[nesting too deep @ %d]" % r["offset"],
    "malformed_keys_entry": lambda r: b"[malformed keys entry @ %d, size=%d]" % (r["offset"], r["size"]),
    "malformed_xtra_entry": lambda r: b"[malformed Xtra entry @ %d, size=%d]" % (r["offset"], r["size"]),
    "malformed_xtra_tag": lambda r: b"[malformed Xtra tag @ %d]" % r["offset"],
    "not_mp4": lambda r: b"[not an MP4 file: %s]" % r["format"].encode("utf-8"),
    "empty_file": lambda r: b"[empty file]",
    "trailing_bytes": lambda r: b"[%d stray byte%s @ %d, too few for a box]" % (
        r["size"], b"" if r["size"] == 1 else b"s", r["offset"]),
    "file_cut": lambda r: b"[file cut: %d byte%s missing from the end of %s @ %d]" % (
        r["size"], b"" if r["size"] == 1 else b"s", type_text(r["type"]), r["offset"]),
    "not_finalised": lambda r: b"[no moov: mdat @ %d runs to the end of the file: a recording that was"
                               b" not finalised, its index never written]" % r["offset"],
    "resynchronised": lambda r: b"[resynchronised @ %d: an item begins inside %s, which overruns its list]" % (
        r["offset"], type_text(r["type"])),
}


# Decoded fields whose value is the program's own form (a date, a language, a
# number as text), shown bare; every other string field is a text of the file,
# shown quoted. `format` is an image format (bare) in an item value and a
# sample entry's format (quoted) in an entry.
WORD_FIELDS = {"created", "modified", "date", "guid", "lang", "packet", "start", "uuid", "value",
               "longitude", "latitude", "altitude", "text_hex",
               # Items, properties, Exif and XMP.
               "ifd", "type", "hex", "degrees", "metres", "byte_order", "property", "prefix", "list",
               "tier", "chroma", "bits", "clean_width", "clean_height", "horiz_offset", "vert_offset",
               "subtype", "layer_sizes", "construction", "to",
               "entities", "properties"}
# Fields that hold brands: one type, or an array of them.
BRAND_FIELDS = {"major", "compatible"}
# The same for tracks, codecs and fragments (a field a number elsewhere, such
# as width, is one here only where it is a string).
WORD_FIELDS |= {
    "rate", "volume", "width", "height", "matrix", "horizontal_resolution", "vertical_resolution",
    "sample_rate", "chroma", "chroma_siting", "tier", "opcolor", "balance", "text_colour", "background",
    "output_gain", "stream", "flags", "first_sample_flags", "type", "tracks", "kid", "system",
    "constant_iv", "message_hex", "ntp_time", "version", "first_timecode", "green_x", "green_y",
    "blue_x", "blue_y", "red_x", "red_y", "white_x", "white_y", "max_luminance", "min_luminance",
    "background_color", "text_color", "foreground_color", "picture", "tag_version"}


class Literal(str):
    """A JSON number with a fraction, kept as the digits it was written with."""


def json_int(digits):
    """An integer, but negative zero (a float item value of -0) kept as written."""
    return Literal(digits) if digits == "-0" else int(digits)


def load(text):
    return json.loads(text, object_pairs_hook=unique_keys, parse_float=Literal, parse_int=json_int)


def label_text(r, all_mode):
    """A box's label after its size under --all: ` "Title"`, quotes and backslashes escaped."""
    if not all_mode or "label" not in r:
        return b""
    return b" " + quoted(r["label"])


def quoted(text):
    """A text in quotes: a backslash, a quote, a line feed and a carriage return escaped."""
    raw = text.encode("utf-8").replace(b"\\", b"\\\\").replace(b'"', b'\\"')
    return b'"' + raw.replace(b"\n", b"\\n").replace(b"\r", b"\\r") + b'"'


# Short texts of the file shown as words (XMP names and languages): bare only
# while they hold no blank either.
NAME_FIELDS = {"lang", "prefix", "property"}


def bare(name, word):
    """Whether a word shows bare: no quote, '=', backslash or control (nor blank, for a name)."""
    return not any(c in '"=\\' or ord(c) < 0x20 or ord(c) == 0x7F or (c == " " and name in NAME_FIELDS)
                   for c in word)


def brands_text(brands):
    """Quoted and joined by commas when every byte is printable ASCII but a comma; else bare hex."""
    raw = [t.encode("latin-1") for t in brands]
    if all(0x20 <= b <= 0x7E and b != 0x2C for t in raw for b in t):
        return b'"' + b",".join(raw) + b'"'
    return b",".join(b"0x" + t.hex().encode() for t in raw)


def one_line(line):
    """A record's text line under --all: a line feed or carriage return before its end as \\n, \\r."""
    body = line[:-1] if line.endswith(b"\n") else line
    return body.replace(b"\n", b"\\n").replace(b"\r", b"\\r") + line[len(body):]


def fields_text(fields, words):
    parts = []
    for name, value in fields.items():
        if isinstance(value, bool):
            shown = b"true" if value else b"false"
        elif value is None:
            shown = b"unset"
        elif isinstance(value, Literal):
            shown = value.encode()
        elif isinstance(value, int):
            shown = b"%d" % value
        elif name in BRAND_FIELDS:
            shown = brands_text(value if isinstance(value, list) else [value])
        elif name in words and bare(name, value):
            shown = value.encode("utf-8")
        else:
            shown = quoted(value)
        parts.append(name.encode() + b"=" + shown)
    return b" ".join(parts)


def short_preview(p):
    """A preview of a value's first bytes: {"text"} or {"hex"}, "cut" when longer."""
    if "text" in p:
        out = b'"' + text_bytes(p, "text").replace(b"\n", b"\\n") + b'"'
    else:
        out = b"hex: " + b" ".join(b"%02x" % b for b in bytes.fromhex(p["hex"]))
    return out + (b"..." if p.get("cut") else b"")


def values_text(values):
    parts = []
    for v in values:
        part = b"type=%d " % v["data_type"] if "data_type" in v else b""
        part += fields_text(v["fields"], WORD_FIELDS | {"format"}) if "fields" in v else short_preview(v["preview"])
        parts.append(part)
    return b"; ".join(parts)


def cut_text(r):
    """What closes the size text of a box: `)`, and for one that reaches past
    what holds it `) [cut: N bytes missing @ E]` or `) [overruns its container
    by N bytes @ E]`."""
    if "cut" not in r:
        return b")"
    cut = r["cut"]
    count = b"%d byte%s" % (cut["missing"], b"" if cut["missing"] == 1 else b"s")
    if cut["by"] == "file":
        return b") [cut: %s missing @ %d]" % (count, cut["at"])
    return b") [overruns its container by %s @ %d]" % (count, cut["at"])


def rebuild(r, all_mode=False):
    """The text listing's line(s) for one record."""
    kind = r["record"]
    if kind == "file":
        return b"[boxwalk] File: %s\n[boxwalk] Size: %d bytes\n\n" % (text_bytes(r, "path"), r["size"])
    if kind == "error":
        return b"[boxwalk] File: %s\n" % text_bytes(r, "path")
    if kind == "report":
        return indent(r["depth"]) + REPORTS[r["report"]](r) + b"\n"
    if kind == "finding":
        return indent(r["depth"]) + b"[%s %s @ %d: %s]\n" % (
            r["severity"].encode(), r["rule"].encode(), r["offset"], r["message"].encode("utf-8"))
    if kind == "key":
        return indent(r["depth"]) + b'[%d] %s "%s"%s\n' % (r["index"], type_text(r["namespace"]), lossy(r, "name"),
                                                           label_text(r, True))
    if kind == "xtra_tag":
        value = xtra_value(r)
        if "fields" in r:
            value = b"type=%d " % r["value_type"] + fields_text(r["fields"], WORD_FIELDS)
        return indent(r["depth"]) + b'"%s" count=%d %s\n' % (lossy(r, "name"), r["count"], value)
    if kind == "entry":
        return indent(r["depth"]) + b"[%d] " % r["index"] + fields_text(r["fields"], WORD_FIELDS) + b"\n"
    start = indent(r["depth"]) + type_text(r["type"]) + b" (size=%d" % r["size"]
    placed = start + b", @ %d" % r["offset"]
    close = cut_text(r)
    if kind == "box":
        return placed + close + b"\n"
    if kind == "container":
        if not all_mode:
            return start + (b" (skip 4 byte vfh)" if r.get("skips_version_flags") else b"") + b")\n"
        return placed + close + (b" (skip 4 byte vfh)" if r.get("skips_version_flags") else b"") + (
            b" (ignored: not the first moov)" if r.get("ignored") else b"") + b"\n"
    if kind == "leaf":
        return (placed if all_mode else start) + close + label_text(r, all_mode) + b" " + preview(r["payload"]) + b"\n"
    if kind == "decoded":
        shown = values_text(r["values"])
        return placed + close + label_text(r, all_mode) + (b" " + shown if shown else b"") + b"\n"
    if kind == "item":
        label = type_text(r["type"])
        if "key_index" in r:
            label = b'"' + lossy(r, "key") + b'"' + (b"..." if r.get("key_cut") else b"")
        if "values" in r:
            value = values_text(r["values"])
        elif "value" in r:
            value = b"type=%d %s" % (r["data_type"], preview(r["value"]))
        else:
            value = b"(no data)"
        size = b" (size=%d, @ %d%s%s " % (r["size"], r["offset"], close, label_text(r, True)) if all_mode else b" (size=%d) " % r["size"]
        return indent(r["depth"]) + label + size + value + b"\n"
    if kind == "freeform":
        mean = lossy(r, "mean") if "mean" in r else b""
        name = lossy(r, "name") if "name" in r else b""
        if all_mode:
            value = values_text(r["values"]) if "values" in r else b"(no data)"
            return indent(r["depth"]) + b'---- (size=%d, @ %d%s%s mean="%s" name="%s" %s\n' % (
                r["size"], r["offset"], close, label_text(r, True), mean, name, value)
        return indent(r["depth"]) + b'---- (size=%d) mean="%s" name="%s" data=%s\n' % (
            r["size"], mean, name, preview(r["value"]) if "value" in r else b"")
    raise ValueError("unknown record kind %r" % kind)


def unique_keys(pairs):
    """An object whose keys are all different: JSON readers keep only one of twins."""
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise ValueError("a key appears twice: %r" % names)
    return dict(pairs)


def run(boxwalk, options, path):
    return subprocess.run([boxwalk] + options + [path], capture_output=True, check=False)


def check_file(boxwalk, validator, path, mode, alter=None):
    """Problems found for one file in one mode (a list of texts)."""
    text = run(boxwalk, mode, path)
    js = run(boxwalk, mode + ["--json"], path)
    problems = []
    if js.returncode != text.returncode or js.stderr != text.stderr:
        problems.append("status or standard error differ with --json")
    if js.stdout and not js.stdout.endswith(b"\n"):
        problems.append("the JSON output does not end with a line feed")
    rebuilt = b""
    for number, line in enumerate(js.stdout.split(b"\n")[:-1], 1):
        if getattr(alter, "raw", False):
            line = alter(line)
        try:
            record = json.loads(line.decode("utf-8"), object_pairs_hook=unique_keys)
            # The same, each decimal kept as written, for the text it rebuilds.
            exact = load(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            problems.append("line %d is not JSON: %s" % (number, error))
            continue
        if alter and not getattr(alter, "raw", False):
            record = alter(record)
            exact = alter(exact)
        for error in validator.iter_errors(record):
            problems.append("line %d does not fit the schema: %s" % (number, error.message))
        try:
            line = rebuild(exact, mode == ["--all"])
            if mode == ["--all"] and record.get("record") not in ("file", "error"):
                line = one_line(line)
            rebuilt += line
        except (KeyError, ValueError, TypeError) as error:
            problems.append("line %d cannot be rebuilt: %r" % (number, error))
    if rebuilt != text.stdout:
        a, b = rebuilt.split(b"\n"), text.stdout.split(b"\n")
        first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        problems.append("the records do not rebuild the text listing; first difference at text line %d:\n"
                        "  rebuilt: %r\n  text:    %r" % (first + 1, a[first] if first < len(a) else None,
                                                         b[first] if first < len(b) else None))
    return problems


def check_line(r):
    """The --check text line of one check record."""
    line = text_bytes(r, "path")
    if r["status"] == "ok":
        warnings = r.get("warnings", 0)
        if warnings:
            return line + b": ok, %d warning%s\n" % (warnings, b"" if warnings == 1 else b"s")
        return line + b": ok\n"
    if r["status"] == "damaged":
        return line + b": damaged: " + r["message"].encode("utf-8") + b"\n"
    if r["status"] == "other":
        return line + b": other format: " + r["format"].encode("utf-8") + b"\n"
    return line + b": unreadable: " + r["error"].encode("utf-8") + b"\n"


def finding_line(r):
    """The --check --verbose line of one finding record."""
    return (text_bytes(r, "path") + b": " + r["severity"].encode() + b" " + r["rule"].encode() +
            b" @ %d: " % r["offset"] + r["message"].encode("utf-8") + b"\n")


def check_records(boxwalk, validator, path):
    """Problems of the --check records of one file: the check record, then a finding
    record per finding; they fit the schema and give the text line, and with the
    findings the lines of --check --verbose."""
    text = run(boxwalk, ["--check"], path)
    verbose = run(boxwalk, ["--check", "--verbose"], path)
    js = run(boxwalk, ["--check", "--json"], path)
    problems = []
    if js.returncode != text.returncode or js.stderr != text.stderr or verbose.returncode != text.returncode:
        problems.append("--check: status or standard error differ with --json or --verbose")
    lines = js.stdout.split(b"\n")
    if len(lines) < 2 or lines[-1] != b"":
        return problems + ["--check --json: not records: %r" % js.stdout]
    records = [json.loads(line.decode("utf-8"), object_pairs_hook=unique_keys) for line in lines[:-1]]
    record, findings = records[0], records[1:]
    for r in records:
        for error in validator.iter_errors(r):
            problems.append("--check --json does not fit the schema: %s" % error.message)
    if record.get("record") != "check" or any(f.get("record") != "finding" for f in findings):
        return problems + ["--check --json: not a check record and its findings: %r" % js.stdout]
    if record.get("message", " @ %d" % record.get("offset", 0)).endswith(" @ %d" % record.get("offset", 0)) is False:
        problems.append("--check --json: the message does not end with its offset")
    if check_line(record) != text.stdout:
        problems.append("--check: %r does not rebuild %r" % (check_line(record), text.stdout))
    rebuilt = check_line(record) + b"".join(finding_line(f) for f in findings)
    if rebuilt != verbose.stdout:
        problems.append("--check --verbose: %r does not rebuild %r" % (rebuilt, verbose.stdout))
    warnings = sum(1 for f in findings if f["severity"] == "warning")
    if record["status"] == "ok" and warnings > record.get("warnings", 0):
        problems.append("--check --json: %d warning records, %d counted" % (warnings, record.get("warnings", 0)))
    errors = [f for f in findings if f["severity"] == "error"]
    if record.get("problem") == "rule" and (not errors or errors[0]["rule"] != record.get("rule")
                                            or errors[0]["offset"] != record.get("offset")):
        problems.append("--check --json: the problem is not the first error finding")
    if record["status"] == "ok" and errors:
        problems.append("--check --json: an ok file with an error finding")
    return problems


def summary_records(boxwalk, validator, path):
    """Problems of the --summary record of one file: it fits the schema, names the
    file, gives the health line of the text block and the --check verdict, and
    the --csv row says the same."""
    text = run(boxwalk, ["--summary"], path)
    js = run(boxwalk, ["--summary", "--json"], path)
    table = run(boxwalk, ["--summary", "--csv"], path)
    verdict = run(boxwalk, ["--check"], path)
    problems = []
    if js.returncode != text.returncode or js.stderr != text.stderr:
        problems.append("--summary: status or standard error differ with --json")
    lines = js.stdout.split(b"\n")
    if len(lines) != 2 or lines[1] != b"":
        return problems + ["--summary --json: not one record: %r" % js.stdout]
    record = json.loads(lines[0].decode("utf-8"), object_pairs_hook=unique_keys)
    for error in validator.iter_errors(record):
        problems.append("--summary --json does not fit the schema: %s" % error.message)
    health = ("health: " + record.get("health", "")).encode("utf-8")
    if not text.stdout.startswith(b"file " + text_bytes(record, "path") + b"\n"):
        problems.append("--summary: the block does not begin with the record's path")
    if health not in text.stdout.split(b"\n") and (b"  " + health) not in text.stdout.split(b"\n"):
        problems.append("--summary: no line %r" % health)
    words = verdict.stdout[len(text_bytes(record, "path")) + 2:].rstrip(b"\n")
    if words != record.get("health", "").encode("utf-8"):
        problems.append("--summary: health %r is not --check's %r" % (record.get("health"), words))
    rows = list(csv.reader(io.StringIO(table.stdout.decode("utf-8"), newline="")))
    if len(rows) != 2 or len(rows[0]) != len(rows[1]) or rows[1][-1] != record.get("health"):
        problems.append("--summary --csv: not a header and one row ending with the health: %r" % rows)
    elif rows[1][0] != record["path"] or rows[1][1] != record["kind"]:
        problems.append("--summary --csv: the path or kind differ from the record's")
    else:
        # The recorded columns are the record's first value of each fact, and its position.
        row = dict(zip(rows[0], rows[1]))
        recorded = record.get("recorded", {})
        for column in ("created", "make", "model"):
            values = recorded.get(column, {}).get("values", [])
            if row.get(column, "") != (values[0]["value"] if values else ""):
                problems.append("--summary --csv: %s %r is not the record's %r" % (column, row.get(column), values))
        for column in ("latitude", "longitude", "altitude"):
            if column in recorded and (row.get(column) == "" or float(row[column]) != recorded[column]):
                problems.append("--summary --csv: %s %r is not the record's %r" % (column, row.get(column), recorded[column]))
            if column not in recorded and row.get(column, "") != "":
                problems.append("--summary --csv: %s %r with none in the record" % (column, row.get(column)))
    chapters = record.get("chapters")
    if chapters is not None:
        for number, chapter in enumerate(chapters.get("list", []), 1):
            title = "".join("\\n" if c == "\n" else "\\x%02x" % ord(c) if ord(c) < 0x20 or c == "\x7f" else c
                            for c in chapter["title"])
            line = "  chapter %d: %s %s" % (number, chapter["start"], title)
            if line.encode("utf-8") not in text.stdout.split(b"\n"):
                problems.append("--summary: no line %r" % line)
    return problems


def files_under(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if not name.endswith((".golden", ".md", ".tsv", ".sh", ".py")):
                        yield os.path.join(folder, name)
        else:
            yield path


# Altered records that a sound check must notice: (what, alteration, kinds it applies to).
def _bump(field):
    def alter(r):
        if field in r and isinstance(r[field], int):
            r = dict(r)
            r[field] += 1
        return r
    return alter


def _retype(r):
    if "type" in r:
        r = dict(r)
        r["type"] = "\u00a8" + r["type"][1:]
    return r


def _drop_text(r):
    if "payload" in r and "text" in r["payload"]:
        r = dict(r)
        r["payload"] = dict(r["payload"], text=r["payload"]["text"][:-1] if r["payload"]["text"] else "x")
    return r


def _alter_field(r):
    """The first decoded field of a value changed: a number one larger, a text one longer."""
    for value in r.get("values", []):
        for name, field in value.get("fields", {}).items():
            if isinstance(field, bool):
                continue
            if isinstance(field, list) or field is None:
                continue
            changed = field + 1 if isinstance(field, (int, float)) else field + "x"
            values = [dict(v) for v in r["values"]]
            values[r["values"].index(value)]["fields"] = dict(value["fields"], **{name: changed})
            return dict(r, values=values)
    return r


def _extra(r):
    return dict(r, unknown_field=1)


def _twice(line):
    """A record's line with its depth written twice, as a printer that repeated a key would write it."""
    at = line.find(b',"depth":')
    if at < 0:
        return line
    end = at + len(b',"depth":')
    while line[end:end + 1].isdigit():
        end += 1
    return line[:end] + line[at:end] + line[end:]


_twice.raw = True


ALTERATIONS = [("a field the schema does not know", _extra),("a size one larger", _bump("size")), ("an offset one larger", _bump("offset")),
               ("a depth one deeper", _bump("depth")), ("a type byte changed", _retype),
               ("a text one character shorter", _drop_text),
               ("a decoded field changed", _alter_field), ("a key written twice", _twice)]


def main(argv):
    self_test = argv[1:2] == ["--self-test"]
    args = argv[2:] if self_test else argv[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    boxwalk, paths = args[0], list(files_under(args[1:]))
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    if self_test:
        for what, alter in ALTERATIONS:
            caught = any(check_file(boxwalk, validator, p, m, alter) for p in paths for m in ([], ["--all"]))
            print("%s: %s" % (what, "caught" if caught else "NOT CAUGHT"))
            failed += not caught
        return 1 if failed else 0
    for path in paths:
        for mode in ([], ["--all"]):
            problems = check_file(boxwalk, validator, path, mode)
            for problem in problems:
                print("%s %s: %s" % (path, " ".join(mode) or "(plain)", problem))
            failed += bool(problems)
        problems = check_records(boxwalk, validator, path) + summary_records(boxwalk, validator, path)
        for problem in problems:
            print("%s: %s" % (path, problem))
        failed += bool(problems)
    print("json_check: %d files, both modes, --check and --summary, %d failed" % (len(paths), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
