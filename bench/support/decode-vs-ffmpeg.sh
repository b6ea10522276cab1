#!/bin/sh
# decode-vs-ffmpeg.sh TOOL WORK_FOLDER LABEL GOAL
# Shared by the benches that read a whole song: makes a 5-minute mp3 and m4a once with the ffmpeg command
# line, then times TOOL on each against `ffmpeg -threads 1 -i FILE -f null -`, both pinned to one core,
# median of three. Prints the ratio per file and, last, the larger one against GOAL.
set -eu
tool=$1
work=$2
label=$3
goal=$4
mkdir -p "$work"
source_wav=$work/song.wav
if [ ! -f "$source_wav" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" "$source_wav"
fi
[ -f "$work/song.mp3" ] || ffmpeg -v error -y -i "$source_wav" -c:a libmp3lame -b:a 192k "$work/song.mp3"
[ -f "$work/song.m4a" ] || ffmpeg -v error -y -i "$source_wav" -c:a aac -b:a 128k -f ipod "$work/song.m4a"

seconds() { date +%s.%N; }
median3() { printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p; }

time_tool() {
    start=$(seconds)
    taskset -c 0 "$tool" "$1" > /dev/null
    echo "$(seconds) - $start" | bc -l
}

time_ffmpeg() {
    start=$(seconds)
    taskset -c 0 ffmpeg -v error -threads 1 -i "$1" -f null -
    echo "$(seconds) - $start" | bc -l
}

largest=0
for file in "$work/song.mp3" "$work/song.m4a"; do
    tool_time=$(median3 "$(time_tool "$file")" "$(time_tool "$file")" "$(time_tool "$file")")
    ffmpeg_time=$(median3 "$(time_ffmpeg "$file")" "$(time_ffmpeg "$file")" "$(time_ffmpeg "$file")")
    ratio=$(echo "$tool_time / $ffmpeg_time" | bc -l)
    printf '%s: %s %.3f s, ffmpeg %.3f s, ratio %.2f\n' "$(basename "$file")" "$label" "$tool_time" "$ffmpeg_time" "$ratio"
    if [ "$(echo "$ratio > $largest" | bc -l)" = 1 ]; then largest=$ratio; fi
done
printf 'largest ratio %s / ffmpeg: %.2f (goal %s or less)\n' "$label" "$largest" "$goal"
