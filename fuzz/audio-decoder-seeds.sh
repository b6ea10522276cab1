#!/bin/sh
# Writes the audio file decoder's seeds (fuzz/corpus/audio_file_decoder/) with the ffmpeg command line:
# tones of 0.05-0.3 s in each container and codec the decoder opens, each behind the byte 0 that names its
# extension (and varies the pull road's format and seek); and the reproducers of the faults it once had
# (fuzz/reproducers/audio_file_decoder/): files whose header declares far more frames than they hold, and
# an MP3 whose frames change their channel count. Made once and kept as they are; run again only to
# replace them (the encoders' output may differ from one FFmpeg to another).
set -eu
cd "$(dirname "$0")"
corpus=corpus/audio_file_decoder
reproducers=reproducers/audio_file_decoder
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$corpus" "$reproducers"

# tone SECONDS RATE CHANNELS OUTPUT ENCODER-OPTIONS...
tone() {
    seconds=$1 rate=$2 channels=$3 output=$4
    shift 4
    ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=$seconds" \
        -ac "$channels" -map_metadata -1 -fflags +bitexact -flags +bitexact "$@" "$output"
}

# seed NAME BYTE0 FILE: FILE behind its byte 0, in the corpus or (with the folder set) elsewhere.
seed() {
    printf "$(printf '\\%03o' "$2")" >"${folder:-$corpus}/$1"
    cat "$3" >>"${folder:-$corpus}/$1"
}

# Byte 0: bits 0-2 the extension (0 m4a, 1 mp3, 2 wav, 3 caf, 4 aiff, 5 aac, 6 m4r, 7 none), bits 3-4 the
# pull road's other format, bits 5-7 the seek.
tone 0.1 44100 2 "$work/a.m4a" -c:a aac -b:a 64k -f ipod
seed m4a-aac-stereo 0 "$work/a.m4a"
tone 0.1 44100 2 "$work/b.m4a" -c:a alac -f ipod
seed m4a-alac-seek-half $((0 | 1 << 3 | 4 << 5)) "$work/b.m4a"
tone 0.2 44100 2 "$work/c.mp3" -c:a libmp3lame -q:a 9
seed mp3-vbr-xing-id3 1 "$work/c.mp3"
tone 0.2 22050 1 "$work/d.mp3" -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0
seed mp3-mono-22k-bare $((1 | 2 << 3 | 2 << 5)) "$work/d.mp3"
tone 0.1 8000 1 "$work/e.wav" -c:a pcm_s16le
seed wav-s16-mono-8k 2 "$work/e.wav"
tone 0.1 11025 1 "$work/f.wav" -c:a pcm_u8
seed wav-u8-seek $((2 | 3 << 3 | 7 << 5)) "$work/f.wav"
tone 0.02 48000 1 "$work/g.wav" -c:a pcm_f32le
seed wav-float-mono-48k $((2 | 1 << 3)) "$work/g.wav"
tone 0.02 44100 2 "$work/h.caf" -c:a pcm_s16be
seed caf-s16 3 "$work/h.caf"
tone 0.1 44100 1 "$work/i.caf" -c:a alac
seed caf-alac-mono $((3 | 2 << 3 | 1 << 5)) "$work/i.caf"
tone 0.1 8000 1 "$work/j.aiff" -c:a pcm_s16be
seed aiff-s16 4 "$work/j.aiff"
tone 0.1 22050 2 "$work/k.aiff" -c:a adpcm_ima_qt
seed aifc-ima4 $((4 | 3 << 3 | 3 << 5)) "$work/k.aiff"
tone 0.2 44100 1 "$work/l.aac" -c:a aac -b:a 32k -f adts
seed aac-adts 5 "$work/l.aac"
tone 0.1 22050 1 "$work/m.m4r" -c:a aac -b:a 32k -f ipod
seed m4r-aac-mono $((6 | 1 << 3 | 5 << 5)) "$work/m.m4r"
tone 0.05 8000 1 "$work/n.flac" -c:a flac
seed none-flac 7 "$work/n.flac"
tone 0.1 8000 1 "$work/o.au" -c:a pcm_s16be -f au
seed none-au $((7 | 2 << 3)) "$work/o.au"
tone 0.1 48000 2 "$work/p.ac3" -c:a ac3 -b:a 96k
seed none-ac3 $((7 | 3 << 3 | 6 << 5)) "$work/p.ac3"

# Bytes of a file: the four at an offset, big-endian, and writing four there.
be32() { od -An -tu1 -j "$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
put32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 >> 24 & 255)) $(($3 >> 16 & 255)) $(($3 >> 8 & 255)) $(($3 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
offset() { grep -obUa "$2" "$1" | head -1 | cut -d: -f1; }

# An MP3 whose "Info" frame declares 2^24 frames (about 5 hours) for 0.2 s of sound.
tone 0.2 44100 2 "$work/long.mp3" -c:a libmp3lame -b:a 128k
info=$(offset "$work/long.mp3" Info)
put32 "$work/long.mp3" $((info + 8)) 16777216
folder=$reproducers seed mp3-declares-2-24-frames 1 "$work/long.mp3"

# An M4A whose track declares 2^31-1 seconds: a media timescale of 1 Hz, and the media header's duration,
# the last sample's duration and the edit list's segment all patched.
tone 0.2 44100 2 "$work/long.m4a" -c:a aac -b:a 64k -f ipod
mdhd=$(offset "$work/long.m4a" mdhd)
put32 "$work/long.m4a" $((mdhd + 16)) 1
put32 "$work/long.m4a" $((mdhd + 20)) 2147483647
stts=$(offset "$work/long.m4a" stts)
entries=$(be32 "$work/long.m4a" $((stts + 8)))
put32 "$work/long.m4a" $((stts + 12 + 8 * (entries - 1) + 4)) 2147483647
put32 "$work/long.m4a" $(($(offset "$work/long.m4a" elst) + 12)) 2147483647
folder=$reproducers seed m4a-declares-2-31-seconds 0 "$work/long.m4a"

# A stereo MP3 (128 kbit/s, 44.1 kHz) whose frames 5 to 8 say one channel: the MPEG parser lets a changed
# header through once it has seen it four times, and the converter made for two channels read a second
# plane that was not there.
tone 0.3 44100 2 "$work/mono.mp3" -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0
at=0
frame=0
while [ "$frame" -le 8 ]; do
    b2=$(od -An -tu1 -j $((at + 2)) -N1 "$work/mono.mp3" | tr -d ' ')
    b3=$(od -An -tu1 -j $((at + 3)) -N1 "$work/mono.mp3" | tr -d ' ')
    if [ "$frame" -ge 5 ]; then
        printf "$(printf '\\%03o' $((b3 | 192)))" | dd of="$work/mono.mp3" bs=1 seek=$((at + 3)) conv=notrunc status=none
    fi
    at=$((at + 417 + (b2 >> 1 & 1)))
    frame=$((frame + 1))
done
folder=$reproducers seed mp3-stereo-with-mono-frames 1 "$work/mono.mp3"
folder=$reproducers seed mp3-stereo-with-mono-frames-pulled-interleaved $((1 | 0 << 3 | 3 << 5)) "$work/mono.mp3"
echo "audio decoder seeds written to fuzz/$corpus and fuzz/$reproducers"
