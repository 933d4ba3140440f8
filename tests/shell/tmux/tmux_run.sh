#!/usr/bin/env bash
# End-to-end tests of the console as a user lives with it, in tmux.
#
#   tmux_run.sh SCENARIO VORANDEL GENDXF FIXTURES
#
# Runs the built program without arguments in a tmux window on a server of its own, in
# a scratch folder of drawings, sends it keys and checks the pane (capture-pane), the
# bytes sent to the terminal (pipe-pane) and the files afterwards.
#   size    LINES and COLUMNS exported wrong are not trusted; a narrow terminal's
#           message breaks between words
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u

SCENARIO=${1:?usage: tmux_run.sh SCENARIO VORANDEL GENDXF FIXTURES}
VORANDEL=${2:?usage: tmux_run.sh SCENARIO VORANDEL GENDXF FIXTURES}
GENDXF=${3:?usage: tmux_run.sh SCENARIO VORANDEL GENDXF FIXTURES}
FIXTURES=${4:?usage: tmux_run.sh SCENARIO VORANDEL GENDXF FIXTURES}
export LC_ALL=C.UTF-8  # the screen is read back as UTF-8; substrings count characters

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup run-$SCENARIO

SESSION=$SCENARIO
DIR="$WORK/drawings"
mkdir -p "$DIR"

show() { tm capture-pane -p -t "$SESSION" 2>/dev/null | sed 's/^/    | /'; }
wait_for() { wait_pane "$SESSION" "$1" "${2:-15}"; }
pane() { tm capture-pane -p -t "$SESSION"; }

# start COLUMNS ROWS [ENV...]: the program in a new window, in $DIR; its exit status
# goes to $WORK/status.
start() {
    local cols=$1 rows=$2
    shift 2
    cat >"$WORK/run.sh" <<RUN
cd '$DIR'
env TERM=$TERM_IN LANG=C.UTF-8 $* '$VORANDEL' 2> '$WORK/stderr'
echo \$? > '$WORK/status'
sleep 600
RUN
    tm new-session -d -s "$SESSION" -x "$cols" -y "$rows" "sh '$WORK/run.sh'"
}

# leave: ESC at the main screen; the program must end with status 0.
leave() {
    tm send-keys -t "$SESSION" Escape
    if wait_file "$WORK/status"; then
        [ "$(cat "$WORK/status")" = 0 ] || fail "ESC ended with $(cat "$WORK/status"), not 0"
    fi
}

tm start-server \; set-option -g status off \; set-option -g exit-empty off

case "$SCENARIO" in
size)
    # An 80x25 window with a size exported from somewhere else: the window counts.
    start 80 25 LINES=10 COLUMNS=40
    wait_for "Queue: 0 - No log file" || exit 1
    pane | grep -qF "this terminal is" && fail "the exported LINES and COLUMNS were trusted"
    leave
    tm kill-session -t "$SESSION"
    rm -f "$WORK/status"

    # A window of 40 columns: every line of the message ends at a word's end.
    start 40 10
    wait_for "enlarge" || exit 1
    text=$(pane | sed 's/ *$//' | grep -v '^$')
    want=$'VORANDEL needs 80x25, this terminal is\n40x10: enlarge the window, or press ESC\nto leave'
    [ "$text" = "$want" ] || fail "the message of a 40x10 terminal is not broken between words:"$'\n'"$text"
    tm send-keys -t "$SESSION" Escape
    if wait_file "$WORK/status"; then
        [ "$(cat "$WORK/status")" = 0 ] || fail "ESC while too small ended with $(cat "$WORK/status"), not 0"
    fi
    ;;
*)
    echo "unknown scenario $SCENARIO"
    exit 1
    ;;
esac

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "PASS"
