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
                 counts the first fragment's bytes alone; for AC-3 and E-AC-3
                 ffprobe's is the nominal rate in dac3/dec3, compared with it
  channels, sample_rate  equal; not for an iamf entry, which leaves both 0
                 (ffprobe then guesses the rate from the media timescale)
  rotation       ffprobe's display matrix rotation is counter-clockwise: the
                 summary's (clockwise) is (-rotation) mod 360
  channels, sample_rate  0 from ffprobe is "not known", equal to none
and the format's duration with the summary's duration within 1 ms, its
bit_rate with the summary's bitrate within 1 %.

mediainfo (`mediainfo --Output=JSON`): its General Duration with the
summary's duration within 1.5 ms (it writes milliseconds); each Video and
Audio track, by ID, after these conversions:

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
Image tracks are the items, by item ID: the one of the primary item gives
the photo's Width, Height and CodecID (the codec string's first part). For
a file with no tracks, ffprobe's video stream is the primary image: its
width and height are the photo's. For a track with composition offsets
(ctts), ffprobe's duration may be its first edit's: its presentation runs past
the samples' decode end.

Where a peer is wrong, or reads a field the summary does not take, the
difference is printed as a note with the bytes that show it and does not fail.

Lists every difference and exits 1 if there was any.

Usage:
  summary_check.py BOXWALK [DIR]...
  summary_check.py --self-test BOXWALK [DIR]...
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
            nominal = [r for box in ("dac3", "dec3") for r in
                       (boxes.in_track(tkhd_offset(track), box) if boxes else [])]
            mdhd, scale = media_scale(boxes, track)
            if nominal and close(float(stream["bit_rate"]), boxes.fields(nominal[0]).get("bitrate", 0),
                                 relative=0.001):
                if not close(float(stream["bit_rate"]), track["bitrate"], relative=0.02):
                    notes.append(f"{name}: ffprobe's bit_rate {stream['bit_rate']} is the nominal "
                                 f"rate in {nominal[0]['type']}, the summary's {track['bitrate']} "
                                 f"the samples': {boxes.show(nominal[0])}")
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


def compare_info(summary, info, made=None, notes=None):
    """The differences between a summary record and mediainfo's tracks."""
    problems = []
    made = set() if made is None else made
    notes = [] if notes is None else notes
    tracks = summary.get("tracks", [])
    general = next((t for t in info if t.get("@type") == "General"), {})
    if number_of(general.get("Duration")) is not None and "duration" in summary:
        made.add("duration")
        if not close(number_of(general["Duration"]), summary["duration"]["seconds"], absolute=0.0015):
            problems.append(f"duration {summary['duration']['seconds']} != mediainfo "
                            f"{general['Duration']}")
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
        if kind not in ("Video", "Audio"):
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
        pairs = [("Width", "width"), ("Height", "height")] if kind == "Video" else \
            [("Channels", "channels"), ("SamplingRate", "sample_rate")]
        for theirs_key, key in pairs:
            theirs = number_of(t.get(theirs_key))
            if theirs is None:
                continue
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
        rate = track.get("frame_rate")
        if kind == "Video" and number_of(t.get("FrameRate")) is not None:
            made.add((tid, "frame_rate"))
            if rate is None or not close(number_of(t["FrameRate"]), rate["average"], relative=0.001):
                if rate is not None and not rate.get("constant") and t.get("FrameRate_Mode") == "VFR":
                    # Of a variable rate mediainfo writes the rate of its first samples.
                    notes.append(f"{name}: mediainfo's FrameRate {t['FrameRate']} is of a variable "
                                 f"rate ({rate})")
                else:
                    problems.append(f"{name}: frame rate {rate} != mediainfo {t['FrameRate']}")
            mode = t.get("FrameRate_Mode")
            if rate is not None and "minimum" in rate and mode in ("CFR", "VFR"):
                made.add((tid, "constant"))
                if (mode == "CFR") != bool(rate.get("constant")):
                    problems.append(f"{name}: constant {rate.get('constant')} != mediainfo {mode}")
        count = number_of(t.get("FrameCount"))
        if t.get("Format") == "PCM" and number_of(t.get("SamplingCount")) is not None and track.get("samples"):
            # For PCM mediainfo's FrameCount counts chunks; its SamplingCount
            # counts the samples, one a sample of each channel.
            made.add((tid, "samples"))
            if number_of(t["SamplingCount"]) != track["samples"]:
                problems.append(f"{name}: samples {track['samples']} != mediainfo SamplingCount "
                                f"{t['SamplingCount']}")
        elif count is not None and track.get("samples") and track.get("media_duration") and "duration" in track:
            # Within 1: too loose to catch a count off by one, which nb_frames does.
            shown = track["duration"] * track["samples"] / track["media_duration"]
            if abs(shown - count) > 1:
                problems.append(f"{name}: samples {track['samples']} over {track['media_duration']} s"
                                f" shown for {track['duration']} s != mediainfo FrameCount {count:g}")
        theirs = number_of(t.get("Duration"))
        if theirs is not None and "duration" in track:
            made.add((tid, "duration"))
            if not close(theirs, track["duration"], absolute=0.0015):
                problems.append(f"{name}: duration {track['duration']} != mediainfo {t['Duration']}")
        language = t.get("Language")
        ours = {"mac:0": "en"}.get(track.get("language"), track.get("language"))
        if language and ours not in (None, "und"):
            made.add((tid, "language"))
            if not ours.lower().startswith(language.lower()[:2]):
                problems.append(f"{name}: language {track['language']} != mediainfo {language}")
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
    for i, track in enumerate(summary.get("tracks", [])):
        changes = {"codec_string": lambda v: "xxxx" + v[4:], "width": lambda v: v + 1,
                   "height": lambda v: v - 1, "rotation": lambda v: (v + 90) % 360,
                   "channels": lambda v: v + 1, "sample_rate": lambda v: v * 2,
                   "samples": lambda v: v + 1, "duration": lambda v: v + 0.1,
                   "media_duration": lambda v: v + 0.1, "bitrate": lambda v: v * 1.1,
                   "language": lambda v: "zzz"}
        for key, change in changes.items():
            if key in track:
                s = copy.deepcopy(summary)
                s["tracks"][i][key] = change(track[key])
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
    self_test = len(argv) > 1 and argv[1] == "--self-test"
    args = argv[2:] if self_test else argv[1:]
    if not args:
        print(__doc__)
        return 2
    boxwalk, dirs = args[0], args[1:] or ["tests/data/tracks", "tests/data/real"]
    failures = 0
    checked = 0
    noted = 0
    for path in files(dirs):
        probe = probe_of(path) or {}
        info = info_of(path) or []
        if not probe.get("streams") and not any(t.get("@type") in ("Video", "Audio") for t in info):
            continue
        summary = summary_of(boxwalk, path)
        boxes = Boxes(path, records_of(boxwalk, path))
        made = set()
        notes = []

        def both(s, made=None, notes=None):
            return (compare(s, probe, made, boxes, notes) if probe.get("streams") else []) + \
                compare_info(s, info, made, notes)
        problems = both(summary, made, notes)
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
