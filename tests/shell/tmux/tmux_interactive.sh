#!/usr/bin/env bash
# End-to-end test of the interactive mode in tmux.
#
#   tmux_interactive.sh VORANDEL SCREENDUMP
#
# Runs the built program without arguments in an 80x25 tmux window on a server of its
# own and checks from capture-pane: the main screen exactly as the headless backend
# draws it (screendump), its colours, the status line after the option keys, the help
# and future-updates screens and the screen they leave behind, the end by ESC with the
# farewell in the shell and the terminal modes restored, the end by SIGTERM, a terminal
# too small at first, NO_COLOR and a terminal that cannot move the cursor.
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u

VORANDEL=${1:?usage: tmux_interactive.sh VORANDEL SCREENDUMP}
SCREENDUMP=${2:?usage: tmux_interactive.sh VORANDEL SCREENDUMP}
# The program runs in a folder of its own: the paths must hold from anywhere.
VORANDEL=$(cd "$(dirname "$VORANDEL")" && pwd)/$(basename "$VORANDEL")

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup interactive



show_pane() { tm capture-pane -p -t "$1" 2>/dev/null | sed 's/^/    | /'; }


# wait_gone SESSION TEXT [SECONDS]: polls the pane until no line holds TEXT.
wait_gone() {
    local session=$1 text=$2 limit=${3:-10}
    local deadline=$((SECONDS + limit))
    while tm capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$text"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$session: '$text' still shown; the pane shows:"
            show_pane "$session"
            return 1
        fi
        sleep 0.05
    done
}

# The pane's text with trailing blanks cut, as capture-pane gives it.
pane_text() { tm capture-pane -p -t "$1" | sed 's/ *$//'; }

# same_screen SESSION EXPECTED-FILE WHAT: the pane shows exactly the expected text.
same_screen() {
    local session=$1 expected=$2 what=$3
    local deadline=$((SECONDS + 10))
    # The drawing may still be under way: poll until it matches or time runs out.
    while ! pane_text "$session" | diff -q - <(sed 's/ *$//' "$expected") >/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$session: $what differs from the headless screen:"
            pane_text "$session" | diff - <(sed 's/ *$//' "$expected") | sed 's/^/    | /'
            return 1
        fi
        sleep 0.05
    done
}

# start SESSION ROWS [ENV...]: runs the program in a new 80-column window, in a folder
# of its own. The pane's shell records the terminal modes before and after, the
# program's pid and its exit status, and shows the status as EXIT=n once the program
# is gone: the terminal is back in the shell's hands.
start() {
    local session=$1 rows=$2
    shift 2
    local dir="$WORK/$session"
    mkdir -p "$dir/cwd" "$dir/run"
    cat >"$dir/run.sh" <<RUN
cd '$dir/cwd'
stty -g > '$dir/before'
sh -c 'echo \$\$ > "$dir/pid"; exec env TERM=$TERM_IN LANG=C.UTF-8 XDG_RUNTIME_DIR="$dir/run" $* "$VORANDEL" 2> "$dir/stderr"'
status=\$?
echo "EXIT=\$status"
stty -g > '$dir/after'
echo \$status > '$dir/status'
sleep 600
RUN
    tm new-session -d -s "$session" -x 80 -y "$rows" "sh '$dir/run.sh'"
}

# shown_then_back KEY TEXT CLOSER: KEY brings up a screen that holds TEXT, CLOSER takes
# it away, and then the pane is exactly $before again, colours included.
shown_then_back() {
    local key=$1 shown=$2 closer=$3
    tm send-keys -t main "$key"
    wait_pane main "$shown" || return 1
    tm send-keys -t main "$closer"
    wait_gone main "$shown" || return 1
    local deadline=$((SECONDS + 10))
    until [ "$(tm capture-pane -e -p -t main)" = "$before" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "after $key and $closer the screen is not the one before:"
            diff <(echo "$before") <(tm capture-pane -e -p -t main) | cat -v | sed 's/^/    | /'
            return 1
        fi
        sleep 0.05
    done
}

STATUS_PREFIX="Queue: 0 - "
status_line() { echo "$STATUS_PREFIX$1"; }

tm start-server \; set-option -g status off \; set-option -g exit-empty off

"$SCREENDUMP" >"$WORK/main.txt" || fail "screendump failed"
"$SCREENDUMP" mono >"$WORK/mono.txt" || fail "screendump mono failed"

# ---- The main screen, the keys, ESC ------------------------------------------------
start main 25
if wait_pane main "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"; then
    size=$(tm display-message -p -t main '#{window_width}x#{window_height}')
    [ "$size" = "80x25" ] || fail "window is $size, not 80x25"
    same_screen main "$WORK/main.txt" "the main screen"
    cursor=$(tm display-message -p -t main '#{cursor_x},#{cursor_y}')
    [ "$cursor" = "2,5" ] || fail "cursor at $cursor, not in the selection panel's corner (2,5)"

    # Colours as tmux stores them: the title yellow on blue, the selection panel red, the
    # status box yellow.
    colours=$(tm capture-pane -e -p -t main)
    for check in "1 [93m" "1 [44m" "6 [41m" "22 [93m"; do
        row=${check%% *}
        sgr=${check#* }
        sed -n "${row}p" <<<"$colours" | grep -qF -- "$sgr" ||
            fail "row $row lacks ESC$sgr: $(sed -n "${row}p" <<<"$colours" | cat -v | cut -c1-80)"
    done

    # key | the status line it must leave (Shift+F2 and Shift+F3 stand in for Alt).
    while read -r key want; do
        tm send-keys -t main "$key"
        wait_pane main "$(status_line "$want")" || break
    done <<'KEYS'
F8 No log file - Turbo on - Delete off - Batch off - AutoCAD 9.0
F6 No log file - Turbo on - Delete off - Batch off - AutoCAD 2.5
F7 No log file - Turbo on - Delete off - Batch off - AutoCAD 2.6
F9 No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0
F5 No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0
F5 No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0
F10 Log file - Turbo on - Delete off - Batch off - AutoCAD 10.0
M-F2 Log file - Turbo on - Delete on - Batch off - AutoCAD 10.0
M-F3 Log file - Turbo on - Delete on - Batch on - AutoCAD 10.0
S-F2 Log file - Turbo on - Delete off - Batch on - AutoCAD 10.0
S-F3 Log file - Turbo on - Delete off - Batch off - AutoCAD 10.0
KEYS

    # Alt+F1 and Alt+F4 (and Shift for Alt), then any key: exactly the screen before,
    # colours included. F2 with nothing queued shows its box the same way.
    before=$(tm capture-pane -e -p -t main)
    shown_then_back M-F1 "H E L P" x &&
        shown_then_back S-F4 "N E X T" Enter &&
        shown_then_back S-F1 "H E L P" F12 &&
        shown_then_back M-F4 "N E X T" Space &&
        shown_then_back F2 "No DXF files selected  Hit any key" y
fi
tm send-keys -t main Escape
if wait_file "$WORK/main/status"; then
    [ "$(cat "$WORK/main/status")" = 0 ] || fail "ESC ended with $(cat "$WORK/main/status"), not 0"
    cmp -s "$WORK/main/before" "$WORK/main/after" || fail "terminal modes not restored after ESC"
    wait_pane main "Vorandel finshed."
    wait_pane main "EXIT=0"
    pane_text main | grep -qF "V O R A N D E L" && fail "the main screen is still shown after ESC"
fi

# ---- SIGTERM: the terminal restored, the work files gone, the end by the signal ----
start term 25
if wait_pane term "Queue: 0 - No log file" && wait_file "$WORK/term/pid"; then
    # The work folder of the run, and the user's own files of the work files' names.
    workdir=$(ls -d "$WORK/term/run"/vorandel-* 2>/dev/null | head -1)
    [ -d "$workdir" ] || fail "no private work folder under XDG_RUNTIME_DIR"
    printf 'A       \r\n' >"$workdir/PLOT.LIS"
    printf 'listing\r\n' >"$workdir/PLOT.TMP"
    printf 'mine\r\n' >"$WORK/term/cwd/plot.lis"
    kill -TERM "$(cat "$WORK/term/pid")"
    if wait_file "$WORK/term/status"; then
        [ "$(cat "$WORK/term/status")" = 143 ] || fail "after SIGTERM the status is $(cat "$WORK/term/status"), not 143"
        cmp -s "$WORK/term/before" "$WORK/term/after" || fail "terminal modes not restored after SIGTERM"
        [ -z "$(ls -A "$WORK/term/run")" ] || fail "the work folder is left after SIGTERM"
        [ "$(cat "$WORK/term/cwd/plot.lis")" = "$(printf 'mine\r')" ] || fail "the user's plot.lis was touched"
    fi
fi

# ---- Too small at first: the message, then the main screen once the window grows ---
start small 24
if wait_pane small "needs 80x25, this terminal is 80x24"; then
    tm resize-window -t small -x 80 -y 25
    wait_pane small "Queue: 0 - No log file" && same_screen small "$WORK/main.txt" "the main screen after the resize"
    tm send-keys -t small Escape
    if wait_file "$WORK/small/status"; then
        [ "$(cat "$WORK/small/status")" = 0 ] || fail "ESC after the resize ended with $(cat "$WORK/small/status")"
        wait_pane small "Vorandel finshed."
    fi
fi

# ---- NO_COLOR: the monochrome set, no colour drawn ---------------------------------
start mono 25 NO_COLOR=1
if wait_pane mono "Queue: 0 - No log file"; then
    same_screen mono "$WORK/mono.txt" "the monochrome main screen"
    tm capture-pane -e -p -t mono | grep -qE $'\e\\[[0-9;]*(4[1-7]|9[0-7]|3[1-7])m' &&
        fail "colours drawn although NO_COLOR is set"
    tm send-keys -t mono Escape
    wait_file "$WORK/mono/status" && wait_pane mono "EXIT=0"
fi

# ---- A terminal that cannot move the cursor: a clear message, exit code 1 ---------
start dumb 25 TERM=dumb
if wait_file "$WORK/dumb/status"; then
    [ "$(cat "$WORK/dumb/status")" = 1 ] || fail "TERM=dumb ended with $(cat "$WORK/dumb/status"), not 1"
    grep -qF "needs a terminal" "$WORK/dumb/stderr" || fail "TERM=dumb message: $(cat "$WORK/dumb/stderr")"
    grep -qF "cannot move the cursor" "$WORK/dumb/stderr" || fail "TERM=dumb message: $(cat "$WORK/dumb/stderr")"
    pane_text dumb | grep -qF "V O R A N D E L" && fail "TERM=dumb drew the main screen"
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "PASS"
