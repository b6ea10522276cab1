#!/bin/sh
# editor-save-vs-render.sh EDITOR_SAVE_BENCH RENDER_RINGTONE WORK_FOLDER [EARLIER_BENCH EARLIER_TOOL]
# The same job both ways, from the song file to the ringtone file, both pinned to one processor (the first of
# the caller's affinity), median of three: 240-280 s of a 5-minute m4a song with both fades and +6
# semitones, through the ringtone editor and through render-ringtone (the whole process). The editor is
# timed twice in each run: its bench's own two parts (opening the song in it, then the save from Return in
# the name dialog to the ringtone in Documents), and its whole process under /usr/bin/time, which adds the
# process's start, the screen settling between the parts and the saved dialog's 1.0 s delay (idle: it
# counts in wall time only). Prints wall and CPU time (user + system of every thread) of each and the
# ratios editor / render-ringtone for both (goal: at most 1.1, for the timed parts), with the load. An earlier build of both, when given, is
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

# editor BENCH: three runs of the editor's bench, each under /usr/bin/time (its log lines go to
# editor.log); the medians of its own timed parts and of its whole process: "PARTS_WALL PARTS_CPU
# WHOLE_WALL WHOLE_CPU".
editor() {
    for run in 1 2 3; do
        out=$(mktemp)
        if ! parts=$(/usr/bin/time -f '%e %U %S' -o "$out" taskset -c "$pin_cpu" "$1" "$song" 2>>"$work/editor.log"); then
            echo "failed: $1 $song (see $work/editor.log)" >&2
            rm -f "$out"
            exit 1
        fi
        printf '%s %s\n' "$parts" "$(tail -n 1 "$out" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }')"
        rm -f "$out"
    done | awk '
        { for (i = 1; i <= 4; ++i) v[i, NR] = $i }
        function mid(i,   a, b, c, t) {
            a = v[i, 1]; b = v[i, 2]; c = v[i, 3]
            if (a > b) { t = a; a = b; b = t }
            if (b > c) { t = b; b = c; c = t }
            if (a > b) { t = a; a = b; b = t }
            return b
        }
        END { printf "%.3f %.3f %.3f %.3f\n", mid(1), mid(2), mid(3), mid(4) }'
}
# compare LABEL BENCH TOOL
compare() {
    e=$(editor "$2")
    t=$(median3 taskset -c "$pin_cpu" "$3" "$song" "$work/tool.m4r" --from 240 --to 280 --pitch 6 --fade-in --fade-out)
    printf '%seditor (open the song, save):  wall %.3f s  cpu %.3f s\n' "$1" "$(field 1 "$e")" "$(field 2 "$e")"
    printf '%seditor, whole process:         wall %.3f s  cpu %.3f s  (the wall holds the 1.0 s delay)\n' "$1" \
        "$(field 3 "$e")" "$(field 4 "$e")"
    printf '%srender-ringtone:               wall %.3f s  cpu %.3f s  peak %s MB\n' "$1" "$(field 1 "$t")" \
        "$(field 2 "$t")" "$(field 3 "$t")"
    printf '%sratio editor / render-ringtone: wall %s, cpu %s (goal at most 1.1)\n' "$1" \
        "$(ratio "$(field 1 "$e")" "$(field 1 "$t")")" "$(ratio "$(field 2 "$e")" "$(field 2 "$t")")"
    printf '%sratio whole processes:          wall %s, cpu %s\n' "$1" \
        "$(ratio "$(field 3 "$e")" "$(field 1 "$t")")" "$(ratio "$(field 4 "$e")" "$(field 2 "$t")")"
}

pin_cpu=$(caller_cpu)
echo "editor-save-vs-render: 240-280 s of a 5-minute m4a, +6 semitones, both fades; median of three"
echo "one core: processor $pin_cpu, the first the caller allows"
load_line
compare "" "$bench" "$tool"
if [ -n "$earlier_bench" ]; then compare "earlier: " "$earlier_bench" "$earlier_tool"; fi
load_line
