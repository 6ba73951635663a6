#!/usr/bin/env python3
"""Checks `boxwalk --summary --json` against ffprobe's and mediainfo's reading of each file.

For every file with tracks in the folders given (default tests/data/tracks and
tests/data/real), each stream ffprobe reports (`ffprobe -v error -show_format
-show_streams -of json`) is matched to the summary's track of the same ID
(ffprobe's `id`, else the stream's position) and compared, after these
conversions:

  codec_name     the codec string's first part: h264 -> avc1/avc3, hevc ->
                 hvc1/hev1, av1 -> av01, vp9 -> vp09, aac -> mp4a.40.*,
                 mpeg4 -> mp4v.20.*, ac3 -> ac-3, eac3 -> ec-3, opus, flac, alac
  width, height  the coded size, equal
  avg_frame_rate the fraction's value, within 0.1 % of the average frame rate
  r_frame_rate   when the summary says the rate is constant, within 0.1 % of it
  nb_frames      the sample count, equal
  duration       the media's duration less the first edit's skipped start
                 (media_time), no longer than that edit (a fragmented file's
                 edit of duration 0: the media's whole): ffprobe's stream
                 covers what the edit list shows, within 2 ms. Where ffprobe
                 takes mdhd's duration and the samples' sum differs, the note
                 shows the mdhd bytes
  bit_rate       the track's bitrate (sample bytes over the media's duration),
                 within 2 %; not for a fragmented file with sidx, where ffprobe
                 counts the first fragment's bytes alone; where ffprobe's is
                 the nominal rate in dac3/dec3 (AC-3, E-AC-3) or the esds's
                 avg_bitrate, a note
  channels, sample_rate  equal; not for an iamf entry, which leaves both 0
                 (ffprobe then guesses the rate from the media timescale)
  rotation       ffprobe's display matrix rotation is counter-clockwise: the
                 summary's (clockwise) is (-rotation) mod 360
  channels, sample_rate  0 from ffprobe is "not known", equal to none
and the format's duration with the summary's duration within 1 ms, its
bit_rate with the summary's bitrate within 1 %.

mediainfo (`mediainfo --Output=JSON`): its General track:

  Duration        the summary's duration within 1.5 ms (it writes milliseconds)
  OverallBitRate  the summary's bitrate within 1 %
  Encoded_Date    mvhd's creation time: "2024-01-02 03:04:05 UTC" is the
                  summary's created "2024-01-02T03:04:05Z" from moov/mvhd
  Title, Recorded_Date  one of the values the summary's title, date (the
                  year or date tag: ©day, yrrc, a voice memo's udta/date)
                  found, equal ("\n" written " / ", "T...Z" as " ... UTC")
  xyz             its ISO 6709 point within 0.0001 degrees of one of the
                  summary's positions

each Video, Audio and Text track, by ID, after these conversions:

  Width, Height   the coded size, equal
  Channels, SamplingRate  equal
  CodecID         the sample entry's type, the codec string's first part
                  ("mp4a-40-2" is mp4a.40.2); an encrypted entry's (encv,
                  enca) is not compared: the summary names the original format
  FrameRate       video: the average frame rate within 0.1 %
  FrameRate_Mode  CFR when the summary's rate is constant, VFR when variable
  FrameCount      not the sample count: the presented duration over the mean
                  sample duration, duration * samples / media duration,
                  within 1; for PCM it counts chunks, and its SamplingCount
                  equals the summary's samples instead
  Duration        the track's duration (tkhd) within 1.5 ms
  Language        the summary's, when mediainfo states one and the summary's
                  is not "und"; Macintosh language code 0 (mac:0) is English
  Format          the codec string starts with one of those MEDIAINFO_FORMATS
                  gives for it ("AVC": avc1., avc3.), else is the format
  Format_Profile, Format_Level  the summary's profile and level, equal
                  (MEDIAINFO_PROFILES: "Main Still" is Main Still Picture),
                  when the summary has them (a configuration states them)
  BitRate         the track's bitrate within 2 %
  Rotation        the summary's rotation (both clockwise), equal
  BitDepth        the summary's bit_depth, when it has one (the configuration
                  or a PCM entry states it; else mediainfo reads the stream)
  PixelAspectRatio  the summary's pixel_aspect (pasp) within 0.0015
  DisplayAspectRatio  tkhd's display width over height within 0.0015 (where
                  tkhd shows another size, mediainfo's is the coded size by
                  pasp's pixel aspect: a note)
  colour_primaries, transfer_characteristics, matrix_coefficients  the
                  summary's colour names, by MEDIAINFO_COLOUR (mediainfo's
                  name to the decoders' name of the same code); where no colr
                  or vpcC states them, mediainfo's are the stream's: a note
Image tracks are the items, by item ID: the one of the primary item gives
the photo's Width, Height and CodecID (the codec string's first part). For
a file with no tracks, ffprobe's video stream is the primary image: its
width and height are the photo's. For a track with composition offsets
(ctts), ffprobe's duration may be its first edit's: its presentation runs past
the samples' decode end.

Where a peer is wrong, or reads a field the summary does not take, the
difference is printed as a note with the bytes that show it and does not fail.
A fragmented file whose edit list ends before its fragments do is played
whole by both peers: its differences are all notes, with the edit's bytes.

Lists every difference and exits 1 if there was any.

With --mp4box, the codec strings alone, against npm mp4box's getInfo()
(tests/mp4box_codecs.mjs, web/node_modules after `npm ci` in web/), for every
file in which mp4box finds tracks; see compare_mp4box for the conversions.

Usage:
  summary_check.py [--mp4box] BOXWALK [DIR]...
  summary_check.py --self-test [--mp4box] BOXWALK [DIR]...
      feeds the comparison altered summaries (each compared value of each file
      changed in turn) and fails unless every alteration is caught.
"""

import copy
import json
import pathlib
import subprocess
import sys
from fractions import Fraction

CODEC_PREFIXES = {
    "h264": ("avc1.", "avc3."), "hevc": ("hvc1.", "hev1."), "av1": ("av01.",),
    "vp9": ("vp09.",), "aac": ("mp4a.40.",), "mpeg4": ("mp4v.20.",), "ac3": ("ac-3",),
    "eac3": ("ec-3",), "opus": ("opus",), "flac": ("flac",), "alac": ("alac",),
}
SUFFIXES = {".mp4", ".mov", ".m4a", ".3gp", ".m4s", ".m4v", ".m4b", ".3g2", ".heic", ".heif",
            ".avif"}


# mediainfo's Format: the codec strings (their start) it stands for. A format
# not here is compared with the codec string itself ("iamf", "wvtt").
MEDIAINFO_FORMATS = {
    "AVC": ("avc1.", "avc3.", "avc1", "avc3"), "HEVC": ("hvc1.", "hev1.", "hvc1", "hev1"),
    "AV1": ("av01.",), "VP9": ("vp09.",), "VP8": ("vp08.",), "AAC": ("mp4a.40.",),
    "MPEG-4 Visual": ("mp4v.20",), "AC-3": ("ac-3",), "E-AC-3": ("ec-3",), "Opus": ("opus",),
    "FLAC": ("flac",), "ALAC": ("alac",), "ALS": ("mp4a.40.36",), "MPEG Audio": ("mp4a.6b", "mp4a.69", ".mp3"),
    "PCM": ("raw", "twos", "sowt", "lpcm", "in24", "in32", "fl32", "fl64", "ipcm"),
    "Timed Text": ("tx3g", "text"), "AMR": ("samr", "sawb"), "JPEG": ("jpeg", "mjpa", "mjpb", "mp4v.6c"),
    "ProRes": ("apch", "apcn", "apcs", "apco", "ap4h", "ap4x"), "AVS3": ("avs3",),
    "VVC": ("vvc1", "vvi1"), "H.263": ("s263", "h263"), "USAC": ("mp4a.40.42",),
    "EIA-608": ("c608",), "EIA-708": ("c708",), "Dolby Vision": ("dvh1", "dvhe", "dva1", "dvav"),
}
# mediainfo's Format_Profile where its words are not the decoders': HEVC's
# general_profile_idc 3 and 4.
MEDIAINFO_PROFILES = {"Main Still": "Main Still Picture", "Format Range": "Rext"}
# mediainfo's colour names, each to the decoders' name of the same code point
# (src/decoders/names.cpp); for the matrix it calls codes 5 and 6 both BT.601.
MEDIAINFO_COLOUR = {
    "colour_primaries": ("primaries", {
        "BT.709": ("BT.709",), "BT.601 PAL": ("BT.470 System B, G (historical)",),
        "BT.601 NTSC": ("BT.601",), "BT.470 System M": ("BT.470 System M (historical)",),
        "SMPTE 240M": ("SMPTE 240",), "BT.2020": ("BT.2020, BT.2100",),
        "DCI P3": ("SMPTE RP 431-2",), "Display P3": ("SMPTE EG 432-1",),
        "XYZ": ("SMPTE 428 (CIE 1931 XYZ)",), "EBU Tech 3213": ("EBU Tech. 3213-E",),
        "Generic film": ("Generic film (color filters using illuminant C)",)}),
    "transfer_characteristics": ("transfer", {
        "BT.709": ("BT.709",), "BT.601": ("BT.601",), "sRGB/sYCC": ("sRGB or sYCC",),
        "PQ": ("SMPTE ST 2084, ITU BT.2100 PQ",), "HLG": ("BT.2100 HLG, ARIB STD-B67",),
        "Linear": ("Linear",), "BT.2020 (10-bit)": ("BT.2020 10-bit systems",),
        "BT.2020 (12-bit)": ("BT.2020 12-bit systems",), "SMPTE 240M": ("SMPTE 240 M",),
        "BT.470 System M": ("BT.470 System M (historical)",),
        "BT.470 System B/G": ("BT.470 System B, G (historical)",), "SMPTE 428M": ("SMPTE ST 428",),
        "BT.1361": ("BT.1361",), "xvYCC": ("IEC 61966-2-4",)}),
    "matrix_coefficients": ("matrix", {
        "RGB": ("Identity matrix",), "Identity": ("Identity matrix",), "BT.709": ("BT.709",),
        "BT.601": ("BT.601", "BT.470 System B, G (historical)"), "FCC 73.682": ("US FCC 73.628",),
        "BT.470 System B/G": ("BT.470 System B, G (historical)",), "SMPTE 240M": ("SMPTE 240 M",),
        "YCgCo": ("YCgCo",), "BT.2020 non-constant": ("BT.2020 non-constant luminance, BT.2100 YCbCr",),
        "BT.2020 constant": ("BT.2020 constant luminance",), "ICtCp": ("BT.2100 ICtCp",),
        "Y'D'zD'x": ("SMPTE ST 2085 YDzDx",)}),
}


def summary_of(boxwalk, path):
    out = subprocess.run([boxwalk, "--summary", "--json", str(path)], capture_output=True,
                         text=True, check=False).stdout
    return json.loads(out.splitlines()[0])


def probe_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of",
                          "json", str(path)], capture_output=True, text=True, check=False)
    return json.loads(out.stdout) if out.returncode == 0 and out.stdout else None


def rotation_of(stream):
    for side in stream.get("side_data_list", []):
        if "rotation" in side:
            return (-int(side["rotation"])) % 360
    return 0


def close(a, b, relative=None, absolute=None):
    if relative is not None:
        return abs(a - b) <= relative * max(abs(a), abs(b))
    return abs(a - b) <= absolute


def records_of(boxwalk, path):
    """The --all --json records of a file, each as a dict, in file order."""
    out = subprocess.run([boxwalk, "--all", "--json", str(path)], capture_output=True,
                         text=True, check=False).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def info_of(path):
    out = subprocess.run(["mediainfo", "--Output=JSON", str(path)], capture_output=True,
                         text=True, check=False)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    media = json.loads(out.stdout).get("media") or {}
    return media.get("track", [])


def hex_at(path, offset, length):
    """The bytes that show a fact: "@offset: xx xx ...", at most 48 of them."""
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read(min(length, 48))
    return f"@{offset}: " + " ".join(f"{b:02x}" for b in data)


class Boxes:
    """A file's records, looked up by the track they belong to."""

    def __init__(self, path, records):
        self.path = path
        self.records = records

    def in_track(self, tkhd_offset, box_type):
        """The decoded records of `box_type` inside the trak whose tkhd is at
        `tkhd_offset` (between it and the next tkhd)."""
        inside = False
        found = []
        for r in self.records:
            if r.get("record") == "decoded" and r.get("type") == "tkhd":
                if inside:
                    break
                inside = r["offset"] == tkhd_offset
            elif inside and r.get("record") == "decoded" and r.get("type") == box_type:
                found.append(r)
        return found

    def first_edit(self, tkhd_offset):
        """The first elst entry that shows media in the trak: (its record, duration)."""
        inside = in_elst = False
        for r in self.records:
            if r.get("record") == "decoded":
                if r.get("type") == "tkhd":
                    if inside:
                        return None
                    inside = r["offset"] == tkhd_offset
                in_elst = inside and r.get("type") == "elst"
            elif in_elst and r.get("record") == "entry":
                f = r.get("fields", {})
                if f.get("media_time", -1) >= 0:
                    return r
        return None

    def fields(self, record):
        values = record.get("values") or [{}]
        return values[0].get("fields", {})

    def show(self, record):
        return hex_at(self.path, record["offset"], record.get("size", 32))


def path_of(boxes):
    return boxes.path if boxes else None


def tkhd_offset(track):
    return next((s["offset"] for s in track.get("sources", []) if s["path"].endswith("tkhd")), None)


def media_scale(boxes, track):
    mdhd = boxes.in_track(tkhd_offset(track), "mdhd") if boxes else []
    return (mdhd[0], boxes.fields(mdhd[0])) if mdhd else (None, {})


def compare(summary, probe, made=None, boxes=None, notes=None):
    """The differences between a summary record and ffprobe's reading; `made`,
    when given, gets each value compared: "duration", (track id, key)."""
    problems = []
    made = set() if made is None else made
    notes = [] if notes is None else notes
    tracks = summary.get("tracks", [])
    fmt = probe.get("format", {})
    if "duration" in fmt and "duration" in summary:
        made.add("duration")
        if not close(float(fmt["duration"]), summary["duration"]["seconds"], absolute=0.001):
            problems.append(f"duration {summary['duration']['seconds']} != ffprobe {fmt['duration']}")
    if "bit_rate" in fmt and "bitrate" in summary:
        made.add("bitrate")
        if not close(float(fmt["bit_rate"]), summary["bitrate"], relative=0.01):
            problems.append(f"bitrate {summary['bitrate']} != ffprobe {fmt['bit_rate']}")
    for position, stream in enumerate(probe.get("streams", [])):
        kind = stream.get("codec_type")
        if kind not in ("video", "audio") or stream.get("disposition", {}).get("attached_pic"):
            continue  # cover art is an item, not a track
        wanted = int(stream["id"], 16) if "id" in stream else None
        track = next((t for t in tracks if t["id"] == wanted), None)
        if track is None and position < len(tracks):
            track = tracks[position]
        name = f"track {wanted if wanted is not None else position + 1}"
        photo = summary.get("photo")
        if not tracks and photo is not None and kind == "video":
            # A still image: ffprobe's one stream is the primary image.
            made.update(("photo", k) for k in ("width", "height") if stream.get(k, 0) != 0)
            for key in ("width", "height"):
                if stream.get(key, 0) == 0:
                    notes.append(f"primary image: ffprobe has no {key} (0) for a {photo.get('grids')}"
                                 f"-grid image") if photo.get("grids") else None
                elif stream[key] != photo.get(key):
                    problems.append(f"primary image: {key} {photo.get(key)} != ffprobe {stream[key]}")
            continue
        if track is None and not tracks and photo is None and stream.get("width", 0) == 0 and \
                summary.get("health", "").startswith("damaged"):
            # An image item ffprobe finds, 0x0, in a meta the file cuts short,
            # where the summary finds no image.
            notes.append(f"{name}: ffprobe's {stream.get('codec_name')} image of no size in a "
                         f"damaged file ({summary['health']}): {hex_at(path_of(boxes), 0, 48)}")
            continue
        if track is None:
            problems.append(f"{name}: no track in the summary")
            continue
        tid = track["id"]
        codec = stream.get("codec_name")
        if codec in CODEC_PREFIXES:
            made.add((tid, "codec_string"))
        if codec in CODEC_PREFIXES and not track["codec_string"].startswith(CODEC_PREFIXES[codec]):
            problems.append(f"{name}: codec string {track['codec_string']} for ffprobe {codec}")
        if kind == "video":
            made.update({(tid, "rotation")} | {(tid, k) for k in ("width", "height") if k in stream})
            for key in ("width", "height"):
                if key in stream and stream[key] != track.get(key):
                    problems.append(f"{name}: {key} {track.get(key)} != ffprobe {stream[key]}")
            rate = track.get("frame_rate")
            avg = stream.get("avg_frame_rate", "0/0")
            if avg != "0/0":
                made.add((tid, "frame_rate"))
                if rate is None or not close(float(Fraction(avg)), rate["average"], relative=0.001):
                    problems.append(f"{name}: frame rate {rate} != ffprobe average {avg}")
            if rate is not None and rate.get("constant") and stream.get("r_frame_rate", "0/0") != "0/0":
                if close(float(Fraction(stream["r_frame_rate"])), rate["average"], relative=0.001):
                    pass
                elif avg != "0/0" and close(float(Fraction(avg)), rate["average"], relative=0.001):
                    # r_frame_rate is ffprobe's guess at a base rate from the codec's
                    # timing; its average, from the samples, agrees.
                    stts = boxes.in_track(tkhd_offset(track), "stts") if boxes else []
                    notes.append(f"{name}: ffprobe's r_frame_rate {stream['r_frame_rate']} is its "
                                 f"guess; every stts delta is one ({rate['average']} fps): "
                                 f"{boxes.show(stts[0]) if stts else ''}")
                else:
                    problems.append(f"{name}: constant rate {rate['average']} != ffprobe "
                                    f"{stream['r_frame_rate']}")
            if rotation_of(stream) != track.get("rotation"):
                tkhd = [r for r in (boxes.records if boxes else []) if r.get("type") == "tkhd"
                        and r.get("offset") == tkhd_offset(track)]
                if rotation_of(stream) % 90 != 0 and tkhd:
                    notes.append(f"{name}: ffprobe's rotation {rotation_of(stream)} from a matrix "
                                 f"that turns by no multiple of 90: "
                                 f"{hex_at(boxes.path, tkhd[0]['offset'] + 48, 36)}")
                else:
                    problems.append(f"{name}: rotation {track.get('rotation')} != ffprobe "
                                    f"{rotation_of(stream)}")
        else:
            made.update((tid, k) for k in ("channels", "sample_rate") if k in stream)
            theirs = {"channels": int(stream.get("channels", 0)),
                      "sample_rate": int(stream.get("sample_rate", 0))}
            for key, value in theirs.items():
                ours = track.get(key) or 0
                entry = next((s for s in track.get("sources", []) if "/stsd/" in s["path"]), None)
                if entry and entry["path"].endswith("/iamf"):
                    # An IAMF entry leaves its channel count and rate 0: they are in
                    # the IA sequence header, in the samples. Not compared.
                    made.discard((tid, key))
                    if value != ours:
                        notes.append(f"{name}: ffprobe's {key} {value} is its guess (the media "
                                     f"timescale for a rate) where the iamf entry states {ours}: "
                                     f"{hex_at(boxes.path, entry['offset'], 36) if boxes else ''}")
                    continue
                if value == ours or (value == 0 and key not in stream):
                    continue
                if value == 0 and ours == 0:
                    continue
                if value == 0:
                    made.discard((tid, key))
                    notes.append(f"{name}: ffprobe has no {key} (0) where the summary has {ours}")
                elif key == "sample_rate" and value == 2 * ours and \
                        track.get("codec_string") == "mp4a.40.2" and entry:
                    # The stream's implicit SBR: found by decoding, stated nowhere.
                    notes.append(f"{name}: ffprobe's sample rate {value} is its decoder's, "
                                 f"finding SBR in the stream; the entry and esds state {ours}: "
                                 f"{hex_at(boxes.path, entry['offset'], 36) if boxes else ''}")
                elif ours == 0 and entry and entry["path"].endswith("/raw "):
                    notes.append(f"{name}: boxwalk loss, left: a 'raw ' entry is read as a video "
                                 f"entry, its {key} not decoded ({key} {value} by ffprobe): "
                                 f"{hex_at(boxes.path, entry['offset'], 36) if boxes else ''}")
                else:
                    problems.append(f"{name}: {key.replace('_', ' ')} {track.get(key)} != "
                                    f"ffprobe {value}")
        made.update((tid, k) for k, p in (("samples", "nb_frames"), ("duration", "duration"))
                    if p in stream)
        if "nb_frames" in stream and int(stream["nb_frames"]) != track.get("samples"):
            problems.append(f"{name}: samples {track.get('samples')} != ffprobe {stream['nb_frames']}")
        if "duration" in stream and "media_duration" in track:
            theirs = float(stream["duration"])
            mdhd, scale = media_scale(boxes, track)
            edit = boxes.first_edit(tkhd_offset(track)) if boxes else None
            timescale = summary.get("movie_timescale")
            expected = track["media_duration"] - track.get("edit_start", 0)
            edit_seconds = None
            if edit is not None and mvhd_scale(boxes):
                edit_seconds = edit["fields"]["duration"] / mvhd_scale(boxes)
            if edit is not None and edit["fields"]["duration"] == 0 and summary["layout"]["fragments"]:
                # A fragmented file's edit of no duration spans whatever the
                # fragments bring; ffprobe then does not take the skip off.
                edit_seconds = None
                expected = track["media_duration"]
            if edit_seconds is None or expected < edit_seconds - 0.002:
                made.add((tid, "media_duration"))  # else the edit, not the media, ends it
            if edit_seconds is not None:
                expected = min(expected, edit_seconds)
            ctts = boxes.in_track(tkhd_offset(track), "ctts") if boxes else []
            if ctts and edit_seconds is not None and close(theirs, edit_seconds, absolute=0.002):
                pass  # composition offsets present past the decode end: the edit's duration
            elif not close(theirs, expected, absolute=0.002):
                stated = (scale.get("duration", 0) / scale["timescale"]
                          if scale.get("timescale") else None)
                # (Only where there are samples to sum: a track without any has
                # no duration of its own to differ from mdhd's.)
                if stated is not None and track.get("samples") and \
                        close(theirs, stated - track.get("edit_start", 0), absolute=0.002):
                    notes.append(f"{name}: ffprobe's duration {theirs} is mdhd's, the summary's "
                                 f"media duration {track['media_duration']} the samples' sum: "
                                 f"{boxes.show(mdhd)}")
                elif stated is not None and edit is not None and edit["fields"].get("media_time", 0) > 0 \
                        and close(theirs, stated, absolute=0.002):
                    # ffprobe keeps the media the edit skips (an audio
                    # encoder's priming, which it decodes and drops).
                    notes.append(f"{name}: ffprobe's duration {theirs} counts the "
                                 f"{track['edit_start']} s the edit skips: {boxes.show(edit)}")
                elif edit is not None and edit["fields"]["duration"] == 0 and \
                        close(theirs, shown_seconds(boxes, track), absolute=0.002):
                    # The edit that shows the media lasts 0 (the rest of the
                    # media, as a fragmented file writes it): ffprobe ends the
                    # stream at tkhd's duration, which counts the edits before it.
                    notes.append(f"{name}: ffprobe's duration {theirs} is tkhd's; the edit "
                                 f"that shows the media has duration 0: {boxes.show(edit)}")
                elif edit_seconds is None and stated is not None and mvhd_seconds(boxes) and \
                        close(theirs, mvhd_seconds(boxes), absolute=0.002) and \
                        not close(theirs, stated, absolute=0.002):
                    # No edit list: ffprobe gives the stream the movie's
                    # duration (mvhd's), where mdhd and the samples agree on less.
                    notes.append(f"{name}: ffprobe's duration {theirs} is the movie's (mvhd), the "
                                 f"track's media {track['media_duration']} s as mdhd states: "
                                 f"{boxes.show(mdhd)}")
                elif scale.get("timescale") and stream.get("time_base") != f"1/{scale['timescale']}" \
                        or theirs == 0 and scale.get("timescale", 0) > 1 << 31:
                    notes.append(f"{name}: ffprobe drops the timing of an mdhd timescale of "
                                 f"{scale.get('timescale')} (duration {theirs}): {boxes.show(mdhd)}")
                else:
                    problems.append(f"{name}: media duration {track['media_duration']} less the "
                                    f"edit's start {track.get('edit_start', 0)}, no longer than the "
                                    f"edit ({edit_seconds}), != ffprobe {theirs}")
            del timescale
        if summary["layout"]["sidx"] and summary["layout"]["fragments"]:
            # ffprobe divides the bytes of the first fragment's run alone by the
            # whole duration (fragmented_sidx.mp4: trun @ 890 size=1573, 1573 * 8
            # / 0.2 s = 62920, its bit_rate): it is not compared.
            pass
        elif "bit_rate" in stream and "bitrate" in track:
            # The nominal rate a configuration states: dac3's and dec3's
            # bitrate, an esds's avg_bitrate.
            nominal = [(r, boxes.fields(r).get(key, 0)) for box, key in
                       (("dac3", "bitrate"), ("dec3", "bitrate"), ("esds", "avg_bitrate"))
                       for r in (boxes.in_track(tkhd_offset(track), box) if boxes else [])]
            mdhd, scale = media_scale(boxes, track)
            if nominal and close(float(stream["bit_rate"]), nominal[0][1], relative=0.001):
                if not close(float(stream["bit_rate"]), track["bitrate"], relative=0.02):
                    notes.append(f"{name}: ffprobe's bit_rate {stream['bit_rate']} is the nominal "
                                 f"rate in {nominal[0][0]['type']}, the summary's {track['bitrate']} "
                                 f"the samples': {boxes.show(nominal[0][0])}")
            elif scale.get("timescale", 0) > 1 << 31 and float(stream.get("duration", 0)) == 0:
                notes.append(f"{name}: ffprobe's bit_rate {stream['bit_rate']} over a duration it "
                             f"dropped: {boxes.show(mdhd)}")
            else:
                made.add((tid, "bitrate"))
                if not close(float(stream["bit_rate"]), track["bitrate"], relative=0.02):
                    problems.append(f"{name}: bitrate {track['bitrate']} != ffprobe "
                                    f"{stream['bit_rate']}")
    return problems


def mvhd_scale(boxes):
    if boxes is None:
        return None
    for r in boxes.records:
        if r.get("record") == "decoded" and r.get("type") == "mvhd":
            return boxes.fields(r).get("timescale")
    return None


def number_of(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def recorded_values(summary, fact):
    return [v["value"] for v in summary.get("recorded", {}).get(fact, {}).get("values", [])]


def iso6709(text):
    """Latitude and longitude of an ISO 6709 point in degrees ("+51.5007-000.1246+012/")."""
    import re
    m = re.match(r"([+-]\d+(?:\.\d*)?)([+-]\d+(?:\.\d*)?)", text or "")
    return (float(m.group(1)), float(m.group(2))) if m else None


# The item-list tag of a fact, where mediainfo reads it.
TAGS = {"title": "\u00a9nam", "date": "\u00a9day"}


def compare_general(summary, general, made, notes, boxes):
    """mediainfo's General track: the file's dates, title, place and bitrate."""
    problems = []
    if number_of(general.get("Duration")) is not None and "duration" in summary:
        made.add("duration")
        if not close(number_of(general["Duration"]), summary["duration"]["seconds"], absolute=0.0015):
            problems.append(f"duration {summary['duration']['seconds']} != mediainfo "
                            f"{general['Duration']}")
    if number_of(general.get("OverallBitRate")) is not None and "bitrate" in summary:
        made.add("bitrate")
        if not close(number_of(general["OverallBitRate"]), summary["bitrate"], relative=0.01):
            problems.append(f"bitrate {summary['bitrate']} != mediainfo OverallBitRate "
                            f"{general['OverallBitRate']}")
    created = [v for v in summary.get("recorded", {}).get("created", {}).get("values", [])
               if v["path"] == "moov/mvhd"]
    encoded = general.get("Encoded_Date")
    if encoded and encoded.endswith(" UTC"):
        # mvhd's time as "2024-01-02 03:04:05 UTC"; the summary's is "2024-01-02T03:04:05Z".
        made.add(("recorded", "created"))
        theirs = encoded[:-4].replace(" ", "T") + "Z"
        mvhd = next((r for r in (boxes.records if boxes else []) if r.get("type") == "mvhd"), None)
        if not created and theirs == "1970-01-01T00:00:00Z" and mvhd:
            # The Unix epoch in mvhd's 1904 count (2082844800): a writer's "no
            # date", which the summary leaves out as it does a time of 0.
            notes.append(f"mediainfo's Encoded_Date {encoded} is the Unix epoch a writer gives "
                         f"for no date: mvhd's creation time {hex_at(boxes.path, mvhd['offset'] + 12, 4)}")
        elif not created or created[0]["value"] != theirs:
            problems.append(f"created (mvhd) {created[0]['value'] if created else None} != "
                            f"mediainfo Encoded_Date {encoded}")
    for key, fact in (("Title", "title"), ("Recorded_Date", "date")):
        # Any of the stores the summary found: mediainfo shows one of them.
        theirs = general.get(key)
        if not theirs:
            continue
        # mediainfo writes a line break inside a text as " / ", and an ISO
        # 8601 time as "2013-04-29 07:00:00 UTC".
        ours = [v.replace("\n", " / ") for v in recorded_values(summary, fact)]
        ours += [v.replace("T", " ").replace("Z", " UTC") for v in ours if fact == "date"]
        made.add(("recorded", fact))
        if theirs in ours:
            continue
        cut = [r for r in (boxes.records if boxes else []) if r.get("record") == "report"
               and r.get("report") == "malformed" and r.get("path", [])[-1:] == [TAGS[fact]]]
        if not ours and cut:
            notes.append(f"mediainfo's {key} {theirs!r} is read from a data box whose size "
                         f"({cut[0]['size']}) runs past its item: {boxes.show(cut[0])}")
        else:
            problems.append(f"{fact} {ours} != mediainfo {key} {theirs!r}")
    # ©xyz: among the General track's own fields, or its "extra" ones.
    xyz = general.get("xyz") or (general.get("extra") or {}).get("xyz")
    point = iso6709(xyz)
    if point is not None:
        # Each store's position as the summary writes it: "lat, lon[, alt m]".
        made.add(("recorded", "position"))
        ours = [tuple(float(x) for x in v.split(", ")[:2]) for v in recorded_values(summary, "position")]
        if not any(close(point[0], a, absolute=1e-4) and close(point[1], b, absolute=1e-4)
                   for a, b in ours):
            problems.append(f"position {ours} != mediainfo xyz {xyz}")
    return problems


def compare_info(summary, info, made=None, notes=None, boxes=None):
    """The differences between a summary record and mediainfo's tracks."""
    problems = []
    made = set() if made is None else made
    notes = [] if notes is None else notes
    tracks = summary.get("tracks", [])
    general = next((t for t in info if t.get("@type") == "General"), {})
    problems += compare_general(summary, general, made, notes, boxes)
    photo = summary.get("photo")
    for t in info:
        kind = t.get("@type")
        if kind == "Image" and photo is not None and str(t.get("ID")) == str(photo.get("primary")):
            # mediainfo's Image tracks are the items, by item ID.
            for theirs_key, key in (("Width", "width"), ("Height", "height")):
                if number_of(t.get(theirs_key)) is not None:
                    made.add(("photo", key))
                    if number_of(t[theirs_key]) != photo.get(key):
                        problems.append(f"primary image: {key} {photo.get(key)} != mediainfo "
                                        f"{t[theirs_key]}")
            if t.get("CodecID") and photo.get("codec_string"):
                made.add(("photo", "codec_string"))
                if not photo["codec_string"].startswith(t["CodecID"]):
                    problems.append(f"primary image: codec string {photo['codec_string']} for "
                                    f"mediainfo {t['CodecID']}")
            continue
        if kind not in ("Video", "Audio", "Text"):
            continue
        try:
            wanted = int(str(t.get("ID", "")).split("-")[0])
        except ValueError:
            continue
        track = next((x for x in tracks if x["id"] == wanted), None)
        name = f"track {wanted} (mediainfo)"
        if track is None:
            problems.append(f"{name}: no track in the summary")
            continue
        tid = track["id"]
        pairs = {"Video": [("Width", "width"), ("Height", "height"), ("Rotation", "rotation"),
                           ("BitDepth", "bit_depth")],
                 "Audio": [("Channels", "channels"), ("SamplingRate", "sample_rate"),
                           ("BitDepth", "bit_depth")]}.get(kind, [])
        for theirs_key, key in pairs:
            theirs = number_of(t.get(theirs_key))
            if theirs is None or key == "bit_depth" and key not in track:
                continue  # a depth the stream alone states
            made.add((tid, key))
            ours = track.get(key) or 0
            if theirs == ours:
                continue
            if key == "sample_rate" and theirs == 2 * ours and track.get("codec_string") == "mp4a.40.2":
                notes.append(f"{name}: mediainfo's sample rate {t[theirs_key]} is of SBR it finds in "
                             f"the stream; the entry and esds state {ours}")
            elif ours == 0 and any(x["path"].endswith("/raw ") for x in track.get("sources", [])):
                notes.append(f"{name}: boxwalk loss, left: a 'raw ' entry is read as a video entry, "
                             f"its {key} not decoded ({t[theirs_key]} by mediainfo)")
            else:
                problems.append(f"{name}: {key} {track.get(key)} != mediainfo {t[theirs_key]}")
        codec_id = t.get("CodecID", "")
        if codec_id and codec_id not in ("encv", "enca") and not codec_id.startswith(("encv", "enca")):
            made.add((tid, "codec_string"))
            theirs = codec_id.replace("-", ".") if codec_id.startswith(("mp4a-", "mp4v-")) else codec_id
            ours = track.get("codec_string", "")
            if not (ours.lower().startswith(theirs.lower()) or theirs.lower().startswith(ours.lower())):
                if ours == "raw " or ours == "":
                    notes.append(f"{name}: boxwalk loss, left: no codec string for {codec_id}")
                else:
                    problems.append(f"{name}: codec string {ours} for mediainfo {codec_id}")
        problems += compare_coding(name, track, t, made, notes, boxes)
        rate = track.get("frame_rate")
        if kind == "Video" and number_of(t.get("FrameRate")) is not None:
            made.add((tid, "frame_rate"))
            if rate is None or not close(number_of(t["FrameRate"]), rate["average"], relative=0.001):
                count, shown = number_of(t.get("FrameCount")), number_of(t.get("Duration"))
                if count and shown and close(number_of(t["FrameRate"]), count / shown, relative=0.001) \
                        and not close(shown, track.get("media_duration", 0), absolute=0.0015):
                    # Its rate is its FrameCount over the track's shown
                    # duration, where an edit shows part of the media.
                    made.discard((tid, "frame_rate"))
                    notes.append(f"{name}: mediainfo's FrameRate {t['FrameRate']} is its FrameCount "
                                 f"{t['FrameCount']} over the {t['Duration']} s the edit list shows "
                                 f"of {track.get('media_duration')} s of media")
                elif rate is not None and not rate.get("constant") and t.get("FrameRate_Mode") == "VFR":
                    # Of a variable rate mediainfo writes the rate of its first samples.
                    notes.append(f"{name}: mediainfo's FrameRate {t['FrameRate']} is of a variable "
                                 f"rate ({rate})")
                else:
                    problems.append(f"{name}: frame rate {rate} != mediainfo {t['FrameRate']}")
            mode = t.get("FrameRate_Mode")
            if rate is not None and "minimum" in rate and mode in ("CFR", "VFR"):
                made.add((tid, "constant"))
                stts = boxes.in_track(tkhd_offset(track), "stts") if boxes else []
                if mode == "CFR" and rate["minimum"] != rate["maximum"] and stts and \
                        close(number_of(t.get("FrameRate")) or 0, rate["average"], relative=0.001):
                    # mediainfo calls a rate constant whose stts deltas differ
                    # (its average agrees).
                    made.discard((tid, "constant"))
                    notes.append(f"{name}: mediainfo's CFR where the stts deltas differ "
                                 f"({rate['minimum']:.3f} to {rate['maximum']:.3f} fps): "
                                 f"{boxes.show(stts[0])}")
                elif (mode == "CFR") != bool(rate.get("constant")):
                    problems.append(f"{name}: constant {rate.get('constant')} != mediainfo {mode}")
        count = number_of(t.get("FrameCount"))
        if t.get("Format") == "PCM" and number_of(t.get("SamplingCount")) is not None and track.get("samples"):
            # For PCM mediainfo's FrameCount counts chunks; its SamplingCount
            # counts the samples, one a sample of each channel.
            made.add((tid, "samples"))
            stsz = boxes.in_track(tkhd_offset(track), "stsz") if boxes else []
            each = boxes.fields(stsz[0]).get("sample_size") if stsz else None
            shown = int(track.get("duration", 0) * track.get("sample_rate", 0))
            if number_of(t["SamplingCount"]) != track["samples"] and each and \
                    number_of(t["SamplingCount"]) == shown and \
                    number_of(t.get("StreamSize")) == track["samples"] * each:
                # Its SamplingCount is the track's shown duration (tkhd, an
                # edit) times the rate; its StreamSize counts every sample.
                made.discard((tid, "samples"))
                notes.append(f"{name}: mediainfo's SamplingCount {t['SamplingCount']} is tkhd's "
                             f"{track['duration']} s at {track['sample_rate']} Hz; its StreamSize "
                             f"{t['StreamSize']} is the {track['samples']} samples of {each} "
                             f"bytes: {boxes.show(stsz[0])}")
            elif number_of(t["SamplingCount"]) != track["samples"]:
                problems.append(f"{name}: samples {track['samples']} != mediainfo SamplingCount "
                                f"{t['SamplingCount']}")
        elif mdhd_timed(track, t, boxes):
            pass  # the count shown over mdhd's duration: see the Duration note
        elif count is not None and media_scale(boxes, track)[1].get("timescale", 0) > 1 << 31:
            notes.append(f"{name}: mediainfo's FrameCount {t['FrameCount']} from an mdhd timescale "
                         f"past 2^31: {boxes.show(media_scale(boxes, track)[0])}")
        elif count is not None and track.get("samples") and track.get("media_duration") and "duration" in track:
            # Within 1: too loose to catch a count off by one, which nb_frames does.
            shown = track["duration"] * track["samples"] / track["media_duration"]
            if abs(shown - count) > 1:
                problems.append(f"{name}: samples {track['samples']} over {track['media_duration']} s"
                                f" shown for {track['duration']} s != mediainfo FrameCount {count:g}")
        theirs = number_of(t.get("Duration"))
        if theirs is not None and "duration" in track:
            made.add((tid, "duration"))
            mdhd = boxes.in_track(tkhd_offset(track), "mdhd") if boxes else []
            if close(theirs, track["duration"], absolute=0.0015):
                pass
            elif mdhd_timed(track, t, boxes):
                # A track's time is tkhd's in the summary; mediainfo's is
                # mdhd's, which here disagrees with it (its timescale).
                made.discard((tid, "duration"))
                notes.append(f"{name}: mediainfo's Duration {t['Duration']} is mdhd's; tkhd's "
                             f"is {track['duration']}: {boxes.show(mdhd[0])}")
            else:
                problems.append(f"{name}: duration {track['duration']} != mediainfo {t['Duration']}")
        language = t.get("Language")
        ours = {"mac:0": "en"}.get(track.get("language"), track.get("language"))
        if language and ours not in (None, "und"):
            made.add((tid, "language"))
            if not ours.lower().startswith(language.lower()[:2]):
                problems.append(f"{name}: language {track['language']} != mediainfo {language}")
    return problems


def edit_before_fragments(summary, boxes):
    """The edit of a fragmented file's track that ends before its media (the
    moov's samples and the fragments'), when there is one."""
    if not summary.get("layout", {}).get("fragments") or not mvhd_scale(boxes):
        return None
    for track in summary.get("tracks", []):
        edit = boxes.first_edit(tkhd_offset(track))
        if edit is not None and edit["fields"]["duration"] > 0 and \
                track.get("media_duration", 0) > edit["fields"]["duration"] / mvhd_scale(boxes) + 0.002:
            return edit
    return None


def mvhd_seconds(boxes):
    """The movie's duration as mvhd states it, in seconds."""
    for r in boxes.records if boxes else []:
        if r.get("record") == "decoded" and r.get("type") == "mvhd":
            f = boxes.fields(r)
            return f.get("duration", 0) / f["timescale"] if f.get("timescale") else None
    return None


def shown_seconds(boxes, track):
    """The track's duration as its tkhd record states it, in seconds."""
    tkhd = [r for r in (boxes.records if boxes else []) if r.get("type") == "tkhd"
            and r.get("offset") == tkhd_offset(track)]
    return boxes.fields(tkhd[0]).get("duration", 0) / mvhd_scale(boxes) if tkhd and mvhd_scale(boxes) else -1


def mdhd_timed(track, t, boxes):
    """True when mediainfo's Duration is mdhd's and the file's mdhd and tkhd
    disagree on the track's time (the records', not the summary's)."""
    theirs = number_of(t.get("Duration"))
    mdhd = boxes.in_track(tkhd_offset(track), "mdhd") if boxes else []
    tkhd = [r for r in (boxes.records if boxes else []) if r.get("type") == "tkhd"
            and r.get("offset") == tkhd_offset(track)]
    if theirs is None or not mdhd or not tkhd or not mvhd_scale(boxes):
        return False
    media = boxes.fields(mdhd[0])
    if not media.get("timescale"):
        return False
    media_seconds = media.get("duration", 0) / media["timescale"]
    shown = boxes.fields(tkhd[0]).get("duration", 0) / mvhd_scale(boxes)
    return close(theirs, media_seconds, absolute=0.0015) and not close(media_seconds, shown, absolute=0.0015)


def default_sized_runs(boxes, track_id):
    """The truns of a track that state no sample size, each with its sample
    count and the size its tfhd gives them: (record, samples, size, tfhd)."""
    runs = []
    size = tfhd = None
    for r in boxes.records:
        if r.get("record") != "decoded":
            continue
        f = boxes.fields(r)
        if r.get("type") == "tfhd":
            size = f.get("size") if f.get("track") == track_id else None
            tfhd = r
        elif r.get("type") == "trun" and size and "size" not in f:
            runs.append((r, f.get("samples", 0), size, tfhd))
    return runs


def compare_coding(name, track, t, made, notes, boxes):
    """A mediainfo track's format, profile, level, bitrate, aspect and colour."""
    problems = []
    tid = track["id"]
    ours = track.get("codec_string", "")
    fmt = t.get("Format")
    if fmt and not str(t.get("CodecID", "")).startswith(("encv", "enca")):
        made.add((tid, "codec_string"))
        wanted = MEDIAINFO_FORMATS.get(fmt, (fmt,))
        if not ours.lower().startswith(tuple(w.lower() for w in wanted)):
            if ours in ("", "raw "):
                notes.append(f"{name}: boxwalk loss, left: no codec string for format {fmt}")
            else:
                problems.append(f"{name}: codec string {ours} for mediainfo Format {fmt}")
    for key, theirs_key in (("profile", "Format_Profile"), ("level", "Format_Level")):
        theirs = t.get(theirs_key)
        if theirs is None or key not in track:
            continue
        made.add((tid, key))
        theirs = MEDIAINFO_PROFILES.get(theirs, theirs) if key == "profile" else theirs
        if theirs != track[key]:
            problems.append(f"{name}: {key} {track[key]} != mediainfo {theirs_key} {t[theirs_key]}")
    theirs = number_of(t.get("BitRate"))
    source = [number_of(t.get(k)) for k in ("Source_StreamSize", "Source_Duration")]
    if None not in source and source[1] > 0:
        # An edit shows part of the media: BitRate is of the part shown, and
        # Source_StreamSize over Source_Duration of the whole media.
        theirs = source[0] * 8 / source[1]
    if theirs is not None and "bitrate" in track:
        made.add((tid, "bitrate"))
        defaults = default_sized_runs(boxes, tid) if boxes else []
        missed = sum(samples * size for _, samples, size, _ in defaults)
        stream = number_of(t.get("StreamSize"))
        esds = boxes.in_track(tkhd_offset(track), "esds") if boxes else []
        nominal = boxes.fields(esds[0]).get("avg_bitrate") if esds else None
        duration = number_of(t.get("Duration"))
        if close(theirs, track["bitrate"], relative=0.02):
            pass
        elif theirs == nominal and stream is not None and duration and \
                close(stream * 8 / duration, track["bitrate"], relative=0.02):
            # Its BitRate is the esds's nominal one; its StreamSize over the
            # Duration, the samples', agrees.
            made.discard((tid, "bitrate"))
            notes.append(f"{name}: mediainfo's BitRate {t['BitRate']} is the esds's avg_bitrate; "
                         f"its StreamSize over its Duration is {stream * 8 / duration:.0f}: "
                         f"{boxes.show(esds[0])}")
        elif defaults and stream is not None and \
                stream == round(track["bitrate"] * track["media_duration"] / 8) - missed:
            made.discard((tid, "bitrate"))
            notes.append(f"{name}: mediainfo's StreamSize {t['StreamSize']} leaves out the "
                         f"{missed} bytes of the runs whose samples take the tfhd's default "
                         f"size: {'; '.join(f'tfhd {boxes.show(h)}, trun {boxes.show(r)}' for r, _, _, h in defaults)}")
        else:
            problems.append(f"{name}: bitrate {track['bitrate']} != mediainfo {theirs:g}")
    theirs = number_of(t.get("PixelAspectRatio"))
    if theirs is not None and "pixel_aspect" in track:
        made.add((tid, "pixel_aspect"))
        if not close(theirs, track["pixel_aspect"], absolute=0.0015):
            problems.append(f"{name}: pixel aspect {track['pixel_aspect']} != mediainfo {theirs}")
    theirs = number_of(t.get("DisplayAspectRatio"))
    if theirs is not None and track.get("display_height"):
        # The displayed size is tkhd's; mediainfo writes three decimals.
        made.add((tid, "display_width"))
        ours = track["display_width"] / track["display_height"]
        coded = track["width"] * track.get("pixel_aspect", 1) / track["height"] if track.get("height") else 0
        tkhd = next((r for r in (boxes.records if boxes else []) if r.get("type") == "tkhd"
                     and r.get("offset") == tkhd_offset(track)), None)
        if close(theirs, ours, absolute=0.0015):
            pass
        elif close(theirs, coded, absolute=0.0015) and tkhd and boxes.fields(tkhd).get("height") and \
                not close(theirs, float(boxes.fields(tkhd)["width"]) / float(boxes.fields(tkhd)["height"]),
                          absolute=0.0015):
            # Its display aspect is the coded size by pasp's pixel aspect,
            # whatever size tkhd shows the track at (its last 8 bytes, 16.16).
            made.discard((tid, "display_width"))
            notes.append(f"{name}: mediainfo's DisplayAspectRatio {theirs} is the coded size "
                         f"by the pixel aspect; tkhd displays {track['display_width']}x"
                         f"{track['display_height']}: {hex_at(boxes.path, tkhd['offset'] + tkhd['size'] - 8, 8)}")
        else:
            problems.append(f"{name}: display aspect {ours:.3f} ({track['display_width']}x"
                            f"{track['display_height']}) != mediainfo {theirs}")
    colour = track.get("colour")
    for theirs_key, (key, names) in MEDIAINFO_COLOUR.items():
        theirs = t.get(theirs_key)
        if not theirs:
            continue
        if colour is None:
            notes.append(f"{name}: mediainfo's {theirs_key} {theirs} is the stream's; no colr "
                         f"or vpcC states one")
            continue
        made.add((tid, key))
        if theirs not in names:
            problems.append(f"{name}: mediainfo's {theirs_key} {theirs} is not in MEDIAINFO_COLOUR")
        elif colour[key] not in names[theirs]:
            problems.append(f"{name}: {key} {colour[key]} != mediainfo {theirs_key} {theirs}")
    return problems


def mp4box_codecs(paths):
    """Each file's tracks as npm mp4box reads them (tests/mp4box_codecs.mjs): path ->
    {"tracks": [{"id", "codec"}] or None} or {"error": ...}."""
    script = pathlib.Path(__file__).with_name("mp4box_codecs.mjs")
    out = subprocess.run(["node", str(script), *map(str, paths)], capture_output=True, text=True,
                         check=True).stdout
    return {line["path"]: line for line in map(json.loads, out.splitlines())}


def compare_mp4box(summary, read, made=None, notes=None, boxes=None):
    """The summary's codec strings against mp4box's, track by track (by ID):
    equal but for case (mp4box writes hex digits in lower case, and the type of
    an entry that needs no configuration as it is, "Opus" and "fLaC", where the
    summary writes the registered names "opus" and "flac"), mp4box's trailing
    spaces left out ("raw " is raw). An encrypted
    entry's string (encv, enca) is not compared: the summary names the
    original format."""
    problems = []
    made = set() if made is None else made
    notes = [] if notes is None else notes
    tracks = summary.get("tracks", [])
    if "error" in read:
        # mp4box throws on a trak that holds no mdia (it reads trak.mdia.minf).
        bare = [r for r in (boxes.records if boxes else []) if r.get("type") == "trak" and not any(
            x.get("type") == "mdia" and x.get("offset", 0) > r["offset"] and
            x.get("offset", 0) < r["offset"] + r.get("size", 0) for x in boxes.records)]
        if bare and "minf" in read["error"]:
            notes.append(f"mp4box fails on a trak without mdia ({read['error']}): "
                         f"{boxes.show(bare[0])}")
        else:
            problems.append(f"mp4box fails on the file: {read['error']}")
        return problems
    if read.get("tracks") is None:
        if tracks:
            problems.append(f"mp4box reads no tracks where the summary has {len(tracks)}")
        return problems
    for theirs in read["tracks"]:
        track = next((t for t in tracks if t["id"] == theirs["id"]), None)
        name = f"track {theirs['id']} (mp4box)"
        if track is None:
            problems.append(f"{name}: no track in the summary")
            continue
        # mp4box writes an entry's type with the spaces that pad it ("raw "),
        # the summary without them.
        codec, ours = (theirs["codec"] or "").rstrip(" "), track.get("codec_string", "")
        if codec in ("encv", "enca"):
            continue
        made.add((track["id"], "codec_string"))
        if codec.lower() == ours.lower():
            continue
        entry = next((x for x in track.get("sources", []) if "/stsd/" in x["path"]), None)
        esds = boxes.in_track(tkhd_offset(track), "esds") if boxes else []
        if codec == "mp4v" and ours.startswith("mp4v.") and esds:
            # mp4box reads the esds of an mp4a entry alone: of an mp4v entry
            # it writes the type, leaving out the object type the esds states.
            notes.append(f"{name}: mp4box's {codec} leaves out the esds's object type "
                         f"({ours}): {boxes.show(esds[0])}")
        else:
            problems.append(f"{name}: codec string {ours} != mp4box {codec}"
                            + (f": {hex_at(boxes.path, entry['offset'], 48)}" if entry and boxes else ""))
    return problems


def alterations(summary):
    """Each value of a summary changed in turn: (what, key as compare() names
    it, altered copy)."""
    if "duration" in summary:
        s = copy.deepcopy(summary)
        s["duration"]["seconds"] += 0.01
        yield "duration", "duration", s
    if "bitrate" in summary:
        s = copy.deepcopy(summary)
        s["bitrate"] *= 1.05
        yield "bitrate", "bitrate", s
    recorded = summary.get("recorded", {})
    for fact, change in (("created", lambda v: "1999" + v[4:]), ("title", lambda v: v + " x"),
                         ("date", lambda v: v + "0"), ("position", lambda v: str(float(v.split(", ")[0]) + 1) + ", " + v.split(", ", 1)[1])):
        if fact in recorded:
            s = copy.deepcopy(summary)
            for value in s["recorded"][fact]["values"]:
                value["value"] = change(value["value"])
            yield fact, ("recorded", fact), s
    for i, track in enumerate(summary.get("tracks", [])):
        changes = {"codec_string": lambda v: "xxxx" + v[4:], "width": lambda v: v + 1,
                   "height": lambda v: v - 1, "rotation": lambda v: (v + 90) % 360,
                   "channels": lambda v: v + 1, "sample_rate": lambda v: v * 2,
                   "samples": lambda v: v + 1, "duration": lambda v: v + 0.1,
                   "media_duration": lambda v: v + 0.1, "bitrate": lambda v: v * 1.1,
                   "language": lambda v: "zzz", "profile": lambda v: v + " x",
                   "level": lambda v: v + "1", "bit_depth": lambda v: v + 2,
                   "pixel_aspect": lambda v: v * 1.1, "display_width": lambda v: v * 1.1}
        for key, change in changes.items():
            if key in track:
                s = copy.deepcopy(summary)
                s["tracks"][i][key] = change(track[key])
                yield f"track {track['id']} {key}", (track["id"], key), s
        for key in ("primaries", "transfer", "matrix"):
            if key in track.get("colour", {}):
                s = copy.deepcopy(summary)
                s["tracks"][i]["colour"][key] = "x" + track["colour"][key]
                yield f"track {track['id']} {key}", (track["id"], key), s
        if "frame_rate" in track:
            s = copy.deepcopy(summary)
            s["tracks"][i]["frame_rate"]["average"] *= 1.01
            yield f"track {track['id']} frame rate", (track["id"], "frame_rate"), s
            if "constant" in track["frame_rate"]:
                s = copy.deepcopy(summary)
                s["tracks"][i]["frame_rate"]["constant"] = not track["frame_rate"]["constant"]
                yield f"track {track['id']} constant rate", (track["id"], "constant"), s


def photo_alterations(summary):
    photo = summary.get("photo")
    if photo is None:
        return
    for key, change in (("width", lambda v: v + 1), ("height", lambda v: v + 2),
                        ("codec_string", lambda v: "xxxx" + v[4:])):
        if photo.get(key):
            s = copy.deepcopy(summary)
            s["photo"][key] = change(photo[key])
            yield f"primary image {key}", ("photo", key), s


def files(dirs):
    for folder in dirs:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix.lower() in SUFFIXES and path.is_file():
                yield path


def main(argv):
    self_test = "--self-test" in argv[1:2]
    with_mp4box = "--mp4box" in argv[1:3]
    args = [a for a in argv[1:] if a not in ("--self-test", "--mp4box")]
    if not args:
        print(__doc__)
        return 2
    boxwalk, dirs = args[0], args[1:] or ["tests/data/tracks", "tests/data/real"]
    failures = 0
    checked = 0
    noted = 0
    paths = list(files(dirs))
    mp4box = mp4box_codecs(paths) if with_mp4box else {}
    for path in paths:
        if with_mp4box:
            read = mp4box[str(path)]
            if not read.get("tracks") and "error" not in read:
                continue  # no tracks (images, a segment): no codec strings to compare
            probe, info = {}, []
        else:
            probe = probe_of(path) or {}
            info = info_of(path) or []
            if not probe.get("streams") and not any(t.get("@type") in ("Video", "Audio") for t in info):
                continue
        summary = summary_of(boxwalk, path)
        boxes = Boxes(path, records_of(boxwalk, path))
        made = set()
        notes = []

        def both(s, made=None, notes=None):
            if with_mp4box:
                return compare_mp4box(s, read, made, notes, boxes)
            return (compare(s, probe, made, boxes, notes) if probe.get("streams") else []) + \
                compare_info(s, info, made, notes, boxes)
        problems = both(summary, made, notes)
        cut = edit_before_fragments(summary, boxes)
        if problems and cut is not None:
            # The peers play a fragmented track's media whole, past the end
            # its edit list gives it (ffprobe's frame count still the moov's
            # alone): each difference is theirs, and nothing is compared.
            notes += [f"{p} (the peers play the fragments past the edit's end: {boxes.show(cut)})"
                      for p in problems]
            problems = []
            made.clear()
        if not self_test:
            checked += 1
            for p in problems:
                print(f"{path}: {p}")
            for n in notes:
                print(f"{path}: note: {n}")
            noted += len(notes)
            failures += bool(problems)
            continue
        if problems:
            continue  # a file that differs already proves nothing about alterations
        for what, key, altered in [*alterations(summary), *photo_alterations(summary)]:
            if key not in made:
                continue
            checked += 1
            if not both(altered):
                print(f"{path}: an altered {what} was not caught")
                failures += 1
    print(f"summary_check: {checked} {'alterations' if self_test else 'files'} checked, "
          f"{failures} failing" + ("" if self_test else f", {noted} notes on the peers"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
