#!/usr/bin/env bash
# The URL signer beside OpenSSL's own RSA-2048 signing speed on this machine.
#   bench/signer/compare.sh [build folder] [seconds]
# Makes a throw-away 2048-bit key in a temporary bundle, runs signer-speed with it and
# `openssl speed rsa2048`, and prints both rates (signs per second) and their ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-3}
speed="$build/bench/signer/signer-speed"
if [ ! -x "$speed" ]; then
  echo "compare.sh: $speed is not built (ninja -C $build signer-speed)" >&2
  exit 1
fi
command -v openssl >/dev/null || { echo "compare.sh: the openssl command is missing (scripts/bootstrap)" >&2; exit 1; }

bundle=$(mktemp -d)
trap 'rm -rf "$bundle"' EXIT
openssl genrsa -out "$bundle/pk-KQZV7RM2XH4TDN9WBJ3P.pem" 2048 2>/dev/null

ours=$("$speed" "$bundle" "$seconds")
# The last line of `openssl speed` reads: "rsa 2048 bits <sign s> <verify s> <sign/s> <verify/s>".
theirs=$(openssl speed -seconds "$seconds" rsa2048 2>/dev/null | awk '/^rsa +2048 bits/ {print $(NF-1)}' | tail -1)
if [ -z "$theirs" ]; then
  echo "compare.sh: could not read the result of openssl speed" >&2
  exit 1
fi
printf 'Encryptor signings per second (2048-bit key): %s\n' "$ours"
printf 'openssl speed rsa2048 signs per second:       %s\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (Encryptor / openssl):                  %.3f\n", a / b }'
