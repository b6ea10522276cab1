#!/bin/sh
# editor-save-vs-render.sh EDITOR_SAVE_BENCH RENDER_RINGTONE WORK_FOLDER [EARLIER_BENCH EARLIER_TOOL]
# The same job both ways, from the song file to the ringtone file, both pinned to one core, median of three:
# 240-280 s of a 5-minute m4a song with both fades and +6 semitones, through the ringtone editor (opening
# the song in it, then the save from Return in the name dialog to the ringtone in Documents; the saved
# dialog's 1.0 s delay and the screen settling in between are not timed) and through render-ringtone (the
# whole process). Prints wall and CPU time (user + system of every thread) of each and the ratios editor /
# render-ringtone (goal: at most 1.1), with the machine's load. An earlier build of both, when given, is
# measured the same way in the same run. Build without sanitizers; never run by CI.
set -eu
bench=$1
tool=$2
work=$3
earlier_bench=${4:-}
earlier_tool=${5:-}
. "$(dirname "$0")/../support/measure.sh"
mkdir -p "$work"
song=$work/song.m4a
if [ ! -f "$song" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
        -c:a aac -b:a 128k -f ipod "$song"
fi

# editor BENCH: the median of three runs of the editor's bench, "WALL CPU" (its log lines go to editor.log).
editor() {
    a=$(taskset -c 0 "$1" "$song" 2>>"$work/editor.log")
    b=$(taskset -c 0 "$1" "$song" 2>>"$work/editor.log")
    c=$(taskset -c 0 "$1" "$song" 2>>"$work/editor.log")
    printf '%s\n%s\n%s\n' "$a" "$b" "$c" | awk '
        { w[NR] = $1; u[NR] = $2 }
        function mid(x,   t) {
            if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
            if (x[2] > x[3]) { t = x[2]; x[2] = x[3]; x[3] = t }
            if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
            return x[2]
        }
        END { printf "%.3f %.3f\n", mid(w), mid(u) }'
}
# compare LABEL BENCH TOOL
compare() {
    e=$(editor "$2")
    t=$(median3 taskset -c 0 "$3" "$song" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in --fade-out)
    printf '%seditor (open the song, save):  wall %.3f s  cpu %.3f s\n' "$1" "$(field 1 "$e")" "$(field 2 "$e")"
    printf '%srender-ringtone:               wall %.3f s  cpu %.3f s  peak %s MB\n' "$1" "$(field 1 "$t")" \
        "$(field 2 "$t")" "$(field 3 "$t")"
    printf '%sratio editor / render-ringtone: wall %s, cpu %s (goal at most 1.1)\n' "$1" \
        "$(ratio "$(field 1 "$e")" "$(field 1 "$t")")" "$(ratio "$(field 2 "$e")" "$(field 2 "$t")")"
}

echo "editor-save-vs-render: 240-280 s of a 5-minute m4a, +6 semitones, both fades; one core; median of three"
load_line
compare "" "$bench" "$tool"
if [ -n "$earlier_bench" ]; then compare "earlier: " "$earlier_bench" "$earlier_tool"; fi
load_line
