#!/usr/bin/env bash
# A signal in the middle of a queue run, in tmux.
#
#   tmux_signals.sh TERM|HUP VORANDEL
#
# Starts the interactive mode in an 80x25 tmux window over a drawing large enough that
# its translation, with the group echo on, is still running when the signal comes; sends
# F4, F5 (echo on) and F2, waits for the translation window, and kills the program with
# the signal. It must end with that signal (128 + its number), give the terminal back as
# it found it, leave its work folder (PLOT.TMP, PLOT.LIS) nowhere and the older output
# as it was, with no temporary file beside it.
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u

SIG=${1:?usage: tmux_signals.sh TERM|HUP VORANDEL}
VORANDEL=${2:?usage: tmux_signals.sh TERM|HUP VORANDEL}
export LC_ALL=C.UTF-8

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup signal-$SIG


fail() { echo "FAIL: $*"; tm capture-pane -p 2>/dev/null | sed 's/^/    | /'; exit 1; }
wait_for() {
    local text=$1 deadline=$((SECONDS + ${2:-20}))
    until tm capture-pane -p 2>/dev/null | grep -qF -- "$text"; do
        [ "$SECONDS" -ge "$deadline" ] && fail "timed out waiting for '$text'"
        sleep 0.05
    done
}

# A drawing of 12 million lines (about 80 MB): echoed group by group it takes far
# longer than the test needs to send its signal.
awk 'BEGIN {
    printf "  0\nSECTION\n  2\nENTITIES\n"
    for (i = 0; i < 1000000; i++)
        printf "  0\nLINE\n  8\n0\n 10\n%d.0\n 20\n0.0\n 11\n1.0\n 21\n1.0\n", i
    printf "  0\nENDSEC\n  0\nEOF\n"
}' > "$WORK/BIG.DXF"

mkdir -p "$WORK/run"
echo "an older translation" > "$WORK/BIG\$.DXF"
tm new-session -d -x 80 -y 25 -e TERM="$TERM_IN" "cd '$WORK' && stty -g > modes.before && XDG_RUNTIME_DIR='$WORK/run' '$VORANDEL'; echo EXIT=\$?; stty -g > modes.after; sleep 60" ||
    fail "tmux could not start"
wait_for "Queue: 0 - No log file"
tm send-keys F4
wait_for "Queue: 1 - No log file"
tm send-keys F5
wait_for "Turbo off"
tm send-keys F2
wait_for "BIG.DXF - Procesing ENTITIES"  # the status line while the file is translated
ls "$WORK/run"/vorandel-*/PLOT.LIS >/dev/null 2>&1 || fail "PLOT.LIS is not in the work folder during the run"
shell=$(tm list-panes -F '#{pane_pid}')
prog=$(pgrep -P "$shell" -x vorandel) || fail "no vorandel process under the pane's shell"
kill -s "$SIG" "$prog"
wait_for "EXIT=" 60
want=$((128 + $(kill -l "$SIG")))
tm capture-pane -p | grep -qx "EXIT=$want" || fail "expected EXIT=$want"
deadline=$((SECONDS + 10))
until [ -e "$WORK/modes.after" ]; do
    [ "$SECONDS" -ge "$deadline" ] && fail "the shell did not go on"
    sleep 0.05
done
cmp -s "$WORK/modes.before" "$WORK/modes.after" || fail "terminal modes differ after SIG$SIG"
[ -z "$(ls -A "$WORK/run")" ] || fail "the work folder is left behind"
[ "$(cat "$WORK/BIG\$.DXF")" = "an older translation" ] || fail "the older translation was changed"
[ -z "$(ls -A "$WORK" | grep '^\.')" ] || fail "a temporary file is left: $(ls -A "$WORK" | grep '^\.')"
echo "PASS: SIG$SIG in the middle of a queue run: EXIT=$want, terminal restored, the older output whole, no work files left"
exit 0
