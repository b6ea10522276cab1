#!/bin/sh
# render-vs-ffmpeg.sh RENDER_RINGTONE WORK_FOLDER
# Renders 240-280 s of a 5-minute song with both fades and +6 semitones, by render-ringtone and by the ffmpeg
# command line (atrim, asetpts, 2-second fades, rubberband, AAC at the same bit rate, ipod muxer), each on one
# core, median of three runs, from three copies of the song: WAV, mp3 and m4a (users mostly pick compressed
# songs). For each source it prints render-ringtone's time and real-time factor, ffmpeg's time with its
# default AAC coder (two-loop search) and with `-aac_coder fast` (the fast search, which the kit's writer
# uses), and the ratio to each. Last, the headline: the largest ratio render-ringtone / ffmpeg with the same
# AAC coder setting over the three sources.
set -eu
tool=$1
work=$2
mkdir -p "$work"
wav=$work/song.wav
if [ ! -f "$wav" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" "$wav"
fi
[ -f "$work/song.mp3" ] || ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 192k "$work/song.mp3"
[ -f "$work/song.m4a" ] || ffmpeg -v error -y -i "$wav" -c:a aac -b:a 128k -f ipod "$work/song.m4a"

seconds() { date +%s.%N; }
median3() { printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p; }

# time_tool SONG
time_tool() {
    start=$(seconds)
    taskset -c 0 "$tool" "$1" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in --fade-out
    echo "$(seconds) - $start" | bc -l
}

# time_ffmpeg SONG [EXTRA AAC OPTIONS]
time_ffmpeg() {
    song=$1
    shift
    start=$(seconds)
    taskset -c 0 ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$song" \
        -af "atrim=start=240:end=280,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=2,afade=t=out:st=38:d=2,rubberband=pitch=1.4142135623730951" \
        -c:a aac -b:a 128k "$@" -f ipod "$work/ffmpeg.m4r"
    echo "$(seconds) - $start" | bc -l
}

headline=0
for kind in wav mp3 m4a; do
    song=$work/song.$kind
    tool_time=$(median3 "$(time_tool "$song")" "$(time_tool "$song")" "$(time_tool "$song")")
    default_time=$(median3 "$(time_ffmpeg "$song")" "$(time_ffmpeg "$song")" "$(time_ffmpeg "$song")")
    fast_time=$(median3 "$(time_ffmpeg "$song" -aac_coder fast)" "$(time_ffmpeg "$song" -aac_coder fast)" \
        "$(time_ffmpeg "$song" -aac_coder fast)")
    same=$(echo "$tool_time / $fast_time" | bc -l)
    printf '%s: render-ringtone %.3f s (real-time factor %.1fx)\n' "$kind" "$tool_time" "$(echo "40 / $tool_time" | bc -l)"
    printf '%s: ffmpeg, default AAC coder %.3f s; ratio render-ringtone / ffmpeg default: %.2f\n' "$kind" \
        "$default_time" "$(echo "$tool_time / $default_time" | bc -l)"
    printf '%s: ffmpeg, -aac_coder fast %.3f s; ratio render-ringtone / ffmpeg same coder: %.2f\n' "$kind" \
        "$fast_time" "$same"
    if [ "$(echo "$same > $headline" | bc -l)" = 1 ]; then headline=$same; fi
done
printf 'ratio render-ringtone / ffmpeg with the same AAC coder (largest of wav, mp3, m4a): %.2f\n' "$headline"
