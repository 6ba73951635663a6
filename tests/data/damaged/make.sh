#!/usr/bin/env bash
# Makes the damaged files in this folder: make.py cuts and patches copies of
# the real files in ../real; this script adds a recording killed before it
# wrote its moov, by ffmpeg itself (its mdat still has the size field 0 that
# ffmpeg fills in when it finishes). The outputs are committed; the killed
# recording differs from run to run in how much media it holds.
# Usage: tests/data/damaged/make.sh [output folder]   (default: this folder)
# Then rewrite the --all listing of each file, from inside the folder:
#   for f in *.mp4 *.m4a; do boxwalk --all "$f" >"$f.all.golden"; done
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)"
command -v ffmpeg >/dev/null || {
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y ffmpeg
}
python3 "$here/make.py" "$out"

# A live recording (-re: at the pace of a camera), each packet written as it
# is made, killed after two seconds of a planned minute.
rm -f "$out/ffmpeg_killed.mp4"
timeout -s KILL 2 ffmpeg -hide_banner -loglevel error -y -re \
  -f lavfi -i testsrc=size=32x32:rate=5 -t 60 -c:v mpeg4 -q:v 31 -flush_packets 1 \
  -metadata title='Never finalised' "$out/ffmpeg_killed.mp4" || true
test -s "$out/ffmpeg_killed.mp4"
