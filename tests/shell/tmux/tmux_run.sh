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
#   record  the bytes sent during a queue run, replayed (screenrows.py): the windows,
#           "file N of M", a bar that moves on a big drawing
#   stop    ESC while an error box stands stops the run before the next file; ESC in
#           the middle of a drawing removes its output; the box, the log lines
#   typeahead  keys typed during a run neither close the closing box nor act
#   names   two drawings of one output name; the selection's count of skipped names
#   perms   an unreadable drawing (console and command line); a folder without write
#           permission: selection and run work, every output gets its box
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

# F2 runs the queue, whose error box `$1` must name the file `$2`; the run is then ended
# and the program left.
run_with_box() {
    tm send-keys -t "$SESSION" F2
    if wait_for "$1"; then
        pane | grep -qF "$2   " || fail "the box does not name $2"
    fi
    wait_for "Translation complete - Hit any key" || exit 1
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - Log file" || exit 1
    leave
}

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
record)
    # Six drawings, the third a big one; the bytes sent to the terminal are recorded
    # from F2 to the closing box and replayed: each window, its name and "file N of 6"
    # reached the terminal, and the big drawing's bar moved while it was translated.
    PY=${PYTHON3:-python3}
    "$PY" -c 'import pyte' 2>/dev/null || { echo "SKIP: python3-pyte is not installed"; exit 77; }
    names="ALPHA BRAVO CBIG DELTA ECHO FOXTROT"
    for name in ALPHA BRAVO DELTA ECHO; do cp "$FIXTURES/queue/plan.dxf" "$DIR/$name.DXF"; done
    cp "$FIXTURES/entities/dispatch.dxf" "$DIR/FOXTROT.DXF"
    "$GENDXF" 300 "$DIR/CBIG.DXF" >/dev/null || { fail "gendxf failed"; exit 1; }
    start 80 25
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F4
    wait_for "Queue: 6 - No log file" || exit 1
    tm pipe-pane -O -t "$SESSION" "cat > '$WORK/record'"
    tm send-keys -t "$SESSION" F2
    wait_for "Translation complete - Hit any key" 60 || exit 1
    tm pipe-pane -t "$SESSION"  # recording off
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - No log file" || exit 1
    leave
    rows=$("$PY" "$(dirname "$0")/screenrows.py" "$WORK/record" 16:19-59 19:19-59 20:19-59)
    grep -qxF "16| ║   ##    ####  #    # #####   ####   ║" <<<"$rows" || fail "the TURBO banner never reached the terminal"
    n=0
    for name in $names; do
        n=$((n + 1))
        grep -qxF "19|     File translation is : $name.DXF" <<<"$rows" || fail "the window of $name.DXF never reached the terminal"
        grep -q "^20| file $n of 6 " <<<"$rows" || fail "'file $n of 6' never reached the terminal"
    done
    # The big drawing's bar: how many half cells were filled, state by state.
    fills=$(grep "^20| file 3 of 6 " <<<"$rows" | sed 's/^20| file 3 of 6 *//' |
        awk '{ n = gsub(/█/, "&") * 2 + gsub(/▌/, "&"); print n }' | uniq)
    moving=$(awk '$1 > 0 && $1 < 36' <<<"$fills" | sort -un | wc -l)
    # (At 33 ms a drawing and about 1 GB/s, a 300 MB drawing gives some nine of them.)
    [ "$moving" -ge 2 ] || fail "the big drawing's bar showed $moving states between empty and full: $(echo $fills)"
    [ "$(sort -n <<<"$fills" | head -1)" = 0 ] || fail "the big drawing's bar never showed empty"
    [ "$(sort -n <<<"$fills" | tr '\n' ' ')" = "$(tr '\n' ' ' <<<"$fills")" ] ||
        fail "the big drawing's bar went back: $(echo $fills)"
    cmp -s <(tail -c 10 "$DIR/CBIG\$.DXF") <(printf '  0\r\nEOF\r\n') || fail "CBIG\$.DXF does not end with EOF"
    ;;
stop)
    # ESC while an error box stands (three files gone since the selection: three boxes
    # of 1.5 seconds, time enough for a loaded machine): the run stops before the next file.
    for name in ALPHA BETA1 BETA2 BETA3 CHARLIE; do cp "$FIXTURES/queue/plan.dxf" "$DIR/$name.DXF"; done
    start 80 25
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F10 F4
    wait_for "Queue: 5 - Log file" || exit 1
    rm "$DIR"/BETA?.DXF
    tm send-keys -t "$SESSION" F2
    wait_for "ERROR : Input DXF file not found" || exit 1
    tm send-keys -t "$SESSION" Escape
    wait_for "Translation stopped - Hit any key" || exit 1
    [ -e "$DIR/ALPHA\$.DXF" ] || fail "ALPHA\$.DXF, translated before ESC, is not there"
    [ -e "$DIR/CHARLIE\$.DXF" ] && fail "CHARLIE\$.DXF was made after ESC"
    grep -q "Translation stopped before BETA[23].DXF" "$DIR/VORANDEL.LOG" || fail "no log line for the stop"
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - Log file" || exit 1
    pane | grep -qF "Translation stopped" && fail "the box is still up after a key"

    # ESC in the middle of a drawing (its groups echoed: it takes a while): its output
    # is removed and the run stops.
    "$GENDXF" 40 "$DIR/BIG.DXF" >/dev/null || { fail "gendxf failed"; exit 1; }
    rm "$DIR"/*\$.DXF
    tm send-keys -t "$SESSION" F5 F4
    wait_for "Queue: 3 - Log file - Turbo off" || exit 1
    tm send-keys -t "$SESSION" F2
    # The echo scrolls the window's heading away at once; the progress row stays.
    wait_for "file 2 of 3" || exit 1
    tm send-keys -t "$SESSION" Escape
    wait_for "Translation stopped - Hit any key" 30 || exit 1
    [ -e "$DIR/ALPHA\$.DXF" ] || fail "ALPHA\$.DXF, translated before ESC, is not there"
    [ -e "$DIR/BIG\$.DXF" ] && fail "the partial BIG\$.DXF was left"
    [ -e "$DIR/CHARLIE\$.DXF" ] && fail "CHARLIE\$.DXF was made after ESC"
    grep -q "Translation of BIG.DXF stopped, its output not written" "$DIR/VORANDEL.LOG" || fail "no log line for the stop"
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - Log file" || exit 1
    leave
    ;;
typeahead)
    # Keys typed during the run (while the error box of a truncated drawing stands) close
    # nothing and switch nothing: the closing box waits for a key of its own.
    # (Three truncated drawings: 4.5 seconds of boxes, time enough for a loaded machine.)
    cp "$FIXTURES/queue/plan.dxf" "$DIR/ALPHA.DXF"
    for name in BRAVO CHARLIE DELTA; do cp "$FIXTURES/queue/trunc.dxf" "$DIR/$name.DXF"; done
    start 80 25
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F4
    wait_for "Queue: 4 - No log file" || exit 1
    tm send-keys -t "$SESSION" F2
    wait_for "ERROR : Unexpected end in DXF file" || exit 1
    tm send-keys -t "$SESSION" F10 x Enter F3
    wait_for "Translation complete - Hit any key" || exit 1
    sleep 0.5
    pane | grep -qF "Translation complete - Hit any key" || fail "a key typed during the run closed the closing box"
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - No log file - Turbo on" || exit 1
    pane | grep -qF "Translation complete" && fail "the box is still up after a key"
    [ -e "$DIR/VORANDEL.LOG" ] && fail "F10 typed during the run turned the log on"
    leave
    ;;
names)
    # DRAWING1 and DRAWING2 both give DRAWING$.DXF: the second is passed over with its
    # box, which names the output. The selection counts what it left out.
    cp "$FIXTURES/queue/plan.dxf" "$DIR/DRAWING1.DXF"
    cp "$FIXTURES/entities/dispatch.dxf" "$DIR/DRAWING2.DXF"
    cp "$FIXTURES/queue/plan.dxf" "$DIR/site plan.dxf"
    cp "$FIXTURES/queue/plan.dxf" "$DIR/drawing1.dxf"
    start 80 25
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F10 M-F3 F4
    wait_for "Queue: 2 - Log file" || exit 1
    panel=$(pane | while IFS= read -r line; do line="$line$(printf '%80s' '')"; printf '%s\n' "${line:2:20}"; done)
    for want in " No more DXF files" " 1 file skipped:" "  not DOS 8.3 names" "  only case differs"; do
        grep -qxF -- "$(printf '%-20s' "$want")" <<<"$panel" || fail "the selection panel lacks '$want'"
    done
    run_with_box "ERROR : Output would replace other" "DRAWING\$.DXF"
    grep -q "ERROR - Output file DRAWING\$.DXF would replace another translation" "$DIR/VORANDEL.LOG" ||
        fail "no log line for the second DRAWING\$.DXF"
    [ "$(grep -c 'ACAD DRAWING\$= DXFIN' "$DIR/makedwg.bat")" = 1 ] || fail "makedwg.bat does not name DRAWING\$ once"
    (cd "$WORK" && mkdir cmd && cp "$DIR/DRAWING1.DXF" cmd/ && cd cmd && "$VORANDEL" 4 DRAWING1 >/dev/null)
    cmp -s "$DIR/DRAWING\$.DXF" "$WORK/cmd/DRAWING\$.DXF" || fail "DRAWING\$.DXF is not DRAWING1's translation"
    ;;
perms)
    # As a user without the rights: root reads and writes anything, so the program runs
    # as nobody when the test runs as root.
    AS=""
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || { echo "SKIP: running as root without setpriv"; exit 77; }
        AS="setpriv --reuid=65534 --regid=65534 --clear-groups --"
        chmod 755 "$WORK"
        # The build folder may lie where nobody cannot reach: a copy of the program can.
        cp "$VORANDEL" "$WORK/vorandel" && chmod 755 "$WORK/vorandel" && VORANDEL="$WORK/vorandel"
    fi
    # A drawing that cannot be read: its box and log line, and the others translated.
    for name in ALPHA SECRET ZULU; do cp "$FIXTURES/queue/plan.dxf" "$DIR/$name.DXF"; done
    chmod 000 "$DIR/SECRET.DXF"
    [ -n "$AS" ] && chown -R 65534:65534 "$DIR"
    start 80 25 $AS
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F10 F4
    wait_for "Queue: 3 - Log file" || exit 1
    run_with_box "ERROR : Cannot read input DXF file" "SECRET.DXF"
    grep -q "ERROR - Cannot read input DXF file SECRET.DXF" "$DIR/VORANDEL.LOG" || fail "no log line for SECRET.DXF"
    [ -e "$DIR/ALPHA\$.DXF" ] && [ -e "$DIR/ZULU\$.DXF" ] || fail "the readable drawings were not translated"
    [ -e "$DIR/SECRET\$.DXF" ] && fail "SECRET\$.DXF was made"
    out=$(cd "$DIR" && $AS "$VORANDEL" 4 secret 2>/dev/null; echo "status=$?")
    [ "$out" = $'\n   VORANDEL R12\n\nERROR : Cannot read input DXF file SECRET.DXF\nstatus=1' ] ||
        fail "the command line says: $out"

    # A folder without write permission: the selection works, each translation gets the
    # box of an output that cannot be created, and the console goes on.
    tm kill-session -t "$SESSION"
    rm -f "$WORK/status"
    chmod 644 "$DIR/SECRET.DXF"
    rm -f "$DIR"/*\$.DXF "$DIR/VORANDEL.LOG"
    chown -R 0:0 "$DIR"
    chmod 555 "$DIR"
    start 80 25 $AS
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F4
    wait_for "Queue: 3 - No log file" || exit 1
    tm send-keys -t "$SESSION" F2
    if wait_for "ERROR : Cannot create output file"; then
        pane | grep -qF "ALPHA\$.DXF   " || fail "the box does not name ALPHA\$.DXF"
    fi
    wait_for "ZULU.DXF" 10 || exit 1
    wait_for "Translation complete - Hit any key" || exit 1
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - No log file" || exit 1
    leave
    [ "$(ls -A "$DIR" | tr '\n' ' ')" = "ALPHA.DXF SECRET.DXF ZULU.DXF " ] || fail "the folder changed: $(ls -A "$DIR")"
    chmod 755 "$DIR"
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
