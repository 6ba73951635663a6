#!/usr/bin/env python3
"""Holds `boxwalk --check` against what the peers notice in the same files.

For every file in the paths given (folders searched; golden listings, scripts
and notes passed over) it runs, two files at a time:

  ffmpeg -nostdin -v error -i FILE -t 30 -f null -   (decodes at most 30 s, 120 s timeout)
  ffprobe -v error -show_format -show_streams FILE
  exiftool -validate -warning -error -a FILE...      (one run for a batch of files)
  BOXWALK --check --json FILE

and reports:

(a) each file on which ffmpeg reports an error or ffprobe fails while boxwalk
    finds no error. A peer's complaint that is not about the file's boxes is
    explained by PEER_LIMITS (what ffmpeg 5.1 cannot read, shown with the boxes
    or bytes that prove the case) or FILE_NOTES (one file's bytes); what is left
    unexplained is a gap in the rules and fails the run;
(b) per file, the rules boxwalk found;
(c) each file where boxwalk finds an error no peer notices (ffmpeg's reader,
    as against its decoders of the samples, and ffprobe say nothing, and no
    exiftool warning is the one boxwalk gives), with why the peers miss it
    (MISSED_BY_PEERS, by rule or problem);
(d) each exiftool -validate warning or error, and the finding boxwalk gives for
    it (EXIFTOOL, the table from exiftool's texts to rules); one boxwalk does
    not give is listed with its reason, or fails the run when it has none.

Exits 1 when (a) or an unexplained (d) is not empty.

Usage: rules_peers.py BOXWALK PATH...
"""

import json
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SKIPPED = {".golden", ".py", ".sh", ".md", ".tsv", ".txt", ".json", ".mjs"}
POOL = 2
EXIFTOOL_BATCH = 25


def media_files(paths):
    files = []
    for p in map(Path, paths):
        if p.is_dir():
            files += [f for f in sorted(p.rglob("*")) if f.is_file() and f.suffix not in SKIPPED]
        elif p.is_file():
            files.append(p)
    return files


def run(cmd, timeout=120):
    try:
        c = subprocess.run(cmd, capture_output=True, timeout=timeout)
        return c.returncode, c.stdout.decode("utf-8", "replace"), c.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", "", f"timed out after {timeout} s"


def message_lines(text):
    """A peer's stderr as its distinct messages, without addresses or repeat counts."""
    lines = []
    for line in text.splitlines():
        line = re.sub(r" @ 0x[0-9a-f]+\]", "]", line.strip())
        if line and not line.startswith("Last message repeated") and line not in lines:
            lines.append(line)
    return lines


def exiftool_batch(files):
    """exiftool's Warning and Error lines per file, one run for the batch."""
    _, out, _ = run(["exiftool", "-validate", "-warning", "-error", "-a", *map(str, files)], 600)
    found = {str(f): [] for f in files}
    current = str(files[0]) if len(files) == 1 else None
    for line in out.splitlines():
        if line.startswith("======== "):
            current = line[len("======== "):]
            continue
        m = re.match(r"(Warning|Error)\s*: (.*)", line)
        if m and current in found:
            found[current].append(f"{m.group(1)}: {m.group(2)}")
    return found


class Facts:
    """What boxwalk says of one file; the --all records only when an explanation asks."""

    def __init__(self, boxwalk, path):
        self.boxwalk, self.path = boxwalk, path
        _, out, _ = run([boxwalk, "--check", "--json", str(path)])
        records = [json.loads(line) for line in out.splitlines() if line.strip()]
        self.check = next((r for r in records if r["record"] == "check"), {})
        self.findings = [r for r in records if r["record"] == "finding"]
        self._records = None
        self._summary = None

    @property
    def damaged(self):
        return self.check.get("status") == "damaged"

    def rules(self, severity=None):
        return [f["rule"] for f in self.findings if severity in (None, f["severity"])]

    def records(self):
        if self._records is None:
            _, out, _ = run([self.boxwalk, "--all", "--json", str(self.path)])
            self._records = [json.loads(line) for line in out.splitlines() if line.strip()]
        return self._records

    def summary(self):
        if self._summary is None:
            _, out, _ = run([self.boxwalk, "--summary", "--json", str(self.path)])
            self._summary = json.loads(out) if out.strip() else {}
        return self._summary

    def boxes(self, kind):
        return [r for r in self.records() if r.get("type") == kind and "offset" in r]

    def fields(self, record):
        return record["values"][0]["fields"] if record.get("values") else {}

    def top(self):
        return [r for r in self.records() if r.get("depth") == 0 and "type" in r]

    def bytes_at(self, offset, length):
        with open(self.path, "rb") as f:
            f.seek(offset)
            return f.read(length)


def hexed(data):
    return " ".join(f"{b:02x}" for b in data)


def tops(facts):
    return " ".join(f"{r['type']}@{r['offset']}" for r in facts.top())


# --- (a): what ffmpeg 5.1 cannot read, each shown on the file's own boxes ---

def image_file(facts, _):
    kinds = [r["type"] for r in facts.top()]
    if "moov" in kinds or "meta" not in kinds:
        return None
    ftyp = facts.boxes("ftyp")
    brands = facts.fields(ftyp[0]) if ftyp else {}
    named = [brands.get("major", "")] + list(brands.get("compatible", []))
    if ftyp and "avif" in named:
        return None
    return f"top-level boxes {tops(facts)}: items in a meta, no moov, brands {named if ftyp else 'none (no ftyp)'}"


def no_samples(facts, match):
    if any(r["type"] == "moof" for r in facts.top()):
        return None
    tracks = facts.summary().get("tracks", [])
    # The stream ffmpeg names, or (a message that names none) any.
    chosen = [int(match.group(2))] if match.group(2) else range(len(tracks))
    for index in chosen:
        if index < len(tracks) and tracks[index].get("samples", 0) == 0:
            t = tracks[index]
            return f"stream {index} is track {t.get('id')} ({t.get('codec_string') or t.get('codec')}): 0 samples, and no moof follows"
    return None


def no_tracks(facts, _):
    if facts.summary().get("tracks") or any(r["type"] == "moof" for r in facts.top()):
        return None
    return f"no trak and no moof: top-level boxes {tops(facts)}"


def media_segment(facts, _):
    kinds = [r["type"] for r in facts.top()]
    if "moov" in kinds or "moof" not in kinds:
        return None
    return f"top-level boxes {tops(facts)}: fragments with no moov"


def usac(facts, _):
    for t in facts.summary().get("tracks", []):
        if t.get("codec_string") == "mp4a.40.42":
            esds = facts.boxes("esds")
            return f"track {t['id']} is mp4a.40.42 (esds @ {esds[0]['offset'] if esds else '?'}: audio object type 42)"
    return None


def encrypted(facts, _):
    for schm in facts.boxes("schm"):
        scheme = facts.fields(schm).get("scheme")
        if scheme in ("cenc", "cbcs", "cbc1", "cens"):
            return f"schm @ {schm['offset']} names scheme {scheme}: the samples are encrypted"
    return None


def float_als(facts, _):
    for esds in facts.boxes("esds"):
        if facts.fields(esds).get("audio_object_type") == 36:
            entries = [r for r in facts.records() if r["record"] == "entry" and r["fields"].get("format") == "mp4a"]
            bits = entries[0]["fields"].get("sample_size") if entries else None
            if bits == 32:
                return f"esds @ {esds['offset']}: audio object type 36 (ALS), sample entry of 32-bit samples (floating point)"
    return None


def grid_primary(facts, _):
    pitm = facts.boxes("pitm")
    if not pitm:
        return None
    primary = facts.fields(pitm[0]).get("item")
    for item in (r for r in facts.records() if r["record"] == "entry" and "primary" in r["fields"]):
        f = item["fields"]
        if f.get("item") == primary and f.get("item_type") == "grid":
            at, length = f.get("offset"), f.get("length")
            return (f"pitm names item {primary}, a grid: its {length} bytes @ {at} "
                    f"({hexed(facts.bytes_at(at, length))}) are the grid's rows, columns and size, not AV1")
    return None


# (peer, message pattern, what proves the case on this file, why it is not a fault of the boxes)
PEER_LIMITS = [
    ("ffmpeg|ffprobe", r"moov atom not found|Invalid data found when processing input", image_file,
     "an image file: ffmpeg 5.1 reads the items of a top-level meta only when the ftyp names avif"),
    ("ffmpeg", r"Cannot determine format of input stream (\d+):(\d+) after EOF|Error marking filters as finished", no_samples,
     "a track with no samples (an init segment, or an empty track): ffmpeg cannot learn its decoder's format without a frame"),
    ("ffmpeg", r"Output file #0 does not contain any stream", no_tracks,
     "a moov with no track: there is nothing to decode (boxwalk: info structure.movie)"),
    ("ffmpeg|ffprobe", r"trun track id unknown, no tfhd was found|error reading header|Invalid data found when processing input",
     media_segment, "a media segment: its tracks are in the init segment's moov, which ffmpeg is not given"),
    ("ffmpeg|ffprobe", r"Function not implemented|Audio object type 42 is not implemented|ffprobe exited with status 1|Could not open codec",
     usac, "USAC (xHE-AAC): ffmpeg 5.1 has no decoder for it, and ffprobe -show_streams fails opening one"),
    ("ffmpeg|ffprobe", r"^\[(aac|h264|hevc|mjpeg|NULL|null)\]|Error while decoding stream|Invalid NAL unit|SEI type|non-intra slice|"
     r"non monotonically increasing dts|Cannot determine format of input stream|Error marking filters as finished", encrypted,
     "the samples are encrypted: ffmpeg decodes them without the key"),
    ("ffmpeg", r"^\[als\] MLZ|Error while decoding stream", float_als,
     "ffmpeg 5.1's ALS decoder fails on floating-point (MLZ) streams: a fault of the decoder or the coded stream, not the boxes"),
    ("ffmpeg|ffprobe", r"^\[libdav1d\] Unknown OBU type|Cannot determine format of input stream|Error marking filters as finished",
     grid_primary, "ffmpeg 5.1 decodes the primary item as AV1; a grid item's data is its layout, which it does not know"),
]

# One file's case, proven by its bytes: (file name, bytes at offsets, messages covered, why).
FILE_NOTES = [
    ("steam_at_mention_IDX_34_RAND_4491956654166691611931.m4a",
     [(276, "08 00 ac 44")],
     r"non monotonically increasing dts|^\[aac\]|Error while decoding stream",
     "a fuzzer's mutation: mdhd's timescale is 134261828 (0x0800ac44, was 44100), so each 1024-tick sample lasts "
     "7.6 us and ffmpeg's rounded timestamps repeat (boxwalk: warning tracks.audio_timescale); 2 of the 52 AAC frames "
     "fail to decode, though stsz and stco lay the samples end to end inside the mdat [4096, 29677): the frames' own "
     "bytes were mutated"),
]


def explain(facts, peer, line):
    """Why a peer's message is no fault of the boxes, or None."""
    for peers, pattern, proves, why in PEER_LIMITS:
        match = re.search(pattern, line)
        if peer in peers.split("|") and match:
            shown = proves(facts, match)
            if shown:
                return f"{why} [{shown}]"
    for name, shown, pattern, why in FILE_NOTES:
        if facts.path.name == name and re.search(pattern, line):
            if all(hexed(facts.bytes_at(at, len(bytes.fromhex(h)))) == h for at, h in shown):
                return f"{why} [bytes " + ", ".join(f"@ {at}: {h}" for at, h in shown) + "]"
    return None


# --- (c): why the peers do not notice what a rule finds ---

MISSED_BY_PEERS = {
    "tables.chunk_in_mdat": "ffmpeg reads each sample where the chunk offsets say, whatever box holds the bytes; exiftool does not read the sample tables",
    "tables.chunk_in_file": "ffmpeg stops at the end of the file without an error when the last samples are missing; exiftool does not read the sample tables",
    "tables.media_duration": "ffmpeg takes the samples' durations and does not compare them with mdhd; exiftool shows mdhd's duration as it is",
    "tables.stsc_chunks": "ffmpeg passes over stsc entries that name chunks the file lacks; exiftool does not read the tables",
    "tables.entry_count": "ffmpeg reads the entries the bytes hold; exiftool does not read the tables",
    "tables.timescale": "ffmpeg takes a timescale of 1 for 0 (it says so, at warning level); exiftool shows 0",
    "tables.chunk_overlap": "ffmpeg reads the shared bytes twice; exiftool does not read the tables",
    "structure.required": "ffmpeg makes what it can of a moov, trak or stbl without its mandatory boxes, and skips the rest; exiftool lists the boxes it finds",
    "structure.once": "ffmpeg and exiftool take the first (or the last) of the boxes",
    "structure.placement": "ffmpeg and exiftool look for each box only where they expect it",
    "tracks.id": "ffmpeg numbers streams itself; exiftool lists each tkhd",
    "items.reference": "ffmpeg 5.1 reads no item references; exiftool lists them without resolving them",
    "metadata.value": "ffmpeg and exiftool show the value they find, whatever its type or length",
    "fragments.run_data": "ffmpeg reads each run where its offsets say and decodes what it finds there; exiftool does not read the runs",
    "trailing_bytes": "ffmpeg and exiftool stop at a header that does not fit in what is left of the file",
    "malformed": "ffmpeg and exiftool stop reading at a box that cannot be, or read on past it",
    "file_cut": "ffmpeg and exiftool read what is there",
    "overrun": "ffmpeg and exiftool read a child that runs past its parent as if the parent were larger",
    "second_moov": "ffmpeg reads the first moov; exiftool says so only as a duplicate tag",
}


# A message of a decoder of the samples, not of the file's reader.
DECODER = re.compile(r"^\[(?!mov,)[^\]]+\]|^Error while decoding stream|^Error while opening decoder|"
                     r"non monotonically increasing dts|Cannot determine format of input stream|Error marking filters")


def problem_of(facts):
    """boxwalk's first error, as a rule or a structure problem."""
    c = facts.check
    return c.get("rule") or c.get("problem")


# --- (d): exiftool's warnings and the findings they match ---

# Boxes a parent may hold more than once: (exiftool's name of the parent, why).
MAY_REPEAT = {
    "trun": ("TrackFragment", "a traf holds zero or more runs"),
    "colr": ("SampleDesc", "a sample entry may hold several colr, the most accurate first; a reader takes the one it prefers"),
}


def exif_duplicate(facts, m):
    tag, where = m.group(1), m.group(2)
    if where.endswith("ItemList"):
        return ("metadata.duplicate", None) if "metadata.duplicate" in facts.rules() else (None, None)
    if tag == "moov" and where == "MOV":
        return ("second_moov", None) if facts.check.get("problem") == "second_moov" else (None, None)
    if "structure.once" in facts.rules():
        return ("structure.once", None)
    if tag in MAY_REPEAT and where.endswith(MAY_REPEAT[tag][0]):
        return (None, f"{len(facts.boxes(tag))} {tag}: {MAY_REPEAT[tag][1]}")
    parents = {"MOV": None, "MOV-MovieFragment": "moof", "MOV-MovieFragment-TrackFragment": "traf",
               "MOV-Movie": "moov", "MOV-Movie-UserData": "udta", "MOV-Meta-ItemReference": "iref"}
    if where in parents:
        boxes = facts.boxes(tag)
        if where == "MOV" and len(boxes) > 1:
            return (None, f"{len(boxes)} top-level {tag} boxes: a file may hold many (one per fragment, per event)")
        holders = parents[where]
        if holders and len(facts.boxes(holders)) > 1:
            return (None, f"exiftool counts the {tag} of all {len(facts.boxes(holders))} {holders} boxes as one: each holds one")
        if tag == "titl" and where == "MOV-Movie-UserData":
            langs = [facts.fields(b).get("lang") for b in boxes]
            return (None, f"3GPP titl once per language ({', '.join(map(str, langs))}): allowed")
        if tag == "pssh" and len(boxes) > 1:
            return (None, f"{len(boxes)} pssh boxes, one per DRM system: allowed")
        if tag in ("auxl", "dimg", "thmb", "cdsc") and where == "MOV-Meta-ItemReference":
            froms = [facts.fields(b).get("from") for b in boxes]
            return (None, f"{tag} references from items {froms}: one box per item, allowed")
    if where.endswith("SampleDesc"):
        stsd = [facts.fields(b).get("entries", 0) for b in facts.boxes("stsd")]
        if any(n > 1 for n in stsd):
            return (None, f"stsd with {max(stsd)} entries: exiftool counts the boxes of all entries together, each entry holds one")
    return (None, None)


def exif_truncated(facts, m):
    if facts.damaged and facts.check.get("problem") in ("file_cut", "overrun", "malformed", "trailing_bytes"):
        return (facts.check["problem"], None)
    meta = [b for b in facts.boxes("meta") if b["path"][:1] != ["meta"]]
    for b in meta:
        head = facts.bytes_at(b["offset"] + b["header_length"], 8)
        if head[4:8] == b"hdlr":
            return (None, f"meta @ {b['offset']} has no version and flags (QuickTime's form: {hexed(head)} is its hdlr's "
                          "header); exiftool reads them as version and flags, then a box of type 00000000 that runs out")
    return (None, None)


def exif_format(facts, m):
    kinds = [r["type"] for r in facts.top()]
    if facts.damaged:
        return (facts.check.get("problem"), None)
    if "structure.ftyp_first" in facts.rules():
        return ("structure.ftyp_first", None)
    if kinds[:1] == ["styp"]:
        return (None, "a media segment (styp first): a file exiftool does not know")
    return (None, None)


def exif_time_zero(facts, m):
    early = [(b["type"], b["offset"], facts.fields(b).get("created")) for b in facts.boxes("mvhd") + facts.boxes("tkhd") + facts.boxes("mdhd")
             if str(facts.fields(b).get("created", "9999")) < "1970"]
    if early:
        t, at, when = early[0]
        return (None, f"{t} @ {at} created {when}: a time before 1970, which exiftool takes for one counted from 1970 "
                      "and shifts; as a count from 1904 it is valid, and no rule reads the headers' dates")
    return (None, None)


def exif_index_zero(facts, m):
    return (None, "items of type 00000000, as tag editors blank them, name no key: metadata.duplicate passes over them")


def exif_xmp_value(facts, m):
    return (None, "a value inside the XMP packet (its property's own syntax), not the boxes nor the packet's soundness")


def exif_limit(facts, m):
    if facts.damaged:
        return (facts.check.get("problem"), None)
    return (None, None)


# exiftool's text -> what gives the matching finding (a rule, or --check's problem) or why boxwalk gives none.
EXIFTOOL = [
    (r"Warning: Duplicate tag '(.+?)' at (.+)", exif_duplicate),
    (r"Warning: Truncated '(.+?)' data", exif_truncated),
    (r"Error: (Unknown file type|File format error)", exif_format),
    (r"Warning: \[minor\] Skipping '(.+?)' atom > 128 MB", exif_limit),
    (r"Warning: \[minor\] Patched incorrect time zero", exif_time_zero),
    (r"Warning: Duplicate index 0 at .*ItemList", exif_index_zero),
    (r"Warning: \[minor\] Boolean value for XMP-", exif_xmp_value),
]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    boxwalk, files = argv[1], media_files(argv[2:])
    batches = [files[i:i + EXIFTOOL_BATCH] for i in range(0, len(files), EXIFTOOL_BATCH)]

    def peers(path):
        ffmpeg = run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-t", "30", "-f", "null", "-"])
        ffprobe = run(["ffprobe", "-v", "error", "-show_format", "-show_streams", str(path)])
        return path, ffmpeg, ffprobe, Facts(boxwalk, path)

    with ThreadPoolExecutor(POOL) as pool:
        exif_jobs = [pool.submit(exiftool_batch, b) for b in batches]
        results = list(pool.map(peers, files))
        exif = {}
        for job in exif_jobs:
            exif.update(job.result())

    gaps, limits, found, unnoticed, exif_rows, exif_unexplained = [], [], [], [], [], []
    for path, ffmpeg, ffprobe, facts in results:
        name = str(path)
        said = [("ffmpeg", line) for line in message_lines(ffmpeg[2])]
        said += [("ffprobe", line) for line in message_lines(ffprobe[2])]
        if ffprobe[0] != 0:
            said.append(("ffprobe", f"ffprobe exited with status {ffprobe[0]}"))
        unexplained, reasons = [], {}
        for peer, line in said:
            why = explain(facts, peer, line)
            if why is None and line.startswith("ffprobe exited"):
                # ffprobe fails for what its own messages said.
                why = next((w for w, lines in reasons.items() if any(l.startswith("ffprobe:") for l in lines)), None)
            if why:
                reasons.setdefault(why, []).append(f"{peer}: {line}")
            else:
                unexplained.append((peer, line))
        for why, lines in reasons.items():
            limits.append(f"{name}: {why}\n    " + "\n    ".join(lines[:4])
                          + (f"\n    ... and {len(lines) - 4} more messages" if len(lines) > 4 else ""))
        if unexplained and not facts.damaged:
            gaps.append(f"{name}: boxwalk: {facts.check.get('status')}"
                        + (f" ({', '.join(facts.rules())})" if facts.rules() else "")
                        + "".join(f"\n    {peer}: {line}" for peer, line in unexplained))

        counted = {}
        for f in facts.findings:
            key = f"{f['rule']} ({f['severity']})"
            counted[key] = counted.get(key, 0) + 1
        first = facts.check.get("problem")
        if first and first != "rule":
            counted = {f"damaged: {first}": 1, **counted}
        if counted:
            found.append(f"{name}: " + ", ".join(k + (f" x{n}" if n > 1 else "") for k, n in counted.items()))

        exif_lines = exif.get(name, [])
        exif_matched = False
        for line in exif_lines:
            for pattern, match_of in EXIFTOOL:
                m = re.match(pattern, line)
                if m:
                    given, why = match_of(facts, m)
                    break
            else:
                given, why = None, None
            if given:
                exif_matched = True
                exif_rows.append(f"{name}: {line}\n    boxwalk: {given}")
            elif why:
                exif_rows.append(f"{name}: {line}\n    not given: {why}")
            else:
                exif_unexplained.append(f"{name}: {line}\n    boxwalk: {facts.check.get('status')}, rules: {', '.join(facts.rules()) or 'none'}")

        # A peer notices a fault of the boxes when its reader (not a decoder
        # of the samples) complains, or exiftool's warning is the one boxwalk gives.
        reader = [(p, l) for p, l in unexplained if not DECODER.search(l)]
        if facts.damaged and not reader and not exif_matched:
            problem = problem_of(facts)
            why = MISSED_BY_PEERS.get(problem, "(no reason given yet)")
            decoders = sorted({m.group(1) for _, l in unexplained if (m := re.match(r"\[(\w+)\]", l))})
            said = f"; ffmpeg's decoders ({', '.join(decoders)}) fail on some samples" if decoders else ""
            unnoticed.append(f"{name}: {facts.check.get('message')}\n    {why}{said}")

    def section(title, rows):
        print(f"== {title}: {len(rows)}")
        for row in rows:
            print(row)
        print()

    section("(a) ffmpeg errs or ffprobe fails, boxwalk finds no error", gaps)
    section("    peer messages that are no fault of the boxes", limits)
    section("(b) rules boxwalk found, per file", found)
    section("(c) errors boxwalk finds that no peer notices", unnoticed)
    section("(d) exiftool -validate, and boxwalk's matching finding", exif_rows)
    section("(d) exiftool -validate texts boxwalk neither gives nor explains", exif_unexplained)
    print(f"{len(files)} files")
    return 1 if gaps or exif_unexplained else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
