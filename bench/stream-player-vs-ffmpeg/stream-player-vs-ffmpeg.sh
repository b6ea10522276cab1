#!/bin/sh
# stream-player-vs-ffmpeg.sh STREAM_PLAYER_BENCH WORK_FOLDER
# Makes five minutes of ADTS AAC once with the ffmpeg command line (a tone under soft noise, 44.1 kHz
# stereo, 128 kbit/s), then lets stream-player-bench serve it on 127.0.0.1 and compare, seven times each,
# the stream player playing it to its end (every 1,024-frame block analysed) with
# `ffmpeg -threads 1 -i http://127.0.0.1:PORT/... -f null -`. Prints the median CPU time of each side, the
# analysis's share and, last, the ratio player / ffmpeg.
set -eu
bench=$1
work=$2
if ! command -v ffmpeg > /dev/null 2>&1; then
    echo "stream-player-vs-ffmpeg: the ffmpeg command line is not installed; it makes the sound and is the other side of this comparison" >&2
    exit 1
fi
mkdir -p "$work"
file="$work/five-minutes.aac"
if [ ! -f "$file" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
        -c:a aac -b:a 128k -f adts "$file.part"
    mv "$file.part" "$file"
fi
exec "$bench" compare "$file"
