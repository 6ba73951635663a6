#!/usr/bin/env python3
"""Checks `boxwalk --summary --json` against ffprobe's reading of each file.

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
  duration       the track's duration (tkhd's, over the movie timescale; for a
                 fragmented file its samples' durations summed) and ffprobe's
                 duration plus its start_time when positive (an empty edit at
                 the start), within 2 ms (tkhd counts whole ticks of a
                 millisecond timescale, ffprobe its media's)
  bit_rate       the track's bitrate (sample bytes over the media's duration),
                 within 2 %; not for a fragmented file with sidx, where ffprobe
                 counts the first fragment's bytes alone
  channels, sample_rate  equal
  rotation       ffprobe's display matrix rotation is counter-clockwise: the
                 summary's (clockwise) is (-rotation) mod 360
and the format's duration with the summary's duration within 1 ms, its
bit_rate with the summary's bitrate within 1 %.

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
SUFFIXES = {".mp4", ".mov", ".m4a", ".3gp", ".m4s", ".m4v"}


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


def compare(summary, probe, made=None):
    """The differences between a summary record and ffprobe's reading; `made`,
    when given, gets each value compared: "duration", (track id, key)."""
    problems = []
    made = set() if made is None else made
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
                if not close(float(Fraction(stream["r_frame_rate"])), rate["average"], relative=0.001):
                    problems.append(f"{name}: constant rate {rate['average']} != ffprobe "
                                    f"{stream['r_frame_rate']}")
            if rotation_of(stream) != track.get("rotation"):
                problems.append(f"{name}: rotation {track.get('rotation')} != ffprobe "
                                f"{rotation_of(stream)}")
        else:
            made.update((tid, k) for k in ("channels", "sample_rate") if k in stream)
            if "channels" in stream and stream["channels"] != track.get("channels"):
                problems.append(f"{name}: channels {track.get('channels')} != ffprobe "
                                f"{stream['channels']}")
            if "sample_rate" in stream and int(stream["sample_rate"]) != track.get("sample_rate"):
                problems.append(f"{name}: sample rate {track.get('sample_rate')} != ffprobe "
                                f"{stream['sample_rate']}")
        made.update((tid, k) for k, p in (("samples", "nb_frames"), ("duration", "duration"))
                    if p in stream)
        if "nb_frames" in stream and int(stream["nb_frames"]) != track.get("samples"):
            problems.append(f"{name}: samples {track.get('samples')} != ffprobe {stream['nb_frames']}")
        if "duration" in stream and "duration" in track:
            # An empty edit at the start is ffprobe's start_time, outside its duration.
            shown = float(stream["duration"]) + max(float(stream.get("start_time", "0")), 0)
            if not close(shown, track["duration"], absolute=0.002):
                problems.append(f"{name}: duration {track['duration']} != ffprobe {stream['duration']}")
        if summary["layout"]["sidx"] and summary["layout"]["fragments"]:
            # ffprobe divides the bytes of the first fragment's run alone by the
            # whole duration (fragmented_sidx.mp4: trun @ 890 size=1573, 1573 * 8
            # / 0.2 s = 62920, its bit_rate): it is not compared.
            pass
        elif "bit_rate" in stream and "bitrate" in track:
            made.add((tid, "bitrate"))
            if not close(float(stream["bit_rate"]), track["bitrate"], relative=0.02):
                problems.append(f"{name}: bitrate {track['bitrate']} != ffprobe {stream['bit_rate']}")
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
                   "bitrate": lambda v: v * 1.1}
        for key, change in changes.items():
            if key in track:
                s = copy.deepcopy(summary)
                s["tracks"][i][key] = change(track[key])
                yield f"track {track['id']} {key}", (track["id"], key), s
        if "frame_rate" in track:
            s = copy.deepcopy(summary)
            s["tracks"][i]["frame_rate"]["average"] *= 1.01
            yield f"track {track['id']} frame rate", (track["id"], "frame_rate"), s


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
    for path in files(dirs):
        probe = probe_of(path)
        if probe is None or not probe.get("streams"):
            continue
        summary = summary_of(boxwalk, path)
        made = set()
        problems = compare(summary, probe, made)
        if not self_test:
            checked += 1
            for p in problems:
                print(f"{path}: {p}")
            failures += bool(problems)
            continue
        if problems:
            continue  # a file that differs already proves nothing about alterations
        for what, key, altered in alterations(summary):
            if key not in made:
                continue
            checked += 1
            if not compare(altered, probe):
                print(f"{path}: an altered {what} was not caught")
                failures += 1
    print(f"summary_check: {checked} {'alterations' if self_test else 'files'} checked, "
          f"{failures} failing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
