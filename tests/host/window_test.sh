# What the window tests under openbox share; sourced by each after it sets PROGRAM. Gives
# `fail`, a ROOT folder removed at exit, `within` and openbox started as the window manager.
PID="" WM_PID=""
fail() {
    echo "FAIL: $*"
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    exit 1
}
# Fails unless every tool named is installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/within.sh"

start_openbox() {
    openbox >"$ROOT/wm.log" 2>&1 &
    WM_PID=$!
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }
    within 30 wm_running || fail "openbox did not start"
}
