#!/bin/sh
# downloader-vs-curl.sh DOWNLOADER_BENCH CONTENT_SERVER SAMPLE_CATALOGUE WORK_FOLDER [BASELINE_BUILD]
# Makes a content-server folder once: a 15 MB WAV (noise that decodes, within the downloader's 16 MB
# limit for a sound), a 2 MB one, a feed of 20,000 sounds and the sample catalogue's public key. Then
# downloader-bench serves it with CONTENT_SERVER and fetches the large sound three times through
# SoundDownloader and three times with `curl -o`, taking turns, and prints each one's times, processor time
# and peak memory, the server's first bytes and memory, and the goals. With BASELINE_BUILD (another build
# folder of this project, e.g. of an older commit) its content-server and downloader-bench run beside these
# as "before", on a copy of the folder that holds its own sample key.
set -eu
bench=$1
server=$2
sample=$3
work=$4
baseline=${5:-}
for program in curl /usr/bin/time; do
    if ! command -v "$program" > /dev/null 2>&1; then
        echo "downloader-vs-curl: $program is not installed; it is needed for this comparison" >&2
        exit 1
    fi
done
catalogue=$work/catalogue
large=$((15 * 1024 * 1024))
small=$((2 * 1024 * 1024))
mkdir -p "$catalogue/sounds"
cp "$sample/public-key.pem" "$catalogue/public-key.pem"
[ "$(stat -c %s "$catalogue/sounds/large.wav" 2>/dev/null)" = "$large" ] || "$bench" wav "$catalogue/sounds/large.wav" "$large"
[ "$(stat -c %s "$catalogue/sounds/small.wav" 2>/dev/null)" = "$small" ] || "$bench" wav "$catalogue/sounds/small.wav" "$small"
[ -f "$catalogue/items.xml" ] || "$bench" feed "$catalogue/items.xml" 20000
set -- "this build" "$server" "$bench" "$catalogue"
if [ -n "$baseline" ]; then
    before=$work/catalogue-before
    mkdir -p "$before/sounds"
    cp "$baseline/sample-catalogue/public-key.pem" "$before/public-key.pem"
    for file in sounds/large.wav sounds/small.wav items.xml; do ln -f "$catalogue/$file" "$before/$file"; done
    set -- "before ($baseline)" "$baseline/tools/content-server/content-server" \
        "$baseline/bench/downloader-vs-curl/downloader-bench" "$before" "$@"
fi
exec "$bench" compare "$work" "$@"
