#!/bin/sh
# Opens a 5-minute and a 60-minute MP3 (128 kbit/s stereo, made once with the ffmpeg command line) as the
# ringtone editor does (song-open-bench: the peak analysis, then the editor screen and its preview player),
# three times each in a fresh process, and prints the decoded sound's size (PCM, 16-bit stereo), the
# process's peak resident size (VmHWM) against the goal (at most 1.1 times the PCM plus 60 MB), and the
# processor time (user + system) and wall time of the opening, medians of the three. Build without
# sanitizers; never run by CI.
set -eu
bench=$1
work=$2
mkdir -p "$work"

song() {  # MINUTES: the song's path, made when missing
    path=$work/song-$1min.mp3
    if [ ! -f "$path" ]; then
        seconds=$(($1 * 60))
        ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=$seconds" \
            -f lavfi -i "anoisesrc=d=$seconds:a=0.05:seed=7" \
            -filter_complex "[0][1]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
            -c:a libmp3lame -b:a 128k "$path"
    fi
    echo "$path"
}

median3() { printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p; }
field() { echo "$1" | awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) print $(i + 1) }'; }

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine load (1, 5, 15 min): $load on $(nproc) processors"
if [ "$(echo "$(echo "$load" | cut -d' ' -f1) > $(nproc) / 2" | bc -l)" -eq 1 ]; then
    echo "warning: the machine is busy; the times below are slower than on an idle machine"
fi
printf '%-8s %9s %9s %9s %9s %7s %9s %8s %8s\n' song "pcm MB" "peak MB" "goal MB" "before" "peak/" cpu wall verdict
for minutes in 5 60; do
    path=$(song "$minutes")
    one=$("$bench" "$path")
    two=$("$bench" "$path")
    three=$("$bench" "$path")
    pcm=$(field "$one" pcm)
    peak=$(median3 "$(field "$one" peak)" "$(field "$two" peak)" "$(field "$three" peak)")
    before=$(median3 "$(field "$one" before)" "$(field "$two" before)" "$(field "$three" before)")
    cpu=$(median3 "$(field "$one" cpu)" "$(field "$two" cpu)" "$(field "$three" cpu)")
    wall=$(median3 "$(field "$one" wall)" "$(field "$two" wall)" "$(field "$three" wall)")
    goal=$(echo "1.1 * $pcm + 60 * 1000000" | bc -l)
    verdict=met
    [ "$(echo "$peak > $goal" | bc -l)" -eq 1 ] && verdict=MISSED
    printf '%-8s %9.1f %9.1f %9.1f %9.1f %7.3f %8.2fs %7.2fs %8s\n' "${minutes}min" \
        "$(echo "$pcm / 1000000" | bc -l)" "$(echo "$peak / 1000000" | bc -l)" \
        "$(echo "$goal / 1000000" | bc -l)" "$(echo "$before / 1000000" | bc -l)" \
        "$(echo "$peak / $pcm" | bc -l)" "$cpu" "$wall" "$verdict"
done
echo "peak/: the peak over the PCM size. before: the resident size of the editor's process before it opens the song."
