#!/bin/bash
# Closing the window right after a burst of keys: every typed character must be in the note on
# disk once the process has ended. Each way of closing gets a fresh window with the note open:
# Alt+F4 (the window manager's close), the page's own close button, the window destroyed from
# outside (xdotool windowclose) before the program has read the keys, and SIGTERM. Run under a
# virtual display and a private session bus; starts openbox as the window manager.
set -u
PROGRAM=$1
. "$(dirname "$0")/window_test.sh"
need_tools xdotool xwininfo xprop openbox
start_openbox

BURST="the quick brown fox jumps over the lazy dog 0123456789 pack my box with five dozen jugs"

# A fresh home whose configuration reopens Note.md in a vault of its own (for the product and
# the end-to-end build, which keep their settings apart).
fresh_home() {
    local home=$ROOT/$1 id
    mkdir -p "$home"/{state,data,cache,runtime,vault}
    chmod 700 "$home/runtime"
    printf '# Note\n\nStart.\n' >"$home/vault/Note.md"
    for id in com.korvane.app com.korvane.app.e2e; do
        mkdir -p "$home/config/$id"
        printf '{"vault":{"root":"%s","name":"vault","noteCount":1,"folderCount":0},"ui":{"lastNote":"Note.md","openTabs":["Note.md"]}}\n' \
            "$home/vault" >"$home/config/$id/config.json"
    done
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
        XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
    NOTE=$home/vault/Note.md
}

WINDOW=""
shown() {
    kill -0 "$PID" 2>/dev/null || fail "the program ended: $(tail -5 "$HOME/app.log")"
    WINDOW=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -1)
    [ -n "$WINDOW" ]
}
note_has() { grep -qF -- "$1" "$NOTE"; }
ended() { ! kill -0 "$PID" 2>/dev/null; }

# Starts the window, puts the caret at the end of the note and proves that typing reaches the
# file (one key, saved by the editor on its own), so that the burst goes into the editor.
open_note() {
    fresh_home "$1"
    "$PROGRAM" >"$HOME/app.log" 2>&1 &
    PID=$!
    within 90 shown || fail "$1: no window was shown"
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$WINDOW") || fail "$1: no geometry"
    eval "$geometry"
    WIDTH_PX=$WIDTH X0=$X Y0=$Y
    # The note's body fills the middle of the window.
    ready() {
        kill -0 "$PID" 2>/dev/null || fail "the program ended: $(tail -5 "$HOME/app.log")"
        xdotool mousemove --sync $((X0 + WIDTH_PX / 2)) $((Y0 + 300)) click 1
        xdotool key --delay 30 ctrl+End
        xdotool type --delay 30 "#"
        within 3 note_has "Start.#"
    }
    within 90 ready || fail "$1: typing never reached the note: $(cat "$NOTE")"
}

# Types the burst back to back and closes with `$@` at once; the burst must be on disk when the
# process has ended.
burst_then() {
    local way=$1
    shift
    xdotool type --delay 8 "$BURST"
    "$@"
    # Longer than the program's own bound on the page's last flush, so that bound is what ends a
    # slow exit.
    within 150 ended || fail "$way: the program did not end; its log ends: $(tail -20 "$HOME/app.log")"
    wait "$PID" 2>/dev/null
    if note_has "$BURST"; then
        echo "ok: $way"
    else
        echo "not ok: $way: the note ends: $(tail -c 120 "$NOTE")"
        FAILED=$((FAILED + 1))
    fi
}
FAILED=0

close_button() {
    # The close control is the last one at the right of the page's title bar.
    xdotool mousemove $((X0 + WIDTH_PX - 20)) $((Y0 + 18)) click 1
}

open_note alt-f4
burst_then "Alt+F4" xdotool key alt+F4

open_note close-button
burst_then "the close button" close_button

# A busy program reads the keys typed into its window late, after another program may have
# destroyed the window. Stopping it while the keys are typed and the window destroyed makes that
# order certain: it reads the keys only once it runs again, and must still hand them to the page.
destroy_then_resume() {
    xdotool windowclose "$WINDOW"
    kill -CONT "$PID"
}
open_note windowclose
kill -STOP "$PID"
burst_then "xdotool windowclose before the keys are read" destroy_then_resume

open_note sigterm
burst_then "SIGTERM" kill -TERM "$PID"

kill "$WM_PID" 2>/dev/null
[ "$FAILED" = 0 ] || fail "$FAILED ways of closing lost keys"
echo "1 passed, 0 failed"
