#!/bin/sh
# Saves 240-280 s of a 5-minute m4a song with both fades and +6 semitones through the ringtone editor (Return
# in the name dialog to the ringtone in Documents, the saved dialog's 1.0 s delay not counted) and renders
# the same job with render-ringtone, both pinned to one core, median of three. Prints both times and the
# ratio editor / render-ringtone (goal: at most 1.1). Build without sanitizers; never run by CI.
set -eu
bench=$1
tool=$2
work=$3
mkdir -p "$work"
song=$work/song.m4a
if [ ! -f "$song" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
        -c:a aac -b:a 128k -f ipod "$song"
fi

seconds() { date +%s.%N; }
median3() { printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p; }

time_editor() { taskset -c 0 "$bench" "$song"; }
time_tool() {
    start=$(seconds)
    taskset -c 0 "$tool" "$song" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in --fade-out
    echo "$(seconds) - $start" | bc -l
}

editor_time=$(median3 "$(time_editor)" "$(time_editor)" "$(time_editor)")
tool_time=$(median3 "$(time_tool)" "$(time_tool)" "$(time_tool)")
printf 'editor save %.3f s, render-ringtone %.3f s\n' "$editor_time" "$tool_time"
printf 'ratio editor / render-ringtone: %.2f (goal at most 1.1)\n' "$(echo "$editor_time / $tool_time" | bc -l)"
