#!/bin/bash
# The caret in an open note blinks while the user works, stops blinking once the window has had
# no input for gtk-cursor-blink-timeout seconds (as GTK's own entries do), and blinks again at
# the next key. Each blink is a frame the web view draws, so the window's context switches per
# second tell blinking from rest: more than a hundred a second against a few. The timeout is
# set to 3 s in the session's GTK settings file; a second window runs with blinking turned off
# there. Run under a virtual display and a private
# session bus; starts openbox as the window manager.
set -u
PROGRAM=$1
. "$(dirname "$0")/window_test.sh"
need_tools xdotool openbox xprop xwd python3
start_openbox

alive() { kill -0 "$PID" 2>/dev/null || fail "the program ended: $(tail -5 "$ROOT/app.log")"; }
WINDOW=""
shown() {
    alive
    WINDOW=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -1)
    [ -n "$WINDOW" ]
}
# The caret goes into the note's body, and a key typed there reaches the file.
note_has() { grep -qF -- "$1" "$NOTE"; }
ready() {
    alive
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 300)) click 1
    xdotool key --delay 30 ctrl+End
    xdotool type --delay 30 "#"
    within 3 note_has "Start.#"
}
# A fresh home whose configuration reopens Note.md, with `$1` as its GTK settings file, and the
# program started in it with the caret typed into the note's body.
start_window() {
    home=$ROOT/$2
    mkdir -p "$home"/{state,data,cache,runtime,vault,config/gtk-3.0}
    chmod 700 "$home/runtime"
    printf '[Settings]\n%s\n' "$1" >"$home/config/gtk-3.0/settings.ini"
    printf '# Note\n\nStart.\n' >"$home/vault/Note.md"
    for id in com.korvane.app com.korvane.app.e2e; do
        mkdir -p "$home/config/$id"
        printf '{"vault":{"root":"%s","name":"vault","noteCount":1,"folderCount":0},"ui":{"lastNote":"Note.md","openTabs":["Note.md"]}}\n' \
            "$home/vault" >"$home/config/$id/config.json"
    done
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
        XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
    NOTE=$home/vault/Note.md
    "$PROGRAM" >"$ROOT/app.log" 2>&1 &
    PID=$!
    within 90 shown || fail "no window was shown"
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    within 90 ready || fail "typing never reached the note: $(cat "$NOTE")"
    # The page's own work after the key (saving, indexing) ends before anything is counted.
    sleep 5
}
stop_window() {
    kill "$PID" 2>/dev/null
    within 30 eval '! kill -0 "$PID" 2>/dev/null' || kill -9 "$PID" 2>/dev/null
}


# Each thread of the program and its web processes with its context switches so far.
switches() {
    local p t
    for p in "$PID" $(pgrep -P "$PID"); do
        for t in /proc/"$p"/task/*; do
            echo "${t#/proc/} $(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)"
        done
    done | sort
}
# Their context switches per second over `seconds`, counting the threads alive throughout (those
# a blinking caret keeps busy all are).
rate() {
    switches >"$ROOT/before"
    sleep "$1"
    switches >"$ROOT/after"
    join "$ROOT/before" "$ROOT/after" | awk -v s="$1" '{d += $3 - $2} END {printf "%d\n", d / s}'
}
# The lower of two such rates one after the other: a burst of the page's own work raises one of
# them, while a blinking caret keeps both high.
calm_rate() {
    local first second
    first=$(rate "$1")
    second=$(rate "$1")
    echo $((first < second ? first : second))
}

FAILED=0
check() {
    local what=$1 rate=$2 want=$3
    if { [ "$want" = blinking ] && [ "$rate" -ge 30 ]; } ||
        { [ "$want" = resting ] && [ "$rate" -lt 15 ]; }; then
        echo "ok: $what ($rate switches/s)"
    else
        echo "not ok: $what: $rate switches/s, expected $want"
        FAILED=$((FAILED + 1))
    fi
}

# Whether the window's picture in the file `$1` shows the caret, told from pictures taken while
# it blinks (the files after it): their two kinds differ in the caret alone, and the one where
# the caret's pixels stand apart from the background just right of it shows the caret.
caret_shown() {
    python3 - "$@" <<'PY'
import collections, struct, sys
def load(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    start = header[0] + header[19] * 12
    return header[4], header[5], header[12], data[start:]
pictures = [load(path) for path in sys.argv[1:]]
width, height, stride, rest = pictures[0]
kinds = collections.Counter(p[3] for p in pictures[1:]).most_common(2)
if len(kinds) < 2:
    sys.exit("the caret did not blink in the pictures taken")
a, b = kinds[0][0], kinds[1][0]
changed = [(x, y) for y in range(height) for x in range(width)
           if a[y * stride + x * 4:y * stride + x * 4 + 3] != b[y * stride + x * 4:y * stride + x * 4 + 3]]
xs, ys = [x for x, _ in changed], [y for _, y in changed]
if max(xs) - min(xs) > 4 or max(ys) - min(ys) > 60:
    sys.exit("the blinking pictures differ in more than a caret")
def pixels(picture, dx=0):
    return [picture[y * stride + (x + dx) * 4:y * stride + (x + dx) * 4 + 3] for x, y in changed]
shown = max((a, b), key=lambda p: sum(q != r for q, r in zip(pixels(p), pixels(p, max(xs) - min(xs) + 3))))
sys.exit(0 if pixels(rest) == pixels(shown) else "the caret is hidden")
PY
}

# A picture of the window now, named `$1`, must show the caret (told from the blink pictures).
check_shown() {
    local why
    xwd -id "$WINDOW" -silent >"$ROOT/$1.xwd"
    if why=$(caret_shown "$ROOT/$1.xwd" "$ROOT"/blink?.xwd 2>&1); then
        echo "ok: $2"
    else
        echo "not ok: $why"
        FAILED=$((FAILED + 1))
    fi
}

# Right after the last key the caret blinks; well after the timeout it rests, shown.
start_window gtk-cursor-blink-timeout=3 blinking
xdotool key Left
sleep 0.5
check "the caret blinks after a key" "$(rate 2)" blinking
for i in 1 2 3 4 5 6 7 8; do
    xwd -id "$WINDOW" -silent >"$ROOT/blink$i.xwd"
    sleep 0.15
done
sleep 1.5
check "the caret rests after the timeout" "$(calm_rate 2)" resting
check_shown rest "the resting caret is shown"
xdotool key Right
sleep 0.5
check "a key makes it blink again" "$(rate 2)" blinking
sleep 2
check "it rests again after the timeout" "$(calm_rate 2)" resting
alive
stop_window

# Where the desktop turns blinking off, the caret is held still and shown, not drawn every frame.
start_window gtk-cursor-blink=false still
xdotool key Left
sleep 1
check "a caret that must not blink rests" "$(calm_rate 2)" resting
check_shown still "the still caret is shown"
stop_window
kill "$WM_PID" 2>/dev/null
[ "$FAILED" = 0 ] || fail "$FAILED checks failed"
echo "1 passed, 0 failed"
