#!/usr/bin/env bash
# bench/web.sh: boxwalk.html against the npm mp4box package, side by side in
# headless Chromium, on a 6 GiB file and a 502 MB file written by ffmpeg: time
# and memory per row (web/bench.mjs says how each is measured). Builds the web
# preset and installs the pinned npm packages first. Exit status 1 when the page
# is not at least 10x faster with at most a tenth of the memory on every file.
# Needs chromium, ffmpeg, emscripten and npm (Debian packages). RUNS=n runs per row.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --workflow --preset web >&2
(cd web && npm ci --no-audit --no-fund >&2)
exec node web/bench.mjs
