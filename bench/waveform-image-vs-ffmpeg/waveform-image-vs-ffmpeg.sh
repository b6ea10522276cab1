#!/bin/sh
# waveform-image-vs-ffmpeg.sh IMAGE_BENCH WORK_FOLDER
# Times the waveform image of a 5-minute mp3 and m4a (waveform-image-bench) against an ffmpeg decode of each,
# pinned to one core, median of three (bench/support/decode-vs-ffmpeg.sh). Prints the ratio per file and,
# last, the larger one.
set -eu
exec "$(dirname "$0")/../support/decode-vs-ffmpeg.sh" "$1" "$2" image 1.4
