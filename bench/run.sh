#!/usr/bin/env bash
# bench/run.sh: shows that boxwalk's cost does not grow with the size of the file.
#
# Builds the release preset (unless BOXWALK names a binary), writes its inputs to a
# temporary folder (an 8 GiB mdat there is sparse and takes no disk space), and prints
# one table: median wall time, median peak resident memory, and both as a ratio to
# row 1. Times come from hyperfine when it is installed, otherwise from a timed loop;
# peak memory always comes from /usr/bin/time. The targets are checked at the end.
#
# Environment:
#   BOXWALK=path    use this binary instead of building build/release/boxwalk
#   RUNS=n          timed runs per fast row (default 30)
#   SLOW_RUNS=n     timed runs per row that reads the whole file (default 5)
#   MEM_RUNS=n      runs under /usr/bin/time per row for peak memory (default 3)
#   LEAVES=n        boxes in the udta of row 4 (default 1000000); 2n are run too
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-30}
SLOW_RUNS=${SLOW_RUNS:-5}
MEM_RUNS=${MEM_RUNS:-3}
LEAVES=${LEAVES:-1000000}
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
echo "bench: writing inputs to $work" >&2
python3 "$root/bench/make_inputs.py" "$example" "$work" "$LEAVES" "$((2 * LEAVES))"
for f in mdat_first moov_first; do
  if (($(du -k "$work/$f.mp4" | cut -f1) > 1024)); then
    echo "bench: $work/$f.mp4 is not sparse on this file system; stopping" >&2
    exit 1
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median wall time in seconds of `runs` runs of the command, stdout to /dev/null.
wall_time() {
  local runs=$1 warmup=$2
  shift 2
  if have hyperfine; then
    local json=$work/hyperfine.json
    # -N: no shell in between, so a run of a 1 ms program is not mostly shell start-up.
    hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$json" \
      -- "$(printf '%q ' "$@")" >/dev/null 2>&1
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
    return
  fi
  local i start end
  for ((i = 0; i < warmup; i++)); do "$@" >/dev/null 2>&1 || true; done
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
  done | median
}

# Median peak resident set size in KiB over MEM_RUNS runs.
peak_kib() {
  local i out=$work/time.txt
  for ((i = 0; i < MEM_RUNS; i++)); do
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>&1 || true
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$out"
  done | median
}

declare -a row_names row_secs row_kib
base_secs="" base_kib=""

# measure NAME RUNS WARMUP COMMAND...: one row of the table.
measure() {
  local name=$1 runs=$2 warmup=$3
  shift 3
  echo "bench: $name" >&2
  local secs kib
  secs=$(wall_time "$runs" "$warmup" "$@")
  kib=$(peak_kib "$@")
  row_names+=("$name")
  row_secs+=("$secs")
  row_kib+=("$kib")
  [[ -n $base_secs ]] || { base_secs=$secs; base_kib=$kib; }
}

big2=$work/mdat_first.mp4
big3=$work/moov_first.mp4
leaves1=$work/leaves_$LEAVES.mp4
leaves2=$work/leaves_$((2 * LEAVES)).mp4

measure "1 example file, 692 B" "$RUNS" 3 "$bin" "$example"
measure "2 8 GiB, mdat first" "$RUNS" 3 "$bin" "$big2"
measure "3 8 GiB, moov first" "$RUNS" 3 "$bin" "$big3"
measure "4 udta with $LEAVES leaves" 10 1 "$bin" "$leaves1"
measure "4b udta with $((2 * LEAVES)) leaves" 10 1 "$bin" "$leaves2"
# What reading the whole file costs, and two other tools on the same files. The
# warm-up run of cat pays for filling the page cache with the holes' zeros.
skipped=()
for row in 2 3; do
  file=big$row
  measure "5 file $row: cat > /dev/null" "$SLOW_RUNS" 1 cat "${!file}"
  if have AtomicParsley; then
    measure "5 file $row: AtomicParsley -T" "$RUNS" 3 AtomicParsley "${!file}" -T
  elif [[ $row == 2 ]]; then
    skipped+=("AtomicParsley rows (not installed)")
  fi
  if have exiftool; then
    measure "5 file $row: exiftool -v0" "$SLOW_RUNS" 1 exiftool -v0 "${!file}"
  elif [[ $row == 2 ]]; then
    skipped+=("exiftool rows (not installed)")
  fi
done

timer=$(have hyperfine && echo "hyperfine $(hyperfine --version | cut -d' ' -f2) -N" ||
  echo "a bash loop over EPOCHREALTIME")
printf '\nboxwalk %s, %s, %s\n' "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')" \
  "$(date -u +%Y-%m-%d)" "$bin"
printf 'wall time: median of the timed runs (%s); memory: median peak RSS (/usr/bin/time -v)\n\n' \
  "$timer"
printf '| %-33s | %10s | %7s | %11s | %7s |\n' input "wall time" "x row 1" "peak memory" "x row 1"
printf '|%s|%s|%s|%s|%s|\n' ----------------------------------- -----------: --------: \
  ------------: --------:
for i in "${!row_names[@]}"; do
  awk -v n="${row_names[i]}" -v s="${row_secs[i]}" -v k="${row_kib[i]}" \
    -v bs="$base_secs" -v bk="$base_kib" 'BEGIN {
      t = s >= 1 ? sprintf("%.2f s", s) : sprintf("%.2f ms", s * 1000)
      printf "| %-33s | %10s | %7.2f | %7.1f MiB | %7.2f |\n", n, t, s / bs, k / 1024, k / bk
    }'
done
for s in ${skipped[@]+"${skipped[@]}"}; do echo "skipped: $s"; done

value_of() {  # value_of secs|kib ROW_NAME
  local i
  for i in "${!row_names[@]}"; do
    if [[ ${row_names[i]} == "$2" ]]; then
      [[ $1 == secs ]] && echo "${row_secs[i]}" || echo "${row_kib[i]}"
    fi
  done
}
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
echo
echo "targets:"
for label in "2 8 GiB, mdat first" "3 8 GiB, moov first"; do
  row=${label%% *}
  s=$(value_of secs "$label")
  k=$(value_of kib "$label")
  c=$(value_of secs "5 file $row: cat > /dev/null")
  check "row $row time $(awk -v a="$s" -v b="$base_secs" 'BEGIN { printf "%.2f", a / b }')x row 1 (<= 2)" \
    "a <= 2 * b" a="$s" b="$base_secs"
  check "row $row peak memory $(awk -v k="$k" 'BEGIN { printf "%.1f", k / 1024 }') MiB (< 10)" \
    "k < 10 * 1024" k="$k"
  check "row $row cat is $(awk -v a="$s" -v c="$c" 'BEGIN { printf "%.0f", c / a }')x slower (>= 20)" \
    "c >= 20 * a" a="$s" c="$c"
done
s1=$(value_of secs "4 udta with $LEAVES leaves")
s2=$(value_of secs "4b udta with $((2 * LEAVES)) leaves")
check "row 4 time($((2 * LEAVES))) / time($LEAVES) = $(awk -v a="$s1" -v b="$s2" 'BEGIN { printf "%.2f", b / a }') (< 2.3)" \
  "b < 2.3 * a" a="$s1" b="$s2"
exit "$failed"
