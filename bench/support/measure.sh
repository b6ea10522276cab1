# Shell functions the benches share (sourced). Each measured command runs under /usr/bin/time; figures are
# the median of three runs, each figure on its own.

# The load average over the last minute, and a warning on stderr when the machine is busy (above a quarter
# of its processors), since the figures are then shared with other work.
load_line() {
    load=$(cut -d' ' -f1 /proc/loadavg)
    cpus=$(nproc)
    if [ "$(echo "$load > $cpus / 4" | bc -l)" = 1 ]; then
        printf 'load average %s on %s processors (busy: the figures are shared with other work)\n' "$load" "$cpus"
        echo "warning: the machine is busy (load $load on $cpus processors)" >&2
    else
        printf 'load average %s on %s processors\n' "$load" "$cpus"
    fi
}

# caller_cpu: a processor the caller lets this script run on (the first of its affinity), for the benches
# that pin a command to one processor: a caller's `taskset -c N`, or a container's processors, holds.
caller_cpu() {
    sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | cut -d, -f1 | cut -d- -f1
}

# measure COMMAND...: prints "WALL CPU RSS_MB" for one run (CPU is user + system of every thread; RSS the
# peak resident size). The command's output is discarded; a failing command stops the bench.
measure() {
    out=$(mktemp)
    if ! /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >/dev/null 2>&1; then
        echo "failed: $*" >&2
        cat "$out" >&2
        rm -f "$out"
        exit 1
    fi
    awk '{ printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$out"
    rm -f "$out"
}

# median3 COMMAND...: runs measure three times and prints the median of each figure.
median3() {
    a=$(measure "$@")
    b=$(measure "$@")
    c=$(measure "$@")
    printf '%s\n%s\n%s\n' "$a" "$b" "$c" | awk '
        { w[NR] = $1; u[NR] = $2; r[NR] = $3 }
        function mid(x,   t) {
            if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
            if (x[2] > x[3]) { t = x[2]; x[2] = x[3]; x[3] = t }
            if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
            return x[2]
        }
        END { printf "%.3f %.3f %.1f\n", mid(w), mid(u), mid(r) }'
}

# field N "FIGURES": the Nth of the three figures.
field() { echo "$2" | cut -d' ' -f"$1"; }
ratio() { echo "$1 / $2" | bc -l | awk '{ printf "%.2f", $1 }'; }
