#!/bin/sh
# render-vs-ffmpeg.sh RENDER_RINGTONE WORK_FOLDER [EARLIER_RENDER_RINGTONE]
# Renders 240-280 s of a 5-minute song with both fades and +6 semitones, by render-ringtone and by the ffmpeg
# command line given the settings the kit uses (atrim, asetpts, 2-second fades, rubberband with
# pitchq=quality, AAC with the fast quantiser search at the same bit rate, ipod muxer), from three copies of
# the song: WAV, mp3 and m4a. Each figure is the median of three runs (ROUNDS in the environment for more),
# taken round after round with every command once a round. Per source it prints, for both on one
# core (the first processor of the caller's affinity), wall and CPU time (user + system of every thread) and the peak memory, then render-ringtone free to
# use the machine; then the ratios against the goals. Last, 40 s from near the end of a 60-minute mp3 at
# 44.1 kHz and of one at 48 kHz (which the render converts), against the 5-minute one. An earlier
# render-ringtone, when given, is measured beside it the same way.
set -eu
tool=$1
work=$2
earlier=${3:-}
. "$(dirname "$0")/../support/measure.sh"
pin_cpu=$(caller_cpu)
mkdir -p "$work"

# SECONDS FILE [RATE]: a stereo song whose channels differ, as a song's do (a sine and noise mix on each,
# 220 Hz on the left and 330 Hz on the right, the noise of each its own), 44,100 Hz unless RATE is given.
make_song() {
    ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=$1" -f lavfi -i "anoisesrc=d=$1:a=0.05:seed=7" \
        -f lavfi -i "sine=frequency=330:duration=$1" -f lavfi -i "anoisesrc=d=$1:a=0.05:seed=11" \
        -filter_complex "[0][1]amix=inputs=2[l];[2][3]amix=inputs=2[r];[l][r]join=inputs=2:channel_layout=stereo,\
aformat=sample_rates=${3:-44100}:channel_layouts=stereo" "$2"
}
wav=$work/stereo-song.wav
[ -f "$wav" ] || make_song 300 "$wav"
[ -f "$work/stereo-song.mp3" ] || ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 192k "$work/stereo-song.mp3"
[ -f "$work/stereo-song.m4a" ] || ffmpeg -v error -y -i "$wav" -c:a aac -b:a 128k -f ipod "$work/stereo-song.m4a"
for rate in 44100 48000; do
    hour=$work/stereo-hour.mp3
    [ "$rate" = 44100 ] || hour=$work/stereo-hour-$rate.mp3
    if [ ! -f "$hour" ]; then
        make_song 3600 "$work/hour.wav" "$rate"
        ffmpeg -v error -y -i "$work/hour.wav" -c:a libmp3lame -b:a 192k "$hour"
        rm -f "$work/hour.wav"
    fi
done

# The ringtone job: 40 s from FROM with +6 semitones and both fades (unquoted on purpose: several words).
job() { echo "--from $1 --to $(($1 + 40)) --pitch 6 --fade-in --fade-out"; }
af="atrim=start=240:end=280,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=2,afade=t=out:st=38:d=2"
af="$af,rubberband=pitch=1.4142135623730951:pitchq=quality"
rounds=${ROUNDS:-3}
# median FILE: the median of each figure over the lines of FILE (one "WALL CPU RSS_MB" a line).
median() {
    for n in 1 2 3; do cut -d' ' -f"$n" "$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%s ", v[int((NR + 1) / 2)] }'; done
    echo
}
show() {  # LABEL FIGURES
    printf '%-44s wall %6.3f s  cpu %6.3f s  peak %6.1f MB\n' "$1" "$(field 1 "$2")" "$(field 2 "$2")" \
        "$(field 3 "$2")"
}

echo "render-vs-ffmpeg: 240-280 s of a 5-minute song, +6 semitones, both fades; median of $rounds rounds"
echo "one core: processor $pin_cpu, the first the caller allows"
load_line
worst_cpu=0
worst_wall=0
worst_speed=1000
for kind in wav mp3 m4a; do
    song=$work/stereo-song.$kind
    # Round after round, each command once, so that a change in the machine's load falls on all of them.
    runs=$(mktemp -d)
    round=0
    while [ "$round" -lt "$rounds" ]; do
        round=$((round + 1))
        measure taskset -c "$pin_cpu" "$tool" "$song" "$work/tool.m4r" $(job 240) >>"$runs/one"
        measure taskset -c "$pin_cpu" ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$song" -af "$af" \
            -c:a aac -b:a 128k -aac_coder fast -f ipod "$work/ffmpeg.m4r" >>"$runs/ff"
        measure "$tool" "$song" "$work/tool.m4r" $(job 240) >>"$runs/free"
        if [ -n "$earlier" ]; then
            measure taskset -c "$pin_cpu" "$earlier" "$song" "$work/tool.m4r" $(job 240) >>"$runs/before_one"
            measure "$earlier" "$song" "$work/tool.m4r" $(job 240) >>"$runs/before_free"
        fi
    done
    one=$(median "$runs/one")
    ff=$(median "$runs/ff")
    free=$(median "$runs/free")
    show "$kind: render-ringtone, one core" "$one"
    show "$kind: ffmpeg, one core" "$ff"
    show "$kind: render-ringtone, any processors" "$free"
    cpu=$(ratio "$(field 2 "$one")" "$(field 2 "$ff")")
    wall=$(ratio "$(field 1 "$free")" "$(field 1 "$ff")")
    speed=$(echo "40 / $(field 1 "$free")" | bc -l | awk '{ printf "%.1f", $1 }')
    printf '%s: cpu render-ringtone / ffmpeg, one core each: %s; wall render-ringtone (any) / ffmpeg (one ' \
        "$kind" "$cpu"
    printf 'core): %s; real-time factor %sx\n' "$wall" "$speed"
    if [ -n "$earlier" ]; then
        before_one=$(median "$runs/before_one")
        before_free=$(median "$runs/before_free")
        show "$kind: earlier render-ringtone, one core" "$before_one"
        show "$kind: earlier render-ringtone, any processors" "$before_free"
        printf '%s: earlier cpu / ffmpeg %s; earlier wall (any) / ffmpeg %s\n' "$kind" \
            "$(ratio "$(field 2 "$before_one")" "$(field 2 "$ff")")" \
            "$(ratio "$(field 1 "$before_free")" "$(field 1 "$ff")")"
    fi
    if [ "$(echo "$cpu > $worst_cpu" | bc -l)" = 1 ]; then worst_cpu=$cpu; fi
    if [ "$(echo "$wall > $worst_wall" | bc -l)" = 1 ]; then worst_wall=$wall; fi
    if [ "$(echo "$speed < $worst_speed" | bc -l)" = 1 ]; then worst_speed=$speed; fi
    [ "$kind" = mp3 ] && short_mp3=$one
    rm -rf "$runs"
done

hour=$(median3 taskset -c "$pin_cpu" "$tool" "$work/stereo-hour.mp3" "$work/tool.m4r" $(job 3500))
show "60-minute mp3, 3500-3540 s: render-ringtone, one core" "$hour"
hour48=$(median3 taskset -c "$pin_cpu" "$tool" "$work/stereo-hour-48000.mp3" "$work/tool.m4r" $(job 3500))
show "60-minute mp3 at 48 kHz: render-ringtone, one core" "$hour48"
if [ -n "$earlier" ]; then
    show "60-minute mp3: earlier render-ringtone, one core" \
        "$(median3 taskset -c "$pin_cpu" "$earlier" "$work/stereo-hour.mp3" "$work/tool.m4r" $(job 3500))"
    show "60-minute mp3 at 48 kHz: earlier render-ringtone, one core" \
        "$(median3 taskset -c "$pin_cpu" "$earlier" "$work/stereo-hour-48000.mp3" "$work/tool.m4r" $(job 3500))"
fi
# Wall time, and CPU time, which a busy machine's other work moves less.
length=$(ratio "$(field 1 "$hour")" "$(field 1 "$short_mp3")")
length48=$(ratio "$(field 1 "$hour48")" "$(field 1 "$short_mp3")")
length_cpu=$(ratio "$(field 2 "$hour")" "$(field 2 "$short_mp3")")
length48_cpu=$(ratio "$(field 2 "$hour48")" "$(field 2 "$short_mp3")")

echo "goals (largest over wav, mp3, m4a):"
printf '  cpu render-ringtone / ffmpeg, one core each:       %s (goal at most 1.0)\n' "$worst_cpu"
printf '  wall render-ringtone (any) / ffmpeg (one core):    %s (goal at most 0.6)\n' "$worst_wall"
printf '  real-time factor, 40 s ringtone (smallest):        %sx (goal at least 20x, idle machine)\n' "$worst_speed"
printf '  60-minute / 5-minute mp3 time, one core:           %s, at 48 kHz %s (goal at most 1.5)\n' "$length" \
    "$length48"
printf '  the same in CPU time:                              %s, at 48 kHz %s\n' "$length_cpu" "$length48_cpu"
printf '  peak memory, 60-minute mp3:                        %s MB, at 48 kHz %s MB (goal under 150 MB)\n' \
    "$(field 3 "$hour")" "$(field 3 "$hour48")"
load_line
