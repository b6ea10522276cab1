#!/usr/bin/env bash
# Side by side: two builds of bench_list_drawing (before and after a change) run in turn, three times
# each, in one run, so both see the same machine. Usage: compare.sh BEFORE_BINARY AFTER_BINARY [frames]
set -euo pipefail
. "$(dirname "$0")/../support/measure.sh"
before=$1
after=$2
frames=${3:-400}
load_line
for round in 1 2 3; do
    printf 'round %d  before: %s\n' "$round" "$("$before" "$frames")"
    printf 'round %d  after:  %s\n' "$round" "$("$after" "$frames")"
done
b=$(median3 "$before" "$frames")
a=$(median3 "$after" "$frames")
printf 'whole process, median of 3 (wall s, CPU s, peak MB):  before %s   after %s\n' "$b" "$a"
printf 'after / before: wall %s, CPU %s\n' "$(ratio "$(field 1 "$a")" "$(field 1 "$b")")" \
    "$(ratio "$(field 2 "$a")" "$(field 2 "$b")")"
load_line
