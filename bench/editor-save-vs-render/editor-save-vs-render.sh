#!/bin/sh
# editor-save-vs-render.sh EDITOR_SAVE_BENCH RENDER_RINGTONE WORK_FOLDER
# The same job both ways, from the song file to the ringtone file, both pinned to one core, median of three:
# 240-280 s of a 5-minute m4a song with both fades and +6 semitones, through the ringtone editor (opening
# the song in it, then the save from Return in the name dialog to the ringtone in Documents; the saved
# dialog's 1.0 s delay and the screen settling in between are not timed) and through render-ringtone (the
# whole process). Prints wall and CPU time (user + system of every thread) of each and the ratios editor /
# render-ringtone (goal: at most 1.1), with the machine's load. Build without sanitizers; never run by CI.
set -eu
bench=$1
tool=$2
work=$3
. "$(dirname "$0")/../support/measure.sh"
mkdir -p "$work"
song=$work/song.m4a
if [ ! -f "$song" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "anoisesrc=d=300:a=0.05:seed=7" \
        -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
        -c:a aac -b:a 128k -f ipod "$song"
fi

editor_run() { taskset -c 0 "$bench" "$song"; }
a=$(editor_run)
b=$(editor_run)
c=$(editor_run)
editor=$(printf '%s\n%s\n%s\n' "$a" "$b" "$c" | awk '
    { w[NR] = $1; u[NR] = $2 }
    function mid(x,   t) {
        if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
        if (x[2] > x[3]) { t = x[2]; x[2] = x[3]; x[3] = t }
        if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
        return x[2]
    }
    END { printf "%.3f %.3f\n", mid(w), mid(u) }')
tool_figures=$(median3 taskset -c 0 "$tool" "$song" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in \
    --fade-out)

echo "editor-save-vs-render: 240-280 s of a 5-minute m4a, +6 semitones, both fades; one core; median of three"
load_line
printf 'editor (open the song, save):  wall %.3f s  cpu %.3f s\n' "$(field 1 "$editor")" "$(field 2 "$editor")"
printf 'render-ringtone:               wall %.3f s  cpu %.3f s  peak %s MB\n' "$(field 1 "$tool_figures")" \
    "$(field 2 "$tool_figures")" "$(field 3 "$tool_figures")"
printf 'ratio editor / render-ringtone: wall %s, cpu %s (goal at most 1.1)\n' \
    "$(ratio "$(field 1 "$editor")" "$(field 1 "$tool_figures")")" \
    "$(ratio "$(field 2 "$editor")" "$(field 2 "$tool_figures")")"
load_line
