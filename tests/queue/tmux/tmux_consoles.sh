#!/usr/bin/env bash
# Two consoles in one folder, in tmux: each keeps its queue in a work folder of its own,
# so that one's selection and run leave the other's queue alone; neither leaves a work
# file in the folder or behind it.
#
#   tmux_consoles.sh VORANDEL FIXTURES
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u
VORANDEL=${1:?usage: tmux_consoles.sh VORANDEL FIXTURES}
FIXTURES=${2:?usage: tmux_consoles.sh VORANDEL FIXTURES}
export LC_ALL=C.UTF-8

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup consoles

DIR="$WORK/drawings"
mkdir -p "$DIR" "$WORK/run"
for name in ALPHA BRAVO CHARLIE; do cp "$FIXTURES/queue/plan.dxf" "$DIR/$name.DXF"; done

# start NAME: a console in the drawings' folder; its status goes to $WORK/NAME.status.
start() {
    cat >"$WORK/$1.sh" <<RUN
cd '$DIR'
env TERM=$TERM_IN LANG=C.UTF-8 XDG_RUNTIME_DIR='$WORK/run' '$VORANDEL' 2> '$WORK/$1.stderr'
echo \$? > '$WORK/$1.status'
sleep 60
RUN
    tm new-session -d -s "$1" -x 80 -y 25 "sh '$WORK/$1.sh'"
}

tm start-server \; set-option -g status off \; set-option -g exit-empty off
start first
wait_pane first "Queue: 0 - No log file" || exit 1
firstwork=$(ls -d "$WORK/run"/vorandel-*)
start second
wait_pane second "Queue: 0 - No log file" || exit 1
[ "$(ls "$WORK/run" | wc -l)" = 2 ] || fail "the two consoles do not have two work folders"

# The first queues ALPHA alone and stops; the second selects everything and translates.
tm send-keys -t first F1
wait_pane first " ALPHA    : " || exit 1
tm send-keys -t first y
wait_pane first " BRAVO    : " || exit 1
tm send-keys -t first e
wait_pane first "Selection Stopped" || exit 1
tm send-keys -t second F4
wait_pane second "Queue: 3 - " || exit 1
tm send-keys -t second F2
wait_pane second "Translation complete - Hit any key" 20 || exit 1
tm send-keys -t second x
for name in ALPHA BRAVO CHARLIE; do [ -s "$DIR/$name\$.DXF" ] || fail "the second console did not write $name\$.DXF"; done
[ "$(cat "$firstwork/PLOT.LIS" 2>/dev/null)" = "$(printf 'ALPHA   \r')" ] ||
    fail "the first console's queue was changed by the second one"

# The first console's run then translates its own queue.
rm -f "$DIR"/*\$.DXF
tm send-keys -t first F2
wait_pane first "Translation complete - Hit any key" 20 || exit 1
tm send-keys -t first x
[ -s "$DIR/ALPHA\$.DXF" ] || fail "the first console did not translate its queue"
[ -e "$DIR/BRAVO\$.DXF" ] && fail "the first console translated what it had not queued"

for s in first second; do
    tm send-keys -t $s Escape
    wait_file "$WORK/$s.status" 15 && [ "$(cat "$WORK/$s.status")" = 0 ] || fail "$s did not end with 0"
done
[ -z "$(ls -A "$WORK/run")" ] || fail "work folders left: $(ls -A "$WORK/run")"
ls -A "$DIR" | grep -qiE '^(plot\.|\.)' && fail "work or temporary files in the drawings' folder: $(ls -A "$DIR")"
[ "$FAILURES" = 0 ] && echo "PASS: two consoles in one folder keep their own queues and leave nothing behind"
[ "$FAILURES" = 0 ]
