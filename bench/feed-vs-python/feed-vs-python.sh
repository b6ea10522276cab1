#!/bin/sh
# feed-vs-python.sh FEED_BENCH CONTENT_SERVER SAMPLE_CATALOGUE WORK_FOLDER [BEFORE_CONTENT_SERVER]
# Makes a catalogue folder once: a feed of 20,000 sounds whose URLs name the server's placeholder and the
# sample catalogue's public key. Then feed-bench serves it with CONTENT_SERVER (and BEFORE_CONTENT_SERVER,
# e.g. an older commit's, as "before") and the same feed, its address filled in, with python3 -m
# http.server, and prints each one's figures beside python's with the goals. Then the same servers each
# serve the feed to 200 slow readers and an ordinary client among them (feed-bench slow-readers).
set -eu
bench=$1
server=$2
sample=$3
work=$4
before=${5:-}
if ! command -v python3 > /dev/null 2>&1; then
    echo "feed-vs-python: python3 is not installed; it is needed for this comparison" >&2
    exit 1
fi
catalogue=$work/catalogue
mkdir -p "$catalogue"
cp "$sample/public-key.pem" "$catalogue/public-key.pem"
[ -f "$catalogue/items.xml" ] || "$bench" feed "$catalogue/items.xml" 20000
status=0
if [ -n "$before" ]; then
    "$bench" compare "$work" "$catalogue" "before ($before)" "$before" "this build" "$server" || status=1
    echo
    "$bench" slow-readers "$catalogue" 200 "before ($before)" "$before" "this build" "$server" || status=1
else
    "$bench" compare "$work" "$catalogue" "this build" "$server" || status=1
    echo
    "$bench" slow-readers "$catalogue" 200 "this build" "$server" || status=1
fi
exit $status
