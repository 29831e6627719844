#!/bin/bash
# The desktop window at rest beside a bare WebKitGTK window showing the same page, in one run:
# each under Xvfb with the same vault open, left to settle, then its CPU time and wake-ups (the
# context switches of every thread of its processes) counted over a span.
#   bench/idle_window.sh KORVANE BARE_WEBVIEW VAULT [SETTLE_S] [SPAN_S]
# BARE_WEBVIEW is build/bench/korvane_bare_webview (bench/bare_webview.c); the bare window shows
# the page that `KORVANE --serve` serves, so the core runs in both. The page needs well over a
# minute to settle with a 10k vault on a busy machine: give SETTLE_S room. VAULT is made with korvane_vault_gen if it does not exist.
set -euo pipefail
korvane=$(realpath "$1") bare=$(realpath "$2") vault=$3 settle=${4:-40} span=${5:-30}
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

# One line per thread of the sessions given: its id, CPU ticks and context switches.
sample() {
    for p in $(ps -e -o pid=,sid= | awk -v list=" $* " 'index(list, " " $2 " ") {print $1}'); do
        for t in /proc/"$p"/task/*; do
            local ticks switches
            ticks=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
            switches=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) ||
                continue
            echo "$p/${t##*/} $ticks $switches"
        done
    done
}

# Settles, counts over the span the threads alive at both ends and prints one row.
measure() {
    local name=$1
    shift
    sleep "$settle"
    sample "$@" | sort >"$work/before"
    sleep "$span"
    sample "$@" | sort >"$work/after"
    join "$work/before" "$work/after" | awk -v n="$name" -v s="$span" -v hz="$(getconf CLK_TCK)" \
        '{c += $4 - $2; w += $5 - $3}
         END {printf "%-22s cpu %6.2f %%  wake-ups %7.1f/s\n", n, c * 100 / hz / s, w / s}'
}

stop() { kill -- -"$1" 2>/dev/null || true; sleep 1; kill -9 -- -"$1" 2>/dev/null || true; }

env $(make_home app) setsid xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$korvane" >"$work/app.log" 2>&1 &
app=$!
measure "desktop window" "$app"
stop "$app"

env $(make_home bare) setsid "$korvane" --serve --port 0 >"$work/serve.out" 2>"$work/serve.log" &
serve=$!
for _ in $(seq 100); do grep -q '^serving ' "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^serving \(http[^ ]*\)$/\1/p' "$work/serve.out" | head -n 1)
env $(make_home bare) setsid xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$bare" "$url" >"$work/bare.log" 2>&1 &
peer=$!
measure "bare WebKitGTK window" "$peer" "$serve"
stop "$peer"
stop "$serve"
