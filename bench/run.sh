#!/usr/bin/env bash
# bench/run.sh: shows that boxwalk's cost does not grow with the size of the file,
# that it starts about as fast as a program that does nothing, and that a stream
# costs what reading it costs, in time and in little, fixed memory.
#
# Builds the release preset (unless BOXWALK names a binary), writes its inputs to a
# temporary folder (an 8 GiB mdat there is sparse and takes no disk space), and prints
# one table: median wall time and median peak resident memory, each with its ratio to
# row 1, and median cpu time. Wall times come from hyperfine when it is installed,
# otherwise from a timed loop; memory and cpu time come from /usr/bin/time -v. The
# targets are checked at the end, each finding its rows by name; then, when the tree
# has bench/hostile.py, that script runs against the binary. The exit status is 1
# when a target is missed or bench/hostile.py fails.
#
# Environment:
#   BOXWALK=path    use this binary instead of building build/release/boxwalk
#   RUNS=n          timed runs per fast row (default 50)
#   SLOW_RUNS=n     timed runs per row that reads the whole file (default 5)
#   MEM_RUNS=n      runs under /usr/bin/time per row for memory and cpu time (default 3)
#   ROUNDS=n        turns in which rows 1 to 3, and 4 and 4b, share their runs (default 10)
#   LEAVES=n        boxes in the udta of row 4 (default 1000000); 2n are run too
#   START_RUNS=n    timed runs per start-up row, 6 (default 100)
#   PIPE_BYTES=n    zeros streamed in the media of rows 7 (default 2 GiB)
#   FREEFORM=n      free-form items in the item list of rows 9 (default 100000)
#   LIBRARY=n       small tagged files in the folder of rows 10 and 13 (default 10000)
#   TOPS=n          top-level boxes of row 12 (default 100000)
#   SAMPLES=n       samples in the moov of rows 15 (default 2000000)
#   PROBE_SHARE=n   rows 16 time ffprobe on every nth file of the library and scale (default 50)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-50}
SLOW_RUNS=${SLOW_RUNS:-5}
MEM_RUNS=${MEM_RUNS:-3}
ROUNDS=${ROUNDS:-10}
LEAVES=${LEAVES:-1000000}
START_RUNS=${START_RUNS:-100}
PIPE_BYTES=${PIPE_BYTES:-$((2 << 30))}
FREEFORM=${FREEFORM:-100000}
LIBRARY=${LIBRARY:-10000}
TOPS=${TOPS:-100000}
SAMPLES=${SAMPLES:-2000000}
LONGLEAF_KIB=(256 512 1024 2048 4096 8192)
example=$root/examples/tagged.m4a

have() { command -v "$1" >/dev/null 2>&1; }

if ! have python3; then
  echo "bench: python3 is needed to write the inputs" >&2
  exit 1
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "bench: /usr/bin/time is needed for peak memory (apt-get install time)" >&2
  exit 1
fi

if [[ -n ${BOXWALK:-} ]]; then
  bin=$BOXWALK
else
  echo "bench: building the release preset" >&2
  (cd "$root" && cmake --workflow --preset release) >&2
  bin=$root/build/release/boxwalk
fi
[[ -x $bin ]] || { echo "bench: no program at $bin" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/boxwalk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The inputs need about 40 MB of real disk space (the two 8 GiB files are holes).
avail_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((avail_kib < 200 * 1024)); then
  echo "bench: less than 200 MiB free in $work" >&2
  exit 1
fi
# A file system without holes would write the 8 GiB out: try a 64 MiB hole first.
python3 -c 'import sys; f = open(sys.argv[1], "wb"); f.seek(64 << 20); f.write(b"x")' "$work/probe"
if (($(du -k "$work/probe" | cut -f1) > 1024)); then
  echo "bench: $work is on a file system without sparse files; stopping" >&2
  exit 1
fi
rm -f "$work/probe"
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
echo "bench: writing inputs to $work" >&2
python3 "$root/bench/make_inputs.py" "$example" "$work" "$LEAVES" "$((2 * LEAVES))" \
  "freeform:$FREEFORM" "library:$LIBRARY" "tops:$TOPS" "${LONGLEAF_KIB[@]/#/longleaf:}" \
  "samples:$SAMPLES"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# wall_times RUNS WARMUP COMMAND_TEXT: the wall time in seconds of each timed run, one
# a line; the command's output goes to /dev/null.
wall_times() {
  local runs=$1 warmup=$2 cmd=$3 any_status=${4:-0}
  if have hyperfine; then
    local json=$work/hyperfine.json ignore=()
    ((any_status == 0)) || ignore=(-i)
    # -N: no shell in between, so a run of a 1 ms program is not mostly shell start-up.
    hyperfine -N ${ignore[@]+"${ignore[@]}"} --style none --warmup "$warmup" --runs "$runs" \
      --export-json "$json" \
      -- "$cmd" >/dev/null 2>&1
    python3 -c 'import json, sys
for t in json.load(open(sys.argv[1]))["results"][0]["times"]: print(t)' "$json"
    return
  fi
  local i start end
  for ((i = 0; i < warmup; i++)); do eval "$cmd" >/dev/null 2>&1 || true; done
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    eval "$cmd" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
  done
}

# usage_runs COMMAND_TEXT: "{peak RSS in KiB} {user + system seconds}" for each of
# MEM_RUNS runs under /usr/bin/time -v.
usage_runs() {
  local i out=$work/time.txt
  for ((i = 0; i < MEM_RUNS; i++)); do
    eval "/usr/bin/time -v -o $(printf '%q' "$out") $1" >/dev/null 2>&1 || true
    awk -F': ' '/Maximum resident set size/ { k = $2 }
                /User time|System time/ { c += $2 }
                END { print k, c }' "$out"
  done
}

# One entry per row of the table, in the order the rows are added.
row_names=() row_cmds=() row_runs=() row_warmups=() row_secs=() row_kib=() row_cpu=()
# Rows whose command may end with a status other than 0 (--check reports a
# damaged file with status 3); every other row's failure ends the bench.
row_any_status=()
last_row=-1
skipped=()

# row NAME: the index of the row of that name. The targets find their rows by
# name, so that a row added anywhere moves none of them. A name that is not in
# the table fails: always as an assignment (i=$(row NAME)), which set -e ends
# the bench on.
row() {
  local i
  for i in "${!row_names[@]}"; do
    if [[ ${row_names[i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo "bench: no row named '$1'" >&2
  exit 1
}

# add_row NAME RUNS WARMUP COMMAND... (ANY_STATUS=1 before it: any exit status)
add_row() {
  last_row=${#row_names[@]}
  row_any_status+=("${ANY_STATUS:-0}")
  row_names+=("$1")
  row_runs+=("$2")
  row_warmups+=("$3")
  shift 3
  row_cmds+=("$(printf '%q ' "$@")")
}

# run_rows ROUNDS ROW...: measures the rows in turns. Each round gives every row its
# share of the timed runs, so a change in the machine's load (other builds) falls on
# all of them alike and their ratios hold.
run_rows() {
  local rounds=$1 round row per warmup usage
  shift
  local -A times=()
  for row; do echo "bench: ${row_names[row]}" >&2; done
  for ((round = 0; round < rounds; round++)); do
    for row; do
      per=$(((row_runs[row] + rounds - 1) / rounds))
      ((per >= 2)) || per=2
      warmup=0
      ((round > 0)) || warmup=${row_warmups[row]}
      times[$row]+=$(wall_times "$per" "$warmup" "${row_cmds[row]}" "${row_any_status[row]}")$'\n'
    done
  done
  for row; do
    row_secs[row]=$(printf '%s' "${times[$row]}" | grep . | median)
    usage=$(usage_runs "${row_cmds[row]}")
    row_kib[row]=$(awk '{ print $1 }' <<<"$usage" | median)
    row_cpu[row]=$(awk '{ print $2 }' <<<"$usage" | median)
  done
}

big2=$work/mdat_first.mp4
big3=$work/moov_first.mp4
leaves1=$work/leaves_$LEAVES.mp4
leaves2=$work/leaves_$((2 * LEAVES)).mp4

add_row "1 example file, 692 B" "$RUNS" 3 "$bin" "$example"
add_row "2 8 GiB, mdat first" "$RUNS" 3 "$bin" "$big2"
add_row "3 8 GiB, moov first" "$RUNS" 3 "$bin" "$big3"
example_row=$(row "1 example file, 692 B")
mdat_first_row=$(row "2 8 GiB, mdat first")
run_rows "$ROUNDS" "$example_row" "$mdat_first_row" "$last_row"
add_row "4 udta with $LEAVES leaves" 10 1 "$bin" "$leaves1"
leaves_row=$last_row
add_row "4b udta with $((2 * LEAVES)) leaves" 10 1 "$bin" "$leaves2"
leaves2_row=$last_row
run_rows "$ROUNDS" "$leaves_row" "$leaves2_row"

# Gives back the 8 GiB of cached zeros at once, so the next file's rows do not run
# while the kernel evicts them (and other programs keep their cache).
drop_cache() {
  python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$1"
}
# What reading the whole file costs, and two other tools on the same files. The
# warm-up run of cat pays for filling the page cache with the holes' zeros.
for n in 2 3; do
  file=big$n
  add_row "5 file $n: cat > /dev/null" "$SLOW_RUNS" 1 cat "${!file}"
  run_rows 1 "$last_row"
  if have AtomicParsley; then
    add_row "5 file $n: AtomicParsley -T" "$RUNS" 3 AtomicParsley "${!file}" -T
    run_rows 1 "$last_row"
  elif [[ $n == 2 ]]; then
    skipped+=("AtomicParsley rows (not installed)")
  fi
  if have exiftool; then
    add_row "5 file $n: exiftool -v0" "$SLOW_RUNS" 1 exiftool -v0 "${!file}"
    run_rows 1 "$last_row"
  elif [[ $n == 2 ]]; then
    skipped+=("exiftool rows (not installed)")
  fi
  drop_cache "${!file}"
done

# Start-up: on a small file a run is mostly the cost of starting a process. The
# program that does nothing, boxwalk and each installed peer on the example file,
# in turns.
startup_rows=()
add_row "6 start-up: /bin/true" "$START_RUNS" 3 /bin/true
startup_rows+=("$last_row")
add_row "6 start-up: boxwalk" "$START_RUNS" 3 "$bin" "$example"
startup_rows+=("$last_row")
startup_peers=()
if have AtomicParsley; then
  add_row "6 start-up: AtomicParsley -T" "$START_RUNS" 3 AtomicParsley "$example" -T
  startup_peers+=("$last_row")
else
  skipped+=("AtomicParsley start-up row (not installed)")
fi
if have exiftool; then
  add_row "6 start-up: exiftool -v0" "$START_RUNS" 3 exiftool -v0 "$example"
  startup_peers+=("$last_row")
else
  skipped+=("exiftool start-up row (not installed)")
fi
run_rows "$ROUNDS" "${startup_rows[@]}" ${startup_peers[@]+"${startup_peers[@]}"}

# Streams: PIPE_BYTES of media through a pipe, its moov first (the example file,
# then the zeros) and last (an mdat header, the zeros, the example's moov), into
# boxwalk (which reads the stream once and keeps only what it lists) and into cat
# (the pipe's own cost).
cat >"$work/through_pipe.sh" <<'SCRIPT'
# through_pipe.sh BYTES HEAD TAIL PROGRAM [ARG...]: HEAD, BYTES zeros, TAIL, through a pipe into PROGRAM.
set -o pipefail
bytes=$1 head=$2 tail=$3
shift 3
{ cat "$head" && head -c "$bytes" /dev/zero && cat "$tail"; } | "$@"
SCRIPT
python3 - "$example" "$work" "$PIPE_BYTES" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
work, media = sys.argv[2], int(sys.argv[3])
pos = 0
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"moov":
        moov = data[pos:pos + size]
        break
    pos += size
open(work + "/nothing", "wb").close()
ftyp = data[:struct.unpack(">I", data[:4])[0]]
open(work + "/mdat_head", "wb").write(ftyp + struct.pack(">I4sQ", 1, b"mdat", 16 + media))
open(work + "/moov_tail", "wb").write(moov)
PY
pipe_size=$((PIPE_BYTES + $(wc -c <"$example")))
pipe_label=$(awk -v b="$pipe_size" 'BEGIN { printf (b >= 2^30 ? "%.0f GiB" : "%.0f MiB"), b / (b >= 2^30 ? 2^30 : 2^20) }')
pipe_rows=()
for order in first last; do
  if [[ $order == first ]]; then
    parts=("$example" "$work/nothing")
  else
    parts=("$work/mdat_head" "$work/moov_tail")
  fi
  add_row "7 $pipe_label pipe, moov $order: boxwalk -" "$SLOW_RUNS" 1 \
    bash "$work/through_pipe.sh" "$PIPE_BYTES" "${parts[@]}" "$bin" -
  pipe_rows+=("$last_row")
  add_row "7 $pipe_label pipe, moov $order: cat" "$SLOW_RUNS" 1 \
    bash "$work/through_pipe.sh" "$PIPE_BYTES" "${parts[@]}" cat
  pipe_rows+=("$last_row")
done
# Two runs a row a round (hyperfine's least), the rows in turns.
run_rows "$(((SLOW_RUNS + 1) / 2))" "${pipe_rows[@]}"

# --json: the listing of row 4 as records; free-form items against exiftool's
# JSON; and a library of small files listed in one run, against exiftool and
# mediainfo over the same folder.
add_row "8 row 4 with --json" 10 1 "$bin" --json "$leaves1"
json_leaves=$last_row
run_rows "$ROUNDS" "$leaves_row" "$json_leaves"
freeform=$work/freeform_$FREEFORM.m4a
add_row "9 $FREEFORM free-form items: --json" "$SLOW_RUNS" 1 "$bin" --json "$freeform"
json_freeform=$last_row
json_freeform_peer=
if have exiftool; then
  add_row "9 $FREEFORM free-form: exiftool -j" 1 0 exiftool -j "$freeform"
  json_freeform_peer=$last_row
else
  skipped+=("exiftool -j rows (not installed)")
fi
run_rows 1 "$json_freeform" ${json_freeform_peer:+"$json_freeform_peer"}
add_row "10 $LIBRARY files: boxwalk --json" "$SLOW_RUNS" 1 \
  find "$work/library" -name '*.m4a' -exec "$bin" --json {} +
json_library=$last_row
library_peers=()
if have exiftool; then
  add_row "10 $LIBRARY files: exiftool -j -r" 1 0 exiftool -j -r "$work/library"
  library_exiftool=$last_row
  library_peers+=("$last_row")
fi
if have mediainfo; then
  add_row "10 $LIBRARY files: mediainfo JSON" 1 0 mediainfo --Output=JSON "$work/library"
  library_peers+=("$last_row")
else
  skipped+=("mediainfo row (not installed)")
fi
run_rows 1 "$json_library" ${library_peers[@]+"${library_peers[@]}"}

# Rows 16: the same library summarised in one run, against mediainfo over the
# folder and ffprobe run once per file. ffprobe runs on every
# $((LIBRARY / PROBE_SHARE))th file alone; its row's time is that, times the share.
PROBE_SHARE=${PROBE_SHARE:-50}
add_row "16 $LIBRARY files: boxwalk --summary --json" "$SLOW_RUNS" 1 \
  find "$work/library" -name '*.m4a' -exec "$bin" --summary --json {} +
summary_library=$last_row
summary_peers=()
if have mediainfo; then
  add_row "16 $LIBRARY files: mediainfo JSON" 1 0 mediainfo --Output=JSON "$work/library"
  summary_mediainfo=$last_row
  summary_peers+=("$last_row")
fi
if have ffprobe; then
  find "$work/library" -name '*.m4a' | sort | awk -v n="$PROBE_SHARE" 'NR % n == 1' >"$work/probe_share.txt"
  add_row "16 $LIBRARY files: ffprobe per file (1/$PROBE_SHARE of them)" 1 0 \
    xargs -a "$work/probe_share.txt" -n 1 ffprobe -v error -show_format -show_streams -of json
  summary_ffprobe=$last_row
  summary_peers+=("$last_row")
else
  skipped+=("ffprobe row (not installed)")
fi
run_rows 1 "$summary_library" ${summary_peers[@]+"${summary_peers[@]}"}

# Rows 11: one long leaf, then many small boxes, from 256 KiB to 8 MiB: the
# time per MiB stays flat, plain and with --all. Row 12: 100,000 small
# top-level boxes with --all.
flat_rows=()
for kib in "${LONGLEAF_KIB[@]}"; do
  for mode in plain --all; do
    args=("$work/longleaf_$kib.mp4")
    [[ $mode == plain ]] || args=(--all "${args[@]}")
    add_row "11 long leaf + small, $kib KiB $mode" 5 1 "$bin" "${args[@]}"
    flat_rows+=("$last_row")
  done
done
add_row "12 $TOPS top-level boxes --all" 5 1 "$bin" --all "$work/tops_$TOPS.mp4"
flat_rows+=("$last_row")
run_rows 3 "${flat_rows[@]}"

# 13: a fragmented file of 2 GiB (sparse: its media are holes) with 2,000
# fragments, listed with --all (every moof, traf, tfhd, tfdt and trun, and the
# tfra of its mfra) against its plain listing and the npm mp4box package (the
# anchor for fragment parsing), which reads it as its file-reader page does.
# 13b and 13c: 1,000 and 4,000 fragments in the same 2 GiB, for memory against
# the number of fragments, which should not follow it: the reads let go of each
# fragment once the walk has passed it.
for n in 1000 2000 4000; do
  python3 "$root/bench/make_fragmented.py" "$work/fragments_$n.mp4" "$n"
done
fragment_rows=()
add_row "13 2 GiB, 2000 fragments: --all" "$SLOW_RUNS" 1 "$bin" --all "$work/fragments_2000.mp4"
fragment_rows+=("$last_row")
add_row "13 2 GiB, 2000 fragments: plain" "$SLOW_RUNS" 1 "$bin" "$work/fragments_2000.mp4"
fragment_rows+=("$last_row")
add_row "13b 1000 fragments: --all" "$SLOW_RUNS" 1 "$bin" --all "$work/fragments_1000.mp4"
fragment_rows+=("$last_row")
add_row "13c 4000 fragments: --all" "$SLOW_RUNS" 1 "$bin" --all "$work/fragments_4000.mp4"
fragment_rows+=("$last_row")
if have node && [[ -f "$root/web/node_modules/mp4box/dist/mp4box.all.mjs" ]]; then
  add_row "13 2000 fragments: npm mp4box" 1 0 node "$root/bench/mp4box_fragments.mjs" \
    "$work/fragments_2000.mp4"
  fragment_rows+=("$last_row")
else
  skipped+=("npm mp4box row (node, or mp4box in web/node_modules: npm ci in web/)")
fi
run_rows 1 "${fragment_rows[@]}"

# 14: a folder of small HEIC files (items, an ICC profile, Exif with GPS, XMP),
# every item and tag listed with --all --json in one run, against exiftool -j -r.
image=$root/tests/data/real/heifenc.heic
python3 -c 'import pathlib, sys
data = pathlib.Path(sys.argv[1]).read_bytes()
folder = pathlib.Path(sys.argv[2]); folder.mkdir()
for i in range(int(sys.argv[3])): (folder / f"{i:05d}.heic").write_bytes(data)' \
  "$image" "$work/images" "$LIBRARY"
add_row "14 $LIBRARY HEIC: boxwalk --all --json" "$SLOW_RUNS" 1 \
  find "$work/images" -name '*.heic' -exec "$bin" --all --json {} +
json_images=$last_row
if have exiftool; then
  add_row "14 $LIBRARY HEIC: exiftool -j -r" 1 0 exiftool -j -r "$work/images"
  images_exiftool=$last_row
fi
run_rows 1 "$json_images" ${images_exiftool:+"$images_exiftool"}

# 15: --summary of a movie whose moov holds SAMPLES samples (a 24 MB moov: an
# stts and an stsz entry a sample), its tables streamed in windows, against
# mediainfo (one run), and --summary of the small example file, whose peak
# memory the large file's is held to.
add_row "15 $SAMPLES samples: --summary" "$SLOW_RUNS" 1 "$bin" --summary "$work/samples_$SAMPLES.mp4"
summary_rows=("$last_row")
add_row "15 example file: --summary" "$RUNS" 3 "$bin" --summary "$example"
summary_rows+=("$last_row")
if have mediainfo; then
  add_row "15 $SAMPLES samples: mediainfo" 1 0 mediainfo "$work/samples_$SAMPLES.mp4"
  summary_rows+=("$last_row")
else
  skipped+=("mediainfo row 15 (not installed)")
fi
run_rows 1 "${summary_rows[@]}"

# Rows 17: --check of the library of rows 16 against exiftool -validate over the
# same folder, and --check of the movie of rows 15, its sample-table rules
# streamed as the summary's sums are, against that movie's --summary.
ANY_STATUS=1 add_row "17 $LIBRARY files: boxwalk --check" "$SLOW_RUNS" 1 \
  find "$work/library" -name '*.m4a' -exec "$bin" --check {} +
check_library=$last_row
if have exiftool; then
  ANY_STATUS=1 add_row "17 $LIBRARY files: exiftool -validate -r" 1 0 \
    exiftool -validate -warning -a -r "$work/library"
  check_exiftool=$last_row
fi
run_rows 1 "$check_library" ${check_exiftool:+"$check_exiftool"}
ANY_STATUS=1 add_row "17 $SAMPLES samples: --check" "$SLOW_RUNS" 1 "$bin" --check "$work/samples_$SAMPLES.mp4"
check_large=$last_row
ANY_STATUS=1 add_row "17 example file: --check" "$RUNS" 3 "$bin" --check "$example"
check_small=$last_row
run_rows 1 "$check_large" "$check_small"

example_row=$(row "1 example file, 692 B")
base_secs=${row_secs[example_row]}
base_kib=${row_kib[example_row]}

timer=$(have hyperfine && echo "hyperfine $(hyperfine --version | cut -d' ' -f2) -N" ||
  echo "a bash loop over EPOCHREALTIME")
printf '\nboxwalk %s, %s, %s\n' "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')" \
  "$(date -u +%Y-%m-%d)" "$bin"
printf 'load average (1, 5, 15 min) before: %s, after: %s, on %s cores\n' "$load_before" \
  "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')" "$(nproc 2>/dev/null || echo '?')"
printf 'wall time: median of the timed runs (%s)\n' "$timer"
printf 'peak memory, cpu time (user + system): medians of %s runs under /usr/bin/time -v\n\n' \
  "$MEM_RUNS"
printf '| %-38s | %10s | %7s | %11s | %7s | %8s |\n' input "wall time" "x row 1" "peak memory" \
  "x row 1" "cpu time"
printf '|%s|%s|%s|%s|%s|%s|\n' ---------------------------------------- -----------: --------: \
  ------------: --------: ---------:
for i in "${!row_names[@]}"; do
  awk -v n="${row_names[i]}" -v s="${row_secs[i]}" -v k="${row_kib[i]}" -v c="${row_cpu[i]}" \
    -v bs="$base_secs" -v bk="$base_kib" 'BEGIN {
      t = s >= 1 ? sprintf("%.2f s", s) : sprintf("%.2f ms", s * 1000)
      printf "| %-38s | %10s | %7.2f | %7.1f MiB | %7.2f | %6.2f s |\n", n, t, s / bs, k / 1024,
             k / bk, c
    }'
done
for s in ${skipped[@]+"${skipped[@]}"}; do echo "skipped: $s"; done

# check TEXT AWK_CONDITION [VAR=VALUE...]: prints "TEXT: met" or "TEXT: MISSED".
failed=0
check() {
  local text=$1 condition=$2
  shift 2
  local args=() pair
  for pair in "$@"; do args+=(-v "$pair"); done
  if awk "${args[@]}" "BEGIN { exit !($condition) }"; then
    echo "  $text: met"
  else
    echo "  $text: MISSED"
    failed=1
  fi
}
ratio() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { if (b > 0) printf f, a / b; else printf "n/a" }'; }

echo
echo "targets:"
for n in 2 3; do
  name="2 8 GiB, mdat first"
  [[ $n == 2 ]] || name="3 8 GiB, moov first"
  r=$(row "$name")
  cat_row=$(row "5 file $n: cat > /dev/null")
  s=${row_secs[r]}
  k=${row_kib[r]}
  c=${row_secs[cat_row]}
  check "row $n time $(ratio "$s" "$base_secs" %.2f)x row 1 (<= 2)" \
    "a <= 2 * b" a="$s" b="$base_secs"
  check "row $n peak memory $(ratio "$k" 1024 %.1f) MiB (< 10)" "k < 10 * 1024" k="$k"
  check "row $n reading the file with cat takes $(ratio "$c" "$s" %.0f)x as long (>= 20)" \
    "c >= 20 * a" a="$s" c="$c"
done
leaves_row=$(row "4 udta with $LEAVES leaves")
leaves2_row=$(row "4b udta with $((2 * LEAVES)) leaves")
check "row 4 time($((2 * LEAVES)) leaves) / time($LEAVES leaves) = $(ratio "${row_secs[leaves2_row]}" "${row_secs[leaves_row]}" %.2f) (< 2.3)" \
  "b < 2.3 * a" a="${row_secs[leaves_row]}" b="${row_secs[leaves2_row]}"
echo "  (row 4 in cpu time: $(ratio "${row_cpu[leaves2_row]}" "${row_cpu[leaves_row]}" %.2f))"
startup_boxwalk=$(row "6 start-up: boxwalk")
startup_true=$(row "6 start-up: /bin/true")
s=${row_secs[startup_boxwalk]}
t=${row_secs[startup_true]}
check "start-up: boxwalk $(ratio "$s" "$t" %.2f)x the time of /bin/true (<= 1.5)" \
  "a <= 1.5 * b" a="$s" b="$t"
if [[ ${#startup_peers[@]} -gt 0 ]]; then
  fastest=${startup_peers[0]}
  for row in "${startup_peers[@]}"; do
    awk -v a="${row_secs[row]}" -v b="${row_secs[fastest]}" 'BEGIN { exit !(a < b) }' &&
      fastest=$row
  done
  check "start-up: boxwalk $(ratio "$s" "${row_secs[fastest]}" %.2f)x the fastest peer, ${row_names[fastest]#6 start-up: } (<= 0.6)" \
    "a <= 0.6 * b" a="$s" b="${row_secs[fastest]}"
else
  echo "  start-up against the peers: no peer installed"
fi
json_leaves=$(row "8 row 4 with --json")
check "--json: $LEAVES leaves $(ratio "${row_secs[json_leaves]}" "${row_secs[leaves_row]}" %.2f)x the text listing (<= 1.5)" \
  "a <= 1.5 * b" a="${row_secs[json_leaves]}" b="${row_secs[leaves_row]}"
json_freeform=$(row "9 $FREEFORM free-form items: --json")
if [[ -n $json_freeform_peer ]]; then
  json_freeform_peer=$(row "9 $FREEFORM free-form: exiftool -j")
  echo "  --json: $FREEFORM free-form items $(ratio "${row_secs[json_freeform_peer]}" "${row_secs[json_freeform]}" %.0f)x faster than exiftool -j"
fi
json_library=$(row "10 $LIBRARY files: boxwalk --json")
if [[ -n ${library_exiftool:-} ]]; then
  library_exiftool=$(row "10 $LIBRARY files: exiftool -j -r")
  check "--json: a library of $LIBRARY files at $(ratio "${row_secs[library_exiftool]}" "${row_secs[json_library]}" %.0f)x exiftool's throughput (>= 20)" \
    "b >= 20 * a" a="${row_secs[json_library]}" b="${row_secs[library_exiftool]}"
fi
summary_library=$(row "16 $LIBRARY files: boxwalk --summary --json")
if [[ -n ${summary_mediainfo:-} ]]; then
  summary_mediainfo=$(row "16 $LIBRARY files: mediainfo JSON")
  check "--summary --json: $LIBRARY files at $(ratio "${row_secs[summary_mediainfo]}" "${row_secs[summary_library]}" %.0f)x mediainfo's throughput (>= 50)" \
    "b >= 50 * a" a="${row_secs[summary_library]}" b="${row_secs[summary_mediainfo]}"
fi
if [[ -n ${summary_ffprobe:-} ]]; then
  summary_ffprobe=$(row "16 $LIBRARY files: ffprobe per file (1/$PROBE_SHARE of them)")
  probe_all=$(awk -v a="${row_secs[summary_ffprobe]}" -v n="$PROBE_SHARE" 'BEGIN { print a * n }')
  check "--summary --json: $LIBRARY files at $(ratio "$probe_all" "${row_secs[summary_library]}" %.0f)x the throughput of ffprobe run per file (>= 500; ffprobe timed on 1/$PROBE_SHARE of the files, scaled)" \
    "b >= 500 * a" a="${row_secs[summary_library]}" b="$probe_all"
fi
json_images=$(row "14 $LIBRARY HEIC: boxwalk --all --json")
if [[ -n ${images_exiftool:-} ]]; then
  images_exiftool=$(row "14 $LIBRARY HEIC: exiftool -j -r")
  check "--all --json: $LIBRARY HEIC files at $(ratio "${row_secs[images_exiftool]}" "${row_secs[json_images]}" %.0f)x exiftool's throughput (>= 50)" \
    "b >= 50 * a" a="${row_secs[json_images]}" b="${row_secs[images_exiftool]}"
fi
for order in first last; do
  name="$pipe_label pipe, moov $order"
  b=$(row "7 $name: boxwalk -")
  c=$(row "7 $name: cat")
  check "$name: time $(ratio "${row_secs[b]}" "${row_secs[c]}" %.2f)x cat's (<= 1.3)" \
    "a <= 1.3 * b" a="${row_secs[b]}" b="${row_secs[c]}"
  check "$name: peak memory $(ratio "${row_kib[b]}" 1024 %.1f) MiB (<= 32)" \
    "k <= 32 * 1024" k="${row_kib[b]}"
done
# Rows 15: the summary of SAMPLES samples at least 5 times as fast as mediainfo's,
# in less than twice the memory of a small file's summary.
summary_large=$(row "15 $SAMPLES samples: --summary")
summary_small=$(row "15 example file: --summary")
if have mediainfo; then
  summary_peer=$(row "15 $SAMPLES samples: mediainfo")
  check "row 15: --summary of $SAMPLES samples $(ratio "${row_secs[summary_peer]}" "${row_secs[summary_large]}" %.1f)x as fast as mediainfo (>= 5)" \
    "b >= 5 * a" a="${row_secs[summary_large]}" b="${row_secs[summary_peer]}"
fi
check "row 15: peak memory $(ratio "${row_kib[summary_large]}" 1024 %.1f) MiB, $(ratio "${row_kib[summary_large]}" "${row_kib[summary_small]}" %.2f)x the example file's $(ratio "${row_kib[summary_small]}" 1024 %.1f) MiB (< 2)" \
  "a < 2 * b" a="${row_kib[summary_large]}" b="${row_kib[summary_small]}"
# Rows 17: --check against exiftool -validate, and on SAMPLES samples against --summary.
check_library=$(row "17 $LIBRARY files: boxwalk --check")
if [[ -n ${check_exiftool:-} ]]; then
  check_exiftool=$(row "17 $LIBRARY files: exiftool -validate -r")
  check "--check: $LIBRARY files at $(ratio "${row_secs[check_exiftool]}" "${row_secs[check_library]}" %.0f)x the throughput of exiftool -validate (>= 50)" \
    "b >= 50 * a" a="${row_secs[check_library]}" b="${row_secs[check_exiftool]}"
fi
check_large=$(row "17 $SAMPLES samples: --check")
check_small=$(row "17 example file: --check")
check "row 17: --check of $SAMPLES samples $(ratio "${row_secs[check_large]}" "${row_secs[summary_large]}" %.2f)x the time of its --summary (<= 3)" \
  "a <= 3 * b" a="${row_secs[check_large]}" b="${row_secs[summary_large]}"
check "row 17: --check peak memory $(ratio "${row_kib[check_large]}" 1024 %.1f) MiB, $(ratio "${row_kib[check_large]}" "${row_kib[check_small]}" %.2f)x the example file's (< 2)" \
  "a < 2 * b" a="${row_kib[check_large]}" b="${row_kib[check_small]}"
# Rows 13: four times the fragments (13c against 13b) in about the same memory.
fragments_1000=$(row "13b 1000 fragments: --all")
fragments_4000=$(row "13c 4000 fragments: --all")
check "rows 13: peak memory with 4000 fragments $(ratio "${row_kib[fragments_4000]}" "${row_kib[fragments_1000]}" %.2f)x that with 1000 (<= 1.1)" \
  "a <= 1.1 * b" a="${row_kib[fragments_4000]}" b="${row_kib[fragments_1000]}"
# Rows 11: wall time per MiB of file, each size; 8 MiB against 1 MiB.
for mode in plain --all; do
  line="  rows 11 $mode, ms per MiB:"
  for kib in "${LONGLEAF_KIB[@]}"; do
    r=$(row "11 long leaf + small, $kib KiB $mode")
    line+=" $(awk -v s="${row_secs[r]}" -v k="$kib" 'BEGIN { printf "%.1f", s * 1000 * 1024 / k }')"
  done
  echo "$line"
  one=$(row "11 long leaf + small, 1024 KiB $mode")
  eight=$(row "11 long leaf + small, 8192 KiB $mode")
  check "rows 11 $mode: time per MiB at 8 MiB $(ratio "$(awk -v a="${row_secs[eight]}" 'BEGIN { print a / 8 }')" "${row_secs[one]}" %.2f)x that at 1 MiB (<= 1.5)" \
    "a <= 1.5 * 8 * b" a="${row_secs[eight]}" b="${row_secs[one]}"
done

# Hostile inputs (bench/hostile.py, when the tree has it): its own targets,
# checked by the script itself against this binary; the bench fails with it.
if [[ -f "$root/bench/hostile.py" ]]; then
  echo
  echo "hostile inputs (bench/hostile.py):"
  if python3 "$root/bench/hostile.py" "$bin"; then
    echo "  bench/hostile.py: met"
  else
    echo "  bench/hostile.py: MISSED"
    failed=1
  fi
else
  echo "  hostile inputs: bench/hostile.py is not in this tree"
fi
exit "$failed"
