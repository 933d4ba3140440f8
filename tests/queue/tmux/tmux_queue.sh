#!/usr/bin/env bash
# End-to-end tests of the queue in tmux.
#
#   tmux_queue.sh select|translate VORANDEL FIXTURES
#
# Runs the program without arguments (the interactive mode) in an 80x25 tmux window on
# a server of its own, in a scratch directory of drawings, sends it keys and checks the
# screen (capture-pane) on the way and the files on disk afterwards.
#   select     F1, answers Y, N, Y: the dialogue, the queue panel, the status line and
#              PLOT.LIS; ESC: exit status 0, the work files gone.
#   translate  three drawings, one truncated: F4, F10, Alt+F2, Alt+F3, F8, F2, a key,
#              ESC: the options on the status line, the red error box over the TURBO
#              window, the closing box and status message, the queue emptied; every
#              output equal to the command-line translation, the deleted-entity files,
#              the log, the batch and the script files.
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u

SCENARIO=${1:?usage: tmux_queue.sh select|translate VORANDEL FIXTURES}
VORANDEL=${2:?usage: tmux_queue.sh select|translate VORANDEL FIXTURES}
FIXTURES=${3:?usage: tmux_queue.sh select|translate VORANDEL FIXTURES}
export LC_ALL=C.UTF-8  # the screen is read back as UTF-8; substrings count characters

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup queue-$SCENARIO


show() { tm capture-pane -p -t "$SESSION" 2>/dev/null | sed 's/^/    | /'; }

# wait_for TEXT [SECONDS]: polls the pane until a line holds TEXT.
wait_for() { wait_pane "$SESSION" "$1" "${2:-15}"; }

# wait_file PATH [SECONDS]: waits until the file exists.
wait_file() {
    local path=$1 limit=${2:-15}
    local deadline=$((SECONDS + limit))
    while [ ! -e "$path" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "timed out waiting for $path; the pane shows:"
            show
            return 1
        fi
        sleep 0.05
    done
}

# cells ROW FROM TO: the characters of columns FROM..TO of a screen row (1-based).
cells() {
    local line
    line=$(tm capture-pane -p -t "$SESSION" | sed -n "$1p")
    line="$line$(printf '%80s' '')"  # capture-pane drops trailing blanks
    printf '%s' "${line:$(($2 - 1)):$(($3 - $2 + 1))}"
}

# expect_cells ROW FROM TO TEXT
expect_cells() {
    local got
    got=$(cells "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "row $1, columns $2-$3: '$got', not '$4'"
}

# expect_file PATH PRINTF-FORMAT: the file holds exactly these bytes.
expect_file() {
    if ! cmp -s "$1" <(printf "$2"); then
        fail "$(basename "$1") is not as expected:"
        od -c "$1" 2>&1 | head -20 | sed 's/^/    | /'
    fi
}

# start DIR: the program in a new 80x25 window, in DIR; its exit status goes to DIR/../status.
start() {
    local dir=$1
    cat >"$WORK/run.sh" <<RUN
cd '$dir'
env TERM=$TERM_IN LANG=C.UTF-8 XDG_RUNTIME_DIR='$WORK/run' '$VORANDEL' 2> '$WORK/stderr'
echo \$? > '$WORK/status'
sleep 60
RUN
    tm new-session -d -s "$SESSION" -x 80 -y 25 "sh '$WORK/run.sh'"
}

# The private work folder of the run (PLOT.TMP, PLOT.LIS) under $WORK/run.
mkdir -p "$WORK/run"
workfile() { echo "$(ls -d "$WORK/run"/vorandel-* 2>/dev/null | head -1)/$1"; }
# no_work_files: the work folder is gone, and the drawings' folder never had work files.
no_work_files() {
    [ -z "$(ls -A "$WORK/run")" ] || fail "the work folder is left behind"
    ls "$DIR" | grep -qi '^plot\.' && fail "work files in the drawings' folder"
}

tm start-server \; set-option -g status off \; set-option -g exit-empty off
SESSION=$SCENARIO
DIR="$WORK/drawings"
mkdir -p "$DIR"

case "$SCENARIO" in
select)
    cp "$FIXTURES/queue/plan.dxf" "$DIR/ABC.DXF"
    cp "$FIXTURES/queue/plan.dxf" "$DIR/DRAWING1.DXF"
    cp "$FIXTURES/queue/plan.dxf" "$DIR/PLAN\$.DXF"  # an earlier output: never offered
    cp "$FIXTURES/queue/plan.dxf" "$DIR/site.dxf"    # listed as SITE
    start "$DIR"
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F1
    wait_for " ABC      : " || exit 1
    tm send-keys -t "$SESSION" y
    wait_for " DRAWING1 : " || exit 1
    tm send-keys -t "$SESSION" F5  # no answer: the same prompt again
    sleep 0.3
    tm send-keys -t "$SESSION" n
    wait_for " SITE     : " || exit 1
    tm send-keys -t "$SESSION" Y
    wait_for " No more DXF files" || exit 1

    # The selection panel (columns 3-22) from its top row.
    rule="════════════════════"
    row=6
    for want in "" "$rule" "" "Select DXF :-" "" " ABC      : Yes" " DRAWING1 : " " DRAWING1 : No" \
        " SITE     : Yes" " No more DXF files" ""; do
        expect_cells $row 3 22 "$(printf '%-20s' "$want")"
        row=$((row + 1))
    done
    expect_cells 19 67 78 "ABC     .DXF"
    expect_cells 20 67 78 "SITE    .DXF"
    expect_cells 18 67 78 "            "
    expect_cells 23 3 75 "Queue: 2 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"
    expect_file "$(workfile PLOT.LIS)" 'ABC     \r\nSITE    \r\n'
    [ "$(wc -c <"$(workfile PLOT.LIS)")" = 20 ] || fail "PLOT.LIS is not two lines of 10 bytes"
    grep -q "^ABC      DXF" "$(workfile PLOT.TMP)" || fail "PLOT.TMP has no entry line for ABC"
    grep -q "^PLAN\\$ " "$(workfile PLOT.TMP)" || fail "PLOT.TMP has no entry line for PLAN\$"

    tm send-keys -t "$SESSION" Escape
    if wait_file "$WORK/status"; then
        [ "$(cat "$WORK/status")" = 0 ] || fail "ESC ended with $(cat "$WORK/status"), not 0"
        no_work_files
    fi
    ;;

translate)
    cp "$FIXTURES/queue/plan.dxf" "$DIR/ALPHA.DXF"
    cp "$FIXTURES/queue/trunc.dxf" "$DIR/BRAVO.DXF"
    cp "$FIXTURES/entities/dispatch.dxf" "$DIR/CHARLIE.DXF"
    start "$DIR"
    wait_for "Queue: 0 - No log file" || exit 1
    tm send-keys -t "$SESSION" F4
    wait_for " No more DXF files" || exit 1
    wait_for "Queue: 3 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0" || exit 1
    expect_cells 20 67 78 "CHARLIE .DXF"
    tm send-keys -t "$SESSION" F10
    wait_for "Queue: 3 - Log file - Turbo on - Delete off" || exit 1
    tm send-keys -t "$SESSION" M-F2
    wait_for "Queue: 3 - Log file - Turbo on - Delete on - Batch off" || exit 1
    tm send-keys -t "$SESSION" M-F3
    wait_for "Queue: 3 - Log file - Turbo on - Delete on - Batch on - AutoCAD 10.0" || exit 1
    tm send-keys -t "$SESSION" F8
    wait_for "Queue: 3 - Log file - Turbo on - Delete on - Batch on - AutoCAD 9.0" || exit 1

    tm send-keys -t "$SESSION" F2
    # The error box of the truncated drawing stands 1.5 seconds over the translation
    # window, whose TURBO banner shows below it; the box is red on the colour set.
    if wait_for "ERROR : Unexpected end in DXF file" 10; then
        screen=$(tm capture-pane -p -e -t "$SESSION")
        boxrow=$(tm capture-pane -p -t "$SESSION" | grep -n "ERROR : Unexpected end in DXF file" | cut -d: -f1)
        sed -n "${boxrow}p" <<<"$screen" | grep -qF $'\e[41m' ||
            fail "the error box is not red: $(sed -n "${boxrow}p" <<<"$screen" | cat -v)"
        expect_cells 16 19 59 " ║   ##    ####  #    # #####   ####   ║ "
        expect_cells 19 19 59 "$(printf '%-41s' '     File translation is : BRAVO.DXF')"
    fi
    wait_for "Translation complete - Hit any key" || exit 1
    expect_cells 23 3 79 "$(printf '%-77s' '      The new translation file(s) have the filename endding with $')"
    expect_cells 20 67 78 "            "
    tm send-keys -t "$SESSION" Enter
    wait_for "Queue: 0 - Log file - Turbo on - Delete on - Batch on - AutoCAD 9.0" || exit 1
    tm capture-pane -p -t "$SESSION" | grep -qF "Translation complete" && fail "the closing box is still up"
    tm send-keys -t "$SESSION" Escape
    if wait_file "$WORK/status"; then
        [ "$(cat "$WORK/status")" = 0 ] || fail "ESC ended with $(cat "$WORK/status"), not 0"
    fi

    # The outputs, each as the command line translates it for 9.0.
    CMD="$WORK/cmdline"
    mkdir -p "$CMD"
    for name in ALPHA BRAVO CHARLIE; do
        cp "$DIR/$name.DXF" "$CMD/"
        (cd "$CMD" && "$VORANDEL" 3 "$name" >/dev/null)
        cmp -s "$DIR/$name\$.DXF" "$CMD/$name\$.DXF" || fail "$name\$.DXF differs from the command-line translation"
        [ -e "$DIR/$name.DEL" ] || fail "$name.DEL missing although the deleted-entity file is on"
    done
    grep -q "VIEWPORT" "$DIR/ALPHA.DEL" || fail "ALPHA.DEL lacks the removed VIEWPORT"
    ls "$DIR" | grep -qi '^plot\.' && fail "work files in the drawings' folder"

    log=$(tr -d '\r' <"$DIR/VORANDEL.LOG")
    head -c 36 "$DIR/VORANDEL.LOG" | cmp -s - <(printf '\r\n\r\n   Log file for VORANDEL :\r\n\r\n\r\n') ||
        fail "the log does not start with its title"
    grep -qx "== VORANDEL DXF Translations ===========================" <<<"$log" || fail "no run heading in the log"
    [ "$(grep -c '^       Translating : [A-Z]* * -> AutoCAD 9.0$' <<<"$log")" = 3 ] ||
        fail "the log has not three entries for 9.0:"$'\n'"$log"
    grep -A3 "ERROR - Error in DXF at line : 52" <<<"$log" | grep -q "Translating : BRAVO " ||
        fail "the truncated drawing's error line does not stand before its entry:"$'\n'"$log"
    expect_file "$DIR/DXFIN.SCR" '1\r\n\r\nDXFIN\r\n\r\nEND\r\n0\r\n'
    bat=$(tr -d '\r' <"$DIR/makedwg.bat")
    [ "$(sed -n 1p <<<"$bat")" = "ECHO OFF" ] || fail "makedwg.bat does not start with ECHO OFF"
    [ "$(sed -n '5,$p' <<<"$bat")" = $'ACAD ALPHA$= DXFIN\nACAD BRAVO$= DXFIN\nACAD CHARLIE$= DXFIN' ] ||
        fail "makedwg.bat lines:"$'\n'"$bat"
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
