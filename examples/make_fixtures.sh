#!/usr/bin/env bash
# Makes the README's example files with real writers: phone.mov (ffmpeg: H.264
# and AAC, shown turned a quarter, with the QuickTime keys a phone camera
# writes) and photo.heic (heif-enc, then exiftool: Exif with camera and place,
# XMP with a title). The outputs are
# committed, so the tests need none of these programs; reruns with the same
# tool versions give the same bytes. The README's blocks then follow with
#   python3 tests/readme_examples.py --rewrite build/test/boxwalk
# Usage: examples/make_fixtures.sh [output folder]   (default: this folder)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)"

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
command -v heif-enc >/dev/null || need+=(libheif-examples)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ff=(ffmpeg -hide_banner -loglevel error -y)
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
       -metadata creation_time=2024-06-01T18:30:00Z -threads 1)

# A phone's clip: a fifth of a second of 64x48 video and stereo tone, then
# remuxed into the phone's sideways frame (a display matrix of 90 degrees)
# with its keys in moov/udta/meta (written at the remux, so that the first
# file's brands do not come along as keys).
"${ff[@]}" -f lavfi -i testsrc=size=64x48:rate=30:duration=0.2 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.2 \
  -map 0:v -map 1:a -pix_fmt yuv420p -c:v libx264 -preset ultrafast -crf 40 -x264-params threads=1 \
  -c:a aac -b:a 32k -ac 2 "${exact[@]}" clip.mov
"${ff[@]}" -i clip.mov -map 0 -c copy -metadata:s:v:0 rotate=90 "${exact[@]}" \
  -metadata com.apple.quicktime.make='Apple' \
  -metadata com.apple.quicktime.model='iPhone 15 Pro' \
  -metadata com.apple.quicktime.software='17.5.1' \
  -metadata com.apple.quicktime.location.ISO6709='+51.5007-000.1246+012.000/' \
  -metadata com.apple.quicktime.creationdate='2024-06-01T19:30:00+0100' \
  -metadata com.apple.quicktime.title='Evening by the river' \
  -movflags +faststart+use_metadata_tags "$out/phone.mov"

# A photo: a 64x64 image as HEVC, then the camera's Exif and XMP added.
"${ff[@]}" -f lavfi -i testsrc=size=64x64 -frames:v 1 -fflags +bitexact -flags:v +bitexact photo.png
heif-enc -q 30 -o "$out/photo.heic" photo.png >/dev/null
exiftool -q -overwrite_original -Make=Google -Model='Pixel 8' -Software='HDR+ 1.0' \
  -DateTimeOriginal='2024:06:01 19:31:00' -OffsetTimeOriginal=+01:00 \
  -GPSLatitude=51.5007 -GPSLatitudeRef=N -GPSLongitude=0.1246 -GPSLongitudeRef=W \
  -GPSAltitude=12 -GPSAltitudeRef=0 \
  -XMP-dc:Title='Westminster at dusk' "$out/photo.heic"

ls -l "$out/phone.mov" "$out/photo.heic"
