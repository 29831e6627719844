#!/bin/bash
# The window on a first launch (fresh HOME and XDG folders, nothing clicked): the page must show
# it by itself, at a usable size, with the page drawn. Run under a virtual display and a private
# session bus; `--wm PROGRAM` starts a window manager first.
set -u
PROGRAM=$1
WM=""
[ "${2:-}" = --wm ] && WM=$3
PID="" WM_PID=""
fail() {
    echo "FAIL: $*"
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    exit 1
}
for tool in xdotool xwininfo xwd od awk ${WM:+$WM}; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT"/{home,config,state,data,cache,runtime}
chmod 700 "$ROOT/runtime"
export HOME=$ROOT/home XDG_CONFIG_HOME=$ROOT/config XDG_STATE_HOME=$ROOT/state \
    XDG_DATA_HOME=$ROOT/data XDG_CACHE_HOME=$ROOT/cache XDG_RUNTIME_DIR=$ROOT/runtime

. "$(dirname "$0")/within.sh"

if [ -n "$WM" ]; then
    "$WM" >"$ROOT/wm.log" 2>&1 &
    WM_PID=$!
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }
    command -v xprop >/dev/null && { within 20 wm_running || fail "$WM did not start"; }
fi

"$PROGRAM" >"$ROOT/app.log" 2>&1 &
PID=$!

WINDOW=""
shown() {
    kill -0 "$PID" 2>/dev/null || fail "the program ended: $(tail -5 "$ROOT/app.log")"
    local id
    for id in $(xdotool search --onlyvisible --name Korvane 2>/dev/null); do
        local info width height
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        width=$(awk '/Width:/ {print $2}' <<<"$info")
        height=$(awk '/Height:/ {print $2}' <<<"$info")
        if grep -q IsViewable <<<"$info" && [ "$width" -ge 360 ] && [ "$height" -ge 500 ]; then
            WINDOW=$id
            return 0
        fi
    done
    return 1
}
within 60 shown || fail "no window of at least 360x500 was shown: $(xwininfo -root -tree |
    grep -i korvane)"

# The window's pixels: an undrawn view is one colour (black, or the background colour).
drawn() {
    xwd -silent -id "$WINDOW" >"$ROOT/shot.xwd" 2>/dev/null || return 1
    local words header colours
    words=($(od -An -N80 -tu1 -v "$ROOT/shot.xwd"))
    ((${#words[@]} == 80)) || return 1
    be32() { echo $((words[$1] << 24 | words[$1 + 1] << 16 | words[$1 + 2] << 8 | words[$1 + 3])); }
    header=$(($(be32 0) + $(be32 76) * 12))
    colours=$(tail -c +$((header + 1)) "$ROOT/shot.xwd" | od -An -v -tx4 -w4 |
        awk '!seen[$1]++ { n++ } n >= 3 { exit } END { print n + 0 }')
    [ "$colours" -ge 3 ]
}
within 60 drawn || fail "the window shows no drawn page"

kill "$PID"
wait "$PID" 2>/dev/null
[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
echo "1 passed, 0 failed"
