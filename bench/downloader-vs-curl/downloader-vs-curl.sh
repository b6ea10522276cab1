#!/bin/sh
# downloader-vs-curl.sh DOWNLOADER_BENCH SAMPLE_CATALOGUE WORK_FOLDER
# Makes a content-server folder with one 200 MB sound once (random bytes, the sample catalogue's public
# key), then lets downloader-bench serve it on 127.0.0.1 and fetch it three times through SoundDownloader
# and three times with `curl -o`, each under GNU time. Prints both median times with each one's peak memory
# and, last, the ratio SoundDownloader / curl.
set -eu
bench=$1
sample=$2
work=$3
if ! command -v curl > /dev/null 2>&1; then
    echo "downloader-vs-curl: the curl command line is not installed; it is the other side of this comparison" >&2
    exit 1
fi
if [ ! -x /usr/bin/time ]; then
    echo "downloader-vs-curl: GNU time (/usr/bin/time) is not installed; it measures each fetch's peak memory" >&2
    exit 1
fi
catalogue=$work/catalogue
sound=large.m4r
size=$((200 * 1024 * 1024))
mkdir -p "$catalogue/sounds"
cp "$sample/public-key.pem" "$catalogue/public-key.pem"
if [ ! -f "$catalogue/sounds/$sound" ] || [ "$(stat -c %s "$catalogue/sounds/$sound")" != "$size" ]; then
    head -c "$size" /dev/urandom > "$catalogue/sounds/$sound"
fi
exec "$bench" compare "$catalogue" "$sound" "$work"
