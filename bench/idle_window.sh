#!/bin/bash
# The desktop window at rest with a 10,000-note vault open, beside a bare WebKitGTK window showing
# a static page of about the size the desktop window draws (bench/idle_page.sh: no script, no
# core): each under Xvfb, left to settle, then its CPU time and wake-ups (the context switches of
# every thread of its processes, those started and ended inside the span included: counted with
# perf where it can watch them, else from /proc over the threads alive at both ends) counted over
# a span, with the memory its processes hold at the
# end (PSS, RSS, and the anonymous memory alone: PSS and RSS count the pages of shared
# libraries, which swing with whatever else on the machine maps them) and the frames the X server saw drawn over the span (korvane_repaint_count,
# beside BARE_WEBVIEW; "-" where it is not built). The two windows take turns for ROUNDS rounds, so
# both meet the same load on a shared machine; each row gives the load average at its end, the
# threads that woke most and each process's PSS. The last rows give the medians of the rounds and
# the desktop window's figures as multiples of the bare window's.
#   bench/idle_window.sh KORVANE BARE_WEBVIEW VAULT [SETTLE_S] [SPAN_S] [ROUNDS] [FOCUS]
# FOCUS says where the keyboard focus is over the span: "window" (the measured window has it, as
# when the user reads it; the default) or "elsewhere" (halfway through the settling, a small
# window of another program, xev, takes it, as when the user works in another program).
# BARE_WEBVIEW is build/bench/korvane_bare_webview (bench/bare_webview.cpp), which sets its web
# view up as the desktop window does. The page needs well over a minute to settle with a 10k
# vault on a busy machine: give SETTLE_S room. VAULT is made with korvane_vault_gen if it does
# not exist; the workload line says how long ago its newest note was written, since labels such
# as "5 minutes ago" change every minute while notes are that new.
set -euo pipefail
korvane=$(realpath "$1") bare=$(realpath "$2") vault=$3 settle=${4:-40} span=${5:-60} rounds=${6:-1}
focus=${7:-window}
case $focus in window | elsewhere) ;; *) echo "FOCUS is window or elsewhere, not $focus" >&2; exit 2 ;; esac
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

# The processes of the sessions given, less the repaint counter and the window that takes the focus.
session_pids() {
    ps -e -o pid=,sid=,comm= | awk -v list=" $* " \
        'index(list, " " $2 " ") && $3 != "korvane_repaint" && $3 != "xev" {print $1}'
}

# One line per thread of the sessions given: its id, CPU ticks, context switches and the names
# of its process and itself.
sample() {
    for p in $(session_pids "$@"); do
        local process
        process=$(tr ' ' '_' 2>/dev/null <"/proc/$p/comm") || continue
        for t in /proc/"$p"/task/*; do
            local ticks switches name
            ticks=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
            switches=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) ||
                continue
            name=$(tr ' ' '_' 2>/dev/null <"$t/comm") || continue
            echo "$p/${t##*/} $ticks $switches $process/$name"
        done
    done
}

# The PSS, RSS and anonymous PSS of the sessions given, in KiB; each process's PSS goes to the file `by_process`.
memory() {
    for p in $(session_pids "$@"); do
        awk -v c="$(tr ' ' '_' 2>/dev/null <"/proc/$p/comm")" \
            '/^(Pss|Rss|Pss_Anon):/ {print $1, $2, c}' "/proc/$p/smaps_rollup" 2>/dev/null
    done | awk -v by="$work/by_process" \
        '{m[$1] += $2} $1 == "Pss:" {p[$3] += $2}
         END {printf "%d %d %d\n", m["Pss:"], m["Rss:"], m["Pss_Anon:"]
              for (c in p) printf "%s %d MiB  ", c, p[c] / 1024 >by}'
}

# Runs a command under Xvfb, D-Bus and a session of its own; in that session the repaint
# counter waits as long as `measure` lets the window settle, then counts over the span into
# FRAMES, and with FOCUS elsewhere a 1x1 xev window takes the focus halfway through the
# settling. It replaces the calling shell, so that the session's id is that shell's.
in_xvfb() {
    local frames=$1
    shift
    exec setsid xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
        counter=$1 settle=$2 span=$3 frames=$4 focus=$5
        shift 5
        "$@" &
        if [ "$focus" = elsewhere ]; then
            (sleep $((settle / 2))
             xev -geometry 1x1+0+0 -name korvane-bench-focus >/dev/null &
             xdotool search --sync --name "^korvane-bench-focus\$" windowfocus --sync ||
                 echo "the focus could not be moved" >&2) &
        fi
        if [ -x "$counter" ]; then sleep "$settle"; "$counter" "$span" >"$frames"; fi
        wait' _ "$counter" "$settle" "$span" "$frames" "$focus" "$@"
}

# Settles, counts over the span and prints one row, tagged KIND in the rows file, with the
# machine's load beside it and, under it, the threads alive at both ends that woke most.
measure() {
    local kind=$1 name=$2 frames=$3
    shift 3
    sleep "$settle"
    sample "$@" | sort >"$work/before"
    # perf follows the threads a process starts during the span and keeps the counts of those
    # that end within it; the samples of /proc see only the threads alive at both ends.
    local pids
    pids=$(session_pids "$@" | paste -sd,)
    rm -f "$work/perf"
    if [ -n "$perf" ]; then
        perf stat -x, -e context-switches,task-clock -p "$pids" -o "$work/perf" -- sleep "$span" ||
            sleep "$span"
    else
        sleep "$span"
    fi
    sample "$@" | sort >"$work/after"
    local mem load
    mem=$(memory "$@")
    load=$(cut -d' ' -f1 /proc/loadavg)
    sleep 1
    local repaints=-
    [ -s "$frames" ] && repaints=$(awk -v s="$span" '{printf "%.2f/s", $1 / s}' "$frames")
    join "$work/before" "$work/after" >"$work/joined"
    # The whole span's counts from perf when it ran: context switches and CPU milliseconds.
    local counted=-
    [ -s "$work/perf" ] && counted=$(awk -F, '$3 == "context-switches" && $1 ~ /^[0-9]/ {w = $1}
        $3 == "task-clock" && $1 ~ /^[0-9.]/ {t = $1} END {if (w != "" && t != "") print w, t}' "$work/perf")
    [ -n "$counted" ] || counted=-
    awk -v n="$name" -v s="$span" -v hz="$(getconf CLK_TCK)" -v mem="$mem" -v r="$repaints" \
        -v load="$load" -v counted="$counted" \
        '{c += $5 - $2; w += $6 - $3}
         END {split(mem, m, " ")
              lasting = w
              if (counted != "-") {split(counted, k, " "); w = k[1]; c = k[2] * hz / 1000}
              printf "%-22s cpu %6.3f %%  wake-ups %7.2f/s  PSS %5d MiB  RSS %5d MiB  anon %5d MiB  repaints %s  load %s  (lasting threads %.2f/s)\n",
                     n, c * 100 / hz / s, w / s, m[1] / 1024, m[2] / 1024, m[3] / 1024, r, load, lasting / s}' "$work/joined" |
        tee -a "$work/rows" | sed "s/^/$kind /" >>"$work/tagged"
    tail -n 1 "$work/rows"
    awk -v s="$span" '{w[$4] += $6 - $3} END {for (t in w) if (w[t] > 0) printf "%.2f %s\n", w[t] / s, t}' \
        "$work/joined" | sort -rn | head -n 6 | awk '{printf "    %6.2f/s  %s\n", $1, $2}'
    echo "    PSS: $(cat "$work/by_process")"
}

stop() { kill -- -"$1" 2>/dev/null || true; sleep 1; kill -9 -- -"$1" 2>/dev/null || true; }

# Counting with perf needs it installed and allowed to watch the processes (root, or
# kernel.perf_event_paranoid at most 1 for one's own processes).
perf=
counting="over the threads alive at both ends of the span"
if command -v perf >/dev/null && perf stat -e context-switches -o /dev/null -- true 2>/dev/null; then
    perf=perf counting="with perf, every thread of the span"
fi
"$(dirname "$0")/idle_page.sh" >"$work/page.html"
newest=$(find "$vault" -name '*.md' -printf '%T@\n' | sort -n | tail -n 1)
echo "workload: the desktop window with $(find "$vault" -name '*.md' | wc -l) notes open (the newest" \
    "written $(( ($(date +%s) - ${newest%.*}) / 60 )) minutes ago), idle ${span}s" \
    "after ${settle}s; the bare window shows a static page of $(wc -c <"$work/page.html") bytes;" \
    "$rounds rounds, the two windows taking turns; the focus $([ "$focus" = window ] && echo "in the measured window" || echo "in another program's window");" \
    "wake-ups and CPU counted $counting (load: the 1-minute load average at the end of each span" \
    "on $(nproc) CPUs)"
for round in $(seq "$rounds"); do
    (export $(make_home "app$round") && in_xvfb "$work/app.frames" "$korvane") >"$work/app.log" 2>&1 &
    app=$!
    measure desktop "desktop window" "$work/app.frames" "$app"
    stop "$app"
    (export $(make_home "bare$round") && in_xvfb "$work/bare.frames" "$bare" "file://$work/page.html") \
        >"$work/bare.log" 2>&1 &
    peer=$!
    measure bare "bare WebKitGTK window" "$work/bare.frames" "$peer"
    stop "$peer"
done

# The medians of each window's rounds, and the desktop window's as multiples of the bare one's.
awk '{k = $1; n[k]++; for (i = 2; i <= NF; i++) if ($i ~ /^(cpu|wake-ups|PSS|RSS|anon)$/) v[k, $i, n[k]] = $(i + 1) + 0}
     function median(k, f,    a, i, j, t, c) {
         c = n[k]
         for (i = 1; i <= c; i++) a[i] = v[k, f, i]
         for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (a[j] < a[i]) {t = a[i]; a[i] = a[j]; a[j] = t}
         return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
     }
     END {printf "median of %d rounds: desktop cpu %.3f %% wake-ups %.2f/s PSS %d MiB; bare cpu %.3f %% wake-ups %.2f/s PSS %d MiB\n",
                 n["desktop"], median("desktop", "cpu"), median("desktop", "wake-ups"), median("desktop", "PSS"),
                 median("bare", "cpu"), median("bare", "wake-ups"), median("bare", "PSS")
          printf "desktop / bare         cpu %5.1fx  wake-ups %5.1fx  PSS %5.1fx  RSS %5.1fx  anon %5.1fx\n",
                 median("desktop", "cpu") / median("bare", "cpu"), median("desktop", "wake-ups") / median("bare", "wake-ups"),
                 median("desktop", "PSS") / median("bare", "PSS"), median("desktop", "RSS") / median("bare", "RSS"),
                 median("desktop", "anon") / median("bare", "anon")}' \
    "$work/tagged"
