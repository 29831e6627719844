#!/bin/bash
# The desktop integration in a real session: run under a virtual display and a private session
# bus. Checks the tray over D-Bus (tooltip, menu, left click), the quick-capture grab, a second
# launch with --mobile, and quitting from the tray.
set -u
PROGRAM=$1
fail() { echo "FAIL: $*"; kill "$PID" 2>/dev/null; exit 1; }

export XDG_RUNTIME_DIR=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d) XDG_STATE_HOME=$(mktemp -d)
export XDG_DATA_HOME=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"' EXIT

"$PROGRAM" >"$XDG_STATE_HOME/first.log" 2>&1 &
PID=$!
ITEM=org.kde.StatusNotifierItem-$PID-1
call() { gdbus call --session --dest "$ITEM" "$@"; }
# The page shows the window once it has drawn and then gives it the focus; by then it listens
# for the tray's requests. A click before the focus could be undone by it, so the test waits for
# the focus, not for a time. The bounds below only say when to give up.
WINDOW=""
mapped() { xwininfo -id "$WINDOW" 2>/dev/null | grep -q IsViewable; }
unmapped() { ! mapped; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WINDOW" ]; }
width_is() { [ "$(xwininfo -id "$WINDOW" | awk '/Width:/ {print $2}')" = "$1" ]; }
# Polls a check until it holds. The bound only says when to give up: on a machine loaded
# several times over, the page alone can take more than a minute to start.
. "$(dirname "$0")/within.sh"
GIVE_UP=150
eventually() { within "$GIVE_UP" "$@"; }
shown() {
    WINDOW=$(xdotool search --onlyvisible --name Korvane 2>/dev/null | head -1)
    [ -n "$WINDOW" ]
}
tray_answers() {
    call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
eventually tray_answers || fail "the tray item never answered"
eventually shown || fail "the page did not show the window"
eventually focused || fail "the page did not focus the window"

tooltip=$(call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem ToolTip) || fail "no tray item"
[[ $tooltip == *"Korvane V 0."*" Beta"* ]] || fail "tooltip: $tooltip"
layout=$(call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 -- -1 '@as []')
for label in "Open Korvane" "Quick capture…" "New note" "Today’s daily note" "separator" \
    "Quit Korvane"; do
    [[ $layout == *"$label"* ]] || fail "menu lacks $label: $layout"
done

# A left click hides the shown window; Open and the quick-capture keys bring it back.
call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
eventually unmapped || fail "left click did not hide the window"
call --object-path /MenuBar --method com.canonical.dbusmenu.Event 1 clicked '<0>' 0 >/dev/null
eventually mapped || fail "Open did not show the window"
call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
eventually unmapped || fail "left click did not hide the window shown by Open"
# The page may be registering the grab again just then (a configuration save does): a press that
# found no grab is pressed again, which a press that worked does not mind.
capture_shows() {
    xdotool key ctrl+alt+n
    for _ in $(seq 20); do
        mapped && return 0
        sleep 0.1
    done
    return 1
}
eventually capture_shows || fail "the quick-capture keys did not show the window"

# A second launch with --mobile narrows the first one's window and ends at once.
timeout "$GIVE_UP" "$PROGRAM" --mobile || fail "second launch did not end with 0"
eventually width_is 412 ||
    fail "window width after --mobile: $(xwininfo -id "$WINDOW" | awk '/Width:/ {print $2}')"

# Quit from the tray: the page takes the request over, saves and exits. Were it not to answer,
# the watchdog would end the process after 8 seconds, also with 0, and say so in the log.
call --object-path /MenuBar --method com.canonical.dbusmenu.Event 6 clicked '<0>' 0 >/dev/null
wait "$PID"
status=$?
[ "$status" = 0 ] || fail "exit status $status"
# The watchdog logs when it has to end the process; the page must have answered instead.
! grep -rqs "did not answer the quit request" "$XDG_STATE_HOME" ||
    fail "the watchdog ended the process, not the page"
echo "1 passed, 0 failed"
