#!/bin/sh
# decode-vs-ffmpeg.sh TOOL WORK_FOLDER LABEL GOAL
# Shared by the benches that read a whole song: makes a 5-minute mp3 and m4a once with the ffmpeg command
# line, then times TOOL on each against `ffmpeg -threads 1 -i FILE -f null -`, both pinned to one processor
# of the caller's affinity, median of three. Prints wall and CPU time of both and the ratio per file, the larger ratio against GOAL,
# and the machine's load before and after.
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

. "$(dirname "$0")/measure.sh"
pin_cpu=$(caller_cpu)
echo "pinned to processor $pin_cpu"
load_line
largest=0
for file in "$work/song.mp3" "$work/song.m4a"; do
    tool_figures=$(median3 taskset -c "$pin_cpu" "$tool" "$file")
    ffmpeg_figures=$(median3 taskset -c "$pin_cpu" ffmpeg -v error -threads 1 -i "$file" -f null -)
    ratio=$(ratio "$(field 1 "$tool_figures")" "$(field 1 "$ffmpeg_figures")")
    printf '%s: %s wall %.3f s cpu %.3f s, ffmpeg wall %.3f s cpu %.3f s, ratio (wall) %s, cpu %s\n' \
        "$(basename "$file")" "$label" "$(field 1 "$tool_figures")" "$(field 2 "$tool_figures")" \
        "$(field 1 "$ffmpeg_figures")" "$(field 2 "$ffmpeg_figures")" "$ratio" \
        "$(ratio "$(field 2 "$tool_figures")" "$(field 2 "$ffmpeg_figures")")"
    if [ "$(echo "$ratio > $largest" | bc -l)" = 1 ]; then largest=$ratio; fi
done
printf 'largest ratio %s / ffmpeg: %s (goal %s or less)\n' "$label" "$largest" "$goal"
load_line
