#!/usr/bin/env bash
# The URL signer beside OpenSSL's own RSA-2048 signing speed on this machine, like with like.
#   bench/signer/compare.sh [build folder] [seconds]
# Makes a throw-away 2048-bit key in a temporary bundle, runs signer-speed with it (its signings, wall
# seconds, user CPU seconds and user + system CPU seconds), then `openssl speed -elapsed rsa2048` (signings
# counted over wall time) and `openssl speed rsa2048` (signings counted over user CPU time). Prints both
# sides' signings per wall second and per user CPU second, the two ratios with the goal, the signer's
# system time beside, and the machine's load; warns when the machine is busy and when a figure cannot be
# right. `openssl speed` without -elapsed counts user CPU time only, so the CPU ratio sets the signer's
# user time against it: like with like (dividing a wall-clock rate by it gave 0.23 on a busy machine where
# both on wall time gave 1.02).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-3}
speed="$build/bench/signer/signer-speed"
# Each signing is one RSA-2048 signature plus the URL's formatting: the signer keeps at least this share of
# OpenSSL's own signing rate, by wall time and by CPU time.
goal=0.9
if [ ! -x "$speed" ]; then
  echo "compare.sh: $speed is not built (ninja -C $build signer-speed)" >&2
  exit 1
fi
command -v openssl >/dev/null || { echo "compare.sh: the openssl command is missing (scripts/bootstrap)" >&2; exit 1; }

bundle=$(mktemp -d)
trap 'rm -rf "$bundle"' EXIT
openssl genrsa -out "$bundle/pk-KQZV7RM2XH4TDN9WBJ3P.pem" 2048 2>/dev/null

cores=$(nproc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

read -r ours_count ours_wall ours_user ours_cpu < <("$speed" "$bundle" "$seconds")

# `openssl speed` says on stderr: "Doing 2048 bits private rsa's for 3s: 7743 2048 bits private RSA's in
# 3.00s": the signings and the seconds they took, wall seconds with -elapsed, user CPU seconds without.
openssl_signings() {  # [-elapsed]: "count seconds"
  openssl speed "$@" -seconds "$seconds" rsa2048 2>&1 >/dev/null |
    awk '/private RSA.s in/ { sub(/s$/, "", $NF); print $(NF-6), $NF }' | tail -1
}
read -r theirs_wall_count theirs_wall < <(openssl_signings -elapsed)
read -r theirs_cpu_count theirs_cpu < <(openssl_signings)
if [ -z "${theirs_wall:-}" ] || [ -z "${theirs_cpu:-}" ]; then
  echo "compare.sh: could not read the results of openssl speed" >&2
  exit 1
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v oc="$ours_count" -v ow="$ours_wall" -v ou="$ours_user" -v ocpu="$ours_cpu" \
    -v twc="$theirs_wall_count" -v tw="$theirs_wall" -v tcc="$theirs_cpu_count" -v tc="$theirs_cpu" \
    -v goal="$goal" -v cores="$cores" -v before="$load_before" -v after="$load_after" '
BEGIN {
  printf "machine load before: %s, after: %s (%d cores)\n", before, after, cores
  printf "%-38s %9s %9s %9s %12s %12s\n", "", "signings", "wall s", "user s", "per wall s", "per user s"
  printf "%-38s %9d %9.2f %9.2f %12.1f %12.1f\n", "Encryptor (signer-speed)", oc, ow, ou, oc / ow, oc / ou
  printf "%-38s %9d %9.2f %9s %12.1f %12s\n", "openssl speed -elapsed rsa2048 (sign)", twc, tw, "-", twc / tw, "-"
  printf "%-38s %9d %9s %9.2f %12s %12.1f\n", "openssl speed rsa2048 (sign, user CPU)", tcc, "-", tc, "-", tcc / tc
  wall = (oc / ow) / (twc / tw)
  cpu = (oc / ou) / (tcc / tc)
  printf "ratio Encryptor / openssl by wall time: %.3f (goal: at least %.1f)%s\n", wall, goal, (wall >= goal ? ", met" : ", NOT met")
  printf "ratio Encryptor / openssl by user CPU time: %.3f (goal: at least %.1f)%s\n", cpu, goal, (cpu >= goal ? ", met" : ", NOT met")
  printf "the signer'\''s system time besides: %.2f s (%.1f %% of its user time; openssl'\''s is not counted)\n", ocpu - ou, 100 * (ocpu - ou) / ou
  split(before, b, " "); split(after, a, " ")
  if (b[1] > 0.5 * cores || a[1] > 0.5 * cores)
    printf "WARNING: the machine is busy (load above 0.5 a core): the wall rates are shared with other work; take the figures again on an idle machine\n"
  if (ocpu < 0.9 * ow)
    printf "WARNING: the signer had a processor for only %.0f %% of its wall time: its wall rate is not the machine'\''s\n", 100 * ocpu / ow
  if (wall > 1.15 || cpu > 1.15)
    printf "WARNING: the signer cannot sign faster than OpenSSL'\''s RSA-2048 signature it is made of: a figure is wrong (key size, units)\n"
  if (wall > 1.2 * cpu || cpu > 1.2 * wall)
    printf "WARNING: the wall and CPU ratios disagree by more than a fifth: one side waited for a processor longer than the other\n"
}'
