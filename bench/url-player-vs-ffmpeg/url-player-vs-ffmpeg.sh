#!/bin/sh
# url-player-vs-ffmpeg.sh URL_PLAYER_BENCH WORK_FOLDER
# Makes ten minutes of AAC once with the ffmpeg command line (a tone under soft noise, 44.1 kHz stereo,
# 128 kbit/s, ipod muxer) and one second of the same, then lets url-player-bench play each to its end
# through the URL player on the manual clock and decode each with `ffmpeg -threads 1 -i FILE -f null -`,
# seven times each. Prints the median CPU and wall time of each side, what the ten minutes cost beyond the
# second (the playing without the process start) with its goal, and the machine's load; warns when a
# figure cannot be right. Ten minutes, not one: a minute cost each side about as much as starting the
# process, and the difference went negative on a busy machine.
set -eu
bench=$1
work=$2
if ! command -v ffmpeg > /dev/null 2>&1; then
    echo "url-player-vs-ffmpeg: the ffmpeg command line is not installed; it makes the sound and is the other side of this comparison" >&2
    exit 1
fi
mkdir -p "$work"

# make_aac SECONDS FILE
make_aac() {
    [ -f "$2" ] && return 0
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=220:duration=$1" -f lavfi -i "anoisesrc=d=$1:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
        -c:a aac -b:a 128k -f ipod "$2.part"
    mv "$2.part" "$2"
}

make_aac 600 "$work/ten-minutes.m4a"
make_aac 1 "$work/second.m4a"
exec "$bench" compare "$work/ten-minutes.m4a" "$work/second.m4a"
