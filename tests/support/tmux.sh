# Sourced by the end-to-end scripts that drive the program in tmux:
#   . tests/support/tmux.sh; tmux_setup NAME
# Skips the test (exit 77) when tmux is missing; makes a scratch folder $WORK and an
# isolated tmux server (`tm ...` talks to it), both removed on exit; picks $TERM_IN, the
# terminal type inside tmux; and counts failures in $FAILURES through `fail MESSAGE`.
tmux_setup() {
    if ! command -v tmux >/dev/null 2>&1; then
        echo "SKIP: tmux is not installed"
        exit 77
    fi
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorandel-$1-tmux.XXXXXX")
    SOCKET="vorandel-$1-$$-$RANDOM"
    unset TMUX TMUX_PANE
    trap tmux_cleanup EXIT
    # The terminal type inside tmux: its own if the terminfo database has it.
    TERM_IN=screen
    local t
    for t in tmux-256color screen-256color; do
        if infocmp "$t" >/dev/null 2>&1; then
            TERM_IN=$t
            break
        fi
    done
    FAILURES=0
}
tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
tmux_cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$WORK"
}
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
# wait_pane SESSION TEXT [SECONDS]: polls the pane until a line holds TEXT; on a time-out
# counts a failure, shows the pane and returns 1.
wait_pane() {
    local session=$1 text=$2 limit=${3:-10}
    local deadline=$((SECONDS + limit))
    while :; do
        if tm capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$text"; then
            return 0
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$session: timed out waiting for '$text'; the pane shows:"
            tm capture-pane -p -t "$session" 2>/dev/null | sed 's/^/    | /'
            return 1
        fi
        sleep 0.05
    done
}
# wait_file PATH [SECONDS]: waits until the file exists and is not empty; on a time-out
# counts a failure and returns 1.
wait_file() {
    local path=$1 limit=${2:-10}
    local deadline=$((SECONDS + limit))
    while [ ! -s "$path" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "timed out waiting for $path"
            return 1
        fi
        sleep 0.05
    done
}
