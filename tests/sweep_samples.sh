#!/usr/bin/env bash
# Runs boxwalk over every file under a folder of real files written by other
# programs, plain, with --all and with --all --json, and fails if any run
# crashes or ends with a status other than 0.
# Usage: tests/sweep_samples.sh BOXWALK [FOLDER]   (default: ../shared/samples
# beside the repository). A missing folder is skipped with a note.
set -euo pipefail
boxwalk="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
folder="${2:-$(cd "$(dirname "$0")/../.." && pwd)/shared/samples}"
if [ ! -d "$folder" ]; then
  echo "sweep: no folder $folder, skipped"
  exit 0
fi

files=0
failed=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  for options in "" "--all" "--all --json"; do
    status=0
    # shellcheck disable=SC2086  # the options are words
    "$boxwalk" $options "$file" >/dev/null 2>"${TMPDIR:-/tmp}/sweep_stderr.$$" || status=$?
    if [ "$status" -ne 0 ]; then
      failed=$((failed + 1))
      echo "sweep: status $status on $options $file"
      sed 's/^/  /' "${TMPDIR:-/tmp}/sweep_stderr.$$"
    fi
  done
done < <(find "$folder" -type f -print0 | sort -z)
rm -f "${TMPDIR:-/tmp}/sweep_stderr.$$"

echo "sweep: $files files, $failed failed"
[ "$files" -gt 0 ] && [ "$failed" -eq 0 ]
