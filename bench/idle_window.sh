#!/bin/bash
# The desktop window at rest with a 10,000-note vault open, beside a bare WebKitGTK window showing
# a static page of about the size the desktop window draws (bench/idle_page.sh: no script, no
# core), in one run: each under Xvfb, left to settle, then its CPU time and wake-ups (the context
# switches of every thread of its processes) counted over a span, with the memory its processes
# hold at the end (PSS and RSS) and the frames the X server saw drawn over the span
# (korvane_repaint_count, beside BARE_WEBVIEW; "-" where it is not built). The last row gives the
# desktop window's figures as multiples of the bare window's.
#   bench/idle_window.sh KORVANE BARE_WEBVIEW VAULT [SETTLE_S] [SPAN_S]
# BARE_WEBVIEW is build/bench/korvane_bare_webview (bench/bare_webview.cpp), which sets its web
# view up as the desktop window does. The page needs well over a minute to settle with a 10k
# vault on a busy machine: give SETTLE_S room. VAULT is made with korvane_vault_gen if it does
# not exist.
set -euo pipefail
korvane=$(realpath "$1") bare=$(realpath "$2") vault=$3 settle=${4:-40} span=${5:-60}
counter=$(dirname "$bare")/korvane_repaint_count
[ -d "$vault" ] || "$(dirname "$korvane")/bench/korvane_vault_gen" "$vault" 10000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A home of its own whose configuration opens `vault`.
make_home() {
    local home=$work/$1
    mkdir -p "$home/config/com.korvane.app" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '{"vault":{"root":"%s","name":"%s","noteCount":0,"folderCount":0}}\n' \
        "$vault" "$(basename "$vault")" >"$home/config/com.korvane.app/config.json"
    echo "HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state" \
        "XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime"
}

# The processes of the sessions given, less the repaint counter.
session_pids() {
    ps -e -o pid=,sid=,comm= | awk -v list=" $* " \
        'index(list, " " $2 " ") && $3 != "korvane_repaint" {print $1}'
}

# One line per thread of the sessions given: its id, CPU ticks and context switches.
sample() {
    for p in $(session_pids "$@"); do
        for t in /proc/"$p"/task/*; do
            local ticks switches
            ticks=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
            switches=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) ||
                continue
            echo "$p/${t##*/} $ticks $switches"
        done
    done
}

# The PSS and RSS of the sessions given, in KiB.
memory() {
    for p in $(session_pids "$@"); do
        awk '/^(Pss|Rss):/ {print $1, $2}' "/proc/$p/smaps_rollup" 2>/dev/null
    done | awk '{m[$1] += $2} END {printf "%d %d\n", m["Pss:"], m["Rss:"]}'
}

# Runs a command under Xvfb, D-Bus and a session of its own; in that session the repaint
# counter waits as long as `measure` lets the window settle, then counts over the span into
# FRAMES. It replaces the calling shell, so that the session's id is that shell's.
in_xvfb() {
    local frames=$1
    shift
    exec setsid xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
        counter=$1 settle=$2 span=$3 frames=$4
        shift 4
        "$@" &
        if [ -x "$counter" ]; then sleep "$settle"; "$counter" "$span" >"$frames"; fi
        wait' _ "$counter" "$settle" "$span" "$frames" "$@"
}

# Settles, counts over the span the threads alive at both ends and prints one row.
measure() {
    local name=$1 frames=$2
    shift 2
    sleep "$settle"
    sample "$@" | sort >"$work/before"
    sleep "$span"
    sample "$@" | sort >"$work/after"
    local mem
    mem=$(memory "$@")
    sleep 1
    local repaints=-
    [ -s "$frames" ] && repaints=$(awk -v s="$span" '{printf "%.2f/s", $1 / s}' "$frames")
    join "$work/before" "$work/after" | awk -v n="$name" -v s="$span" -v hz="$(getconf CLK_TCK)" \
        -v mem="$mem" -v r="$repaints" \
        '{c += $4 - $2; w += $5 - $3}
         END {split(mem, m, " ")
              printf "%-22s cpu %6.2f %%  wake-ups %7.1f/s  PSS %5d MiB  RSS %5d MiB  repaints %s\n",
                     n, c * 100 / hz / s, w / s, m[1] / 1024, m[2] / 1024, r}' | tee -a "$work/rows"
}

stop() { kill -- -"$1" 2>/dev/null || true; sleep 1; kill -9 -- -"$1" 2>/dev/null || true; }

(export $(make_home app) && in_xvfb "$work/app.frames" "$korvane") >"$work/app.log" 2>&1 &
app=$!
measure "desktop window" "$work/app.frames" "$app"
stop "$app"

"$(dirname "$0")/idle_page.sh" >"$work/page.html"
echo "workload: the desktop window with $(find "$vault" -name '*.md' | wc -l) notes open, idle ${span}s" \
    "after ${settle}s; the bare window shows a static page of $(wc -c <"$work/page.html") bytes"
(export $(make_home bare) && in_xvfb "$work/bare.frames" "$bare" "file://$work/page.html") \
    >"$work/bare.log" 2>&1 &
peer=$!
measure "bare WebKitGTK window" "$work/bare.frames" "$peer"
stop "$peer"

awk '{for (i = 1; i <= NF; i++) v[NR, $i] = $(i + 1)}
     END {printf "desktop / bare         cpu %5.1fx  wake-ups %5.1fx  PSS %5.1fx  RSS %5.1fx\n",
                 v[1, "cpu"] / v[2, "cpu"], v[1, "wake-ups"] / v[2, "wake-ups"],
                 v[1, "PSS"] / v[2, "PSS"], v[1, "RSS"] / v[2, "RSS"]}' "$work/rows"
