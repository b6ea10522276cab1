#!/bin/sh
# peaks-vs-ffmpeg.sh PEAKS_BENCH WORK_FOLDER
# Times the peak analysis of a 5-minute mp3 and m4a (peaks-bench) against an ffmpeg decode of each, pinned to
# one core, median of three (bench/support/decode-vs-ffmpeg.sh). Prints the ratio per file and, last, the
# larger one.
set -eu
exec "$(dirname "$0")/../support/decode-vs-ffmpeg.sh" "$1" "$2" peaks 1.3
