# Sourced by the window tests. Polls `$@` every 0.1 s until it succeeds or `seconds` have
# passed; the time is only the bound after which the test gives up.
within() {
    local seconds=$1
    shift
    local deadline=$(($(date +%s) + seconds))
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
