#!/usr/bin/env bash
# Makes the small files in this folder, each a second or less at a tiny frame
# size, with ffmpeg (codecs, a rotated clip, an edit list, a timecode track,
# fragmented files, DASH segments, an encrypted file, raw audio and subtitles)
# and with add_stream_boxes.py (emsg, prft and pssh) and make_entries.py
# (sample entries and boxes), which no writer here makes. The
# outputs are committed, so the tests need none of these programs; reruns with
# the same ffmpeg give the same bytes.
# Usage: tests/data/tracks/make.sh [output folder]   (default: this folder)
# After remaking them, rewrite both listings of each file from inside this folder,
#   for f in *.mp4 *.mov *.m4s *.heic; do
#     boxwalk "$f" >"$f.golden"; boxwalk --all "$f" >"$f.all.golden"
#   done
# and read them against `ffprobe -show_streams FILE` and `exiftool -v3 FILE`
# before committing; tests/crosscheck.py then compares them with both.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)"

if ! command -v ffmpeg >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y ffmpeg
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ff=(ffmpeg -hide_banner -loglevel error -y)
# Five frames of 64x64 at 25 a second; a fifth of a second of stereo tone.
video=(-f lavfi -i testsrc=size=64x64:rate=25:duration=0.2)
tone=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2)
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
       -metadata creation_time=2024-01-02T03:04:05Z -threads 1)
x264=(-pix_fmt yuv420p -c:v libx264 -preset ultrafast -crf 40 -x264-params threads=1)
two=(-map 0:v -map 1:a -ac 2 -pix_fmt yuv420p)

# 1. H.264 (High profile, B-frames: the edit list skips the reordering delay) and AAC.
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" -c:v libx264 -preset veryfast -crf 40 \
  -x264-params threads=1 -c:a aac -b:a 32k "${exact[@]}" "$out/h264_aac.mp4"
# 2. HEVC (Main, hvc1) and AC-3.
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" -c:v libx265 -preset ultrafast \
  -x265-params log-level=error:pools=1:frame-threads=1 -tag:v hvc1 -c:a ac3 -b:a 96k \
  "${exact[@]}" "$out/hevc_ac3.mp4"
# 3. AV1 and Opus.
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" -c:v libaom-av1 -cpu-used 8 -crf 60 \
  -row-mt 0 -tiles 1x1 -c:a libopus -b:a 24k "${exact[@]}" "$out/av1_opus.mp4"
# 4. VP9 (vpcC) and FLAC (dfLa).
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" -c:v libvpx-vp9 -deadline realtime \
  -cpu-used 8 -crf 60 -b:v 0 -c:a flac -strict experimental "${exact[@]}" "$out/vp9_flac.mp4"
# 5. MPEG-4 Visual and E-AC-3.
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" -c:v mpeg4 -q:v 31 -c:a eac3 -b:a 96k \
  "${exact[@]}" "$out/mpeg4_eac3.mp4"
# 6. A QuickTime movie: H.264, ALAC in a version 1 sound description, and a
#    timecode track starting at 01:02:03:04.
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" "${x264[@]}" -c:a alac \
  -timecode 01:02:03:04 "${exact[@]}" "$out/timecode_alac.mov"
# 7. The H.264 clip remuxed with a display rotation of 90 degrees.
"${ff[@]}" -i "$out/h264_aac.mp4" -map 0 -c copy -metadata:s:v:0 rotate=90 "${exact[@]}" \
  "$out/rotated.mp4"
# 8. An edit list: the clip cut at 0.1 s, between key frames, so the edit
#    starts inside the first group of pictures; the audio starts 0.1 s late
#    (an empty edit).
"${ff[@]}" "${video[@]}" "${x264[@]}" -g 10 -frames:v 5 "${exact[@]}" gop.mp4
"${ff[@]}" -ss 0.1 -i gop.mp4 -itsoffset 0.1 "${tone[@]}" -map 0:v -map 1:a -c:v copy \
  -c:a aac -b:a 32k -ac 1 "${exact[@]}" "$out/edit_list.mp4"
# 9. Fragmented: a fragment per key frame, an empty moov, offsets from each moof.
frag=(-movflags frag_keyframe+empty_moov+default_base_moof)
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" "${x264[@]}" -g 2 -c:a aac -b:a 32k \
  "${frag[@]}" "${exact[@]}" "$out/fragmented.mp4"
# 10. The same with a segment index (sidx) for the whole file, and mfra at the end.
"${ff[@]}" "${video[@]}" "${x264[@]}" -g 2 \
  -movflags frag_keyframe+empty_moov+default_base_moof+global_sidx "${exact[@]}" \
  "$out/fragmented_sidx.mp4"
# 11. DASH: the initialisation segment and the first media segment (styp, sidx, moof).
mkdir dash
"${ff[@]}" "${video[@]}" "${x264[@]}" -g 2 "${exact[@]}" -f dash -seg_duration 0.08 \
  -use_template 1 -use_timeline 0 -init_seg_name 'init.m4s' -media_seg_name 'seg-$Number$.m4s' \
  dash/clip.mpd
cp dash/init.m4s "$out/dash_init.m4s"
cp dash/seg-1.m4s "$out/dash_segment.m4s"
# 12. Encrypted with AES-CTR (cenc): encv and enca, sinf/frma/schm/schi/tenc,
#     and the sample auxiliary information (senc, saiz, saio).
"${ff[@]}" "${video[@]}" "${tone[@]}" "${two[@]}" "${x264[@]}" -c:a aac -b:a 32k \
  -encryption_scheme cenc-aes-ctr -encryption_key 76a6c65c5ea762046bd749a2e632ccbb \
  -encryption_kid a7e61c373e219033c21091fa607bf3b8 "${exact[@]}" \
  "$out/encrypted.mp4"
# 13. Boxes of streams no writer here makes: two pssh in the moov of the
#     fragmented file, and an emsg of each version and a prft before its first moof.
python3 "$here/add_stream_boxes.py" "$out/fragmented.mp4" "$out/stream_boxes.mp4"
# 14. A QuickTime movie of 8-bit audio (`raw ` in a sound track) and mov_text
#     subtitles (a `text` entry in timed text's layout, with its font table).
printf 'WEBVTT\n\n00:00.000 --> 00:00.150\nHello\n' >cue.vtt
"${ff[@]}" "${tone[@]}" -i cue.vtt -map 0:a -map 1:s -ac 1 -c:a pcm_u8 -c:s mov_text \
  "${exact[@]}" "$out/raw_audio_text.mov"
# 15. A QuickTime movie of 10-bit H.264 (High 10) with non-square pixels (pasp
#     4:3), HDR colour (colr: BT.2020, PQ) and a place (©xyz), a date (©day)
#     and a title (©nam) in its udta: the summary's facts mediainfo also reads.
"${ff[@]}" "${video[@]}" -vf setsar=4/3 -pix_fmt yuv420p10le -c:v libx264 -preset ultrafast \
  -crf 40 -x264-params threads=1 -color_primaries bt2020 -color_trc smpte2084 \
  -colorspace bt2020nc "${exact[@]}" -metadata location=+51.5007-000.1246+012.000/ \
  -metadata date=2024-06-01 -metadata title="Colour and place" "$out/colour_place.mov"
# 16. Entries, configurations and image properties no writer here makes
#     (WebVTT, IAMF, boxed and text metadata, PCM in MP4, ID3 in a meta, an
#     uncompressed image): see make_entries.py.
python3 "$here/make_entries.py" "$out"
