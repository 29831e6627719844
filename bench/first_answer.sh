#!/bin/sh
# Starts `KORVANE --serve` with a home of its own and ends once the bridge has answered its first
# request: the start-up a user waits for, timed as a whole by the caller. Pair it with the same
# binary under other settings, e.g. GLIBC_TUNABLES in the environment:
#   bench/first_answer.sh build/korvane
set -eu
home=$(mktemp -d)
port=$((20000 + $$ % 20000))
HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data \
    "$1" --serve --port "$port" >/dev/null 2>&1 &
pid=$!
until curl -s -o /dev/null "http://127.0.0.1:$port/"; do
    kill -0 "$pid" 2>/dev/null || { echo "korvane --serve ended before answering" >&2; exit 1; }
    sleep 0.002
done
kill "$pid"
wait "$pid" || true
rm -rf "$home"
