#!/bin/sh
# render-vs-ffmpeg.sh RENDER_RINGTONE WORK_FOLDER
# Renders 240-280 s of a 5-minute song with both fades and +6 semitones, by render-ringtone and by the ffmpeg
# command line (atrim, asetpts, 2-second fades, rubberband, AAC at the same bit rate, ipod muxer), each on one
# core, median of three runs. Prints both times, the tool's real-time factor and, last, the ratio
# render-ringtone / ffmpeg. For reference it also times the ffmpeg command with the AAC encoder's fast
# quantiser search, the one the kit's writer uses, and prints that time before the ratio.
set -eu
tool=$1
work=$2
mkdir -p "$work"
song=$work/song.wav
if [ ! -f "$song" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" "$song"
fi

seconds() { date +%s.%N; }
median3() { printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p; }

time_tool() {
    start=$(seconds)
    taskset -c 0 "$tool" "$song" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in --fade-out
    echo "$(seconds) - $start" | bc -l
}

# time_ffmpeg [EXTRA AAC OPTIONS]
time_ffmpeg() {
    start=$(seconds)
    taskset -c 0 ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$song" \
        -af "atrim=start=240:end=280,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=2,afade=t=out:st=38:d=2,rubberband=pitch=1.4142135623730951" \
        -c:a aac -b:a 128k "$@" -f ipod "$work/ffmpeg.m4r"
    echo "$(seconds) - $start" | bc -l
}

tool_time=$(median3 "$(time_tool)" "$(time_tool)" "$(time_tool)")
ffmpeg_time=$(median3 "$(time_ffmpeg)" "$(time_ffmpeg)" "$(time_ffmpeg)")
fast_time=$(median3 "$(time_ffmpeg -aac_coder fast)" "$(time_ffmpeg -aac_coder fast)" "$(time_ffmpeg -aac_coder fast)")
printf 'render-ringtone: %.3f s\n' "$tool_time"
printf 'ffmpeg:          %.3f s\n' "$ffmpeg_time"
printf 'render-ringtone real-time factor: %.1fx\n' "$(echo "40 / $tool_time" | bc -l)"
printf 'ffmpeg with -aac_coder fast: %.3f s (ratio %.2f)\n' "$fast_time" "$(echo "$tool_time / $fast_time" | bc -l)"
printf 'ratio render-ringtone / ffmpeg: %.2f\n' "$(echo "$tool_time / $ffmpeg_time" | bc -l)"
