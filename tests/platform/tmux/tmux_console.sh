#!/usr/bin/env bash
# End-to-end test of the terminal backend in tmux.
#
#   tmux_console.sh KEYECHO
#
# Runs the keyecho stand-in in an 80x25 tmux window on a server of its own, sends it
# function keys (plain, Alt, Shift), ESC and a few others, and checks from
# capture-pane that each key arrived with its scan code, that box characters and
# colours are drawn, that the terminal modes come back after a normal end, after
# SIGTERM, after exit() and after a crash, and the too-small, no-colour and no-terminal
# cases.
# Exit 0: passed; 1: failed; 77: skipped (no tmux).
set -u

KEYECHO=${1:?usage: tmux_console.sh KEYECHO}

. "$(dirname "$0")/../../support/tmux.sh"
tmux_setup console




# start SESSION ROWS [ENV...]: runs keyecho in a new 80-column window. The pane's shell
# records the terminal modes before and after, keyecho's pid and its exit status.
start() {
    local session=$1 rows=$2
    shift 2
    local dir="$WORK/$session"
    mkdir -p "$dir"
    cat >"$dir/run.sh" <<RUN
ulimit -c 0
stty -g > '$dir/before'
sh -c 'echo \$\$ > "$dir/pid"; exec env TERM=$TERM_IN LANG=C.UTF-8 $* "$KEYECHO" 2> "$dir/stderr"'
echo \$? > '$dir/status'
stty -g > '$dir/after'
sleep 60
RUN
    tm new-session -d -s "$session" -x 80 -y "$rows" "sh '$dir/run.sh'"
}

tm start-server \; set-option -g status off \; set-option -g exit-empty off

# ---- Keys, box characters and colours -------------------------------------------
start keys 25
if wait_pane keys "keyecho ready"; then
    size=$(tm display-message -p -t keys '#{window_width}x#{window_height}')
    [ "$size" = "80x25" ] || fail "window is $size, not 80x25"

    screen=$(tm capture-pane -p -t keys)
    for box in "╔" "═" "╗" "║" "╚" "╝"; do
        grep -qF -- "$box" <<<"$screen" || fail "box character $box not drawn"
    done
    grep -qF "adapter: colour" <<<"$screen" || fail "a $TERM_IN terminal did not count as colour"

    # Colours as tmux stores them: the title yellow on blue, white on red, black on green.
    colours=$(tm capture-pane -e -p -t keys)
    row1=$(sed -n 1p <<<"$colours")
    row4=$(sed -n 4p <<<"$colours")
    for sgr in "[93m" "[44m"; do
        grep -qF -- "$sgr" <<<"$row1" || fail "title row lacks ESC$sgr: $(cat -v <<<"$row1" | cut -c1-60)"
    done
    for sgr in "[97m" "[41m" "[30m" "[42m"; do
        grep -qF -- "$sgr" <<<"$row4" || fail "colour row lacks ESC$sgr: $(cat -v <<<"$row4")"
    done

    # key to send | what keyecho must show for it
    n=0
    while read -r key want; do
        n=$((n + 1))
        if [ "$key" = "raw-rxvt-alt-f1" ]; then
            tm send-keys -t keys -H 1b 1b 5b 31 31 7e  # ESC ESC [11~
        elif [ "$key" = "raw-linux-f1" ]; then
            tm send-keys -t keys -H 1b 5b 5b 41        # ESC [[A
        else
            tm send-keys -t keys "$key"
        fi
        # Each key is seen before the next is sent: an ESC followed at once by another
        # key would rightly read as Alt with that key.
        wait_pane keys "$(printf '%02d' "$n"): $want" || break
    done <<'KEYS'
F1 ext 3B
F2 ext 3C
F3 ext 3D
F4 ext 3E
F5 ext 3F
F6 ext 40
F7 ext 41
F8 ext 42
F9 ext 43
F10 ext 44
M-F1 ext 68
M-F2 ext 69
M-F3 ext 6A
M-F4 ext 6B
S-F1 ext 68
S-F2 ext 69
S-F3 ext 6A
S-F4 ext 6B
Escape chr 1B
C-c chr 03
Up ext 48
Left ext 4B
Enter chr 0D
BSpace chr 08
y chr 79
raw-rxvt-alt-f1 ext 68
raw-linux-f1 ext 3B
KEYS

    tm send-keys -t keys q
    if wait_file "$WORK/keys/after"; then
        [ "$(cat "$WORK/keys/status")" = 0 ] || fail "keyecho ended with $(cat "$WORK/keys/status"), not 0"
        cmp -s "$WORK/keys/before" "$WORK/keys/after" || fail "terminal modes not restored after a normal end"
    fi
fi

# ---- SIGTERM: the terminal restored, then the end by the signal -------------------
start term 25
if wait_pane term "keyecho ready" && wait_file "$WORK/term/pid"; then
    kill -TERM "$(cat "$WORK/term/pid")"
    if wait_file "$WORK/term/after"; then
        [ "$(cat "$WORK/term/status")" = 143 ] || fail "after SIGTERM the status is $(cat "$WORK/term/status"), not 143"
        cmp -s "$WORK/term/before" "$WORK/term/after" || fail "terminal modes not restored after SIGTERM"
    fi
fi

# ---- exit() with the terminal taken over: restored at exit ----------------------------
start exit 25
if wait_pane exit "keyecho ready"; then
    tm send-keys -t exit x
    if wait_file "$WORK/exit/after"; then
        [ "$(cat "$WORK/exit/status")" = 3 ] || fail "exit(3) ended with $(cat "$WORK/exit/status")"
        cmp -s "$WORK/exit/before" "$WORK/exit/after" || fail "terminal modes not restored at exit()"
    fi
fi

# ---- A crash: the terminal given back by the crash handler, then the end by the signal
# key | signal | exit status (a fault under AddressSanitizer ends with its report and
# status 1; the terminal must be back all the same)
while read -r key sig want; do
    start "crash$key" 25
    wait_pane "crash$key" "keyecho ready" || continue
    tm send-keys -t "crash$key" "$key"
    wait_file "$WORK/crash$key/after" || continue
    status=$(cat "$WORK/crash$key/status")
    if [ "$status" != "$want" ] && ! { [ "$status" = 1 ] && grep -q AddressSanitizer "$WORK/crash$key/stderr"; }; then
        fail "$sig: the status is $status, not $want"
    fi
    cmp -s "$WORK/crash$key/before" "$WORK/crash$key/after" || fail "$sig: terminal modes not restored"
    # The normal screen back and the cursor shown.
    screen=$(tm display-message -p -t "crash$key" '#{alternate_on} #{cursor_flag}')
    [ "$screen" = "0 1" ] || fail "$sig: alternate screen and cursor flags are '$screen', not '0 1'"
done <<'CRASHES'
s SIGSEGV 139
b SIGBUS 135
a SIGABRT 134
f SIGFPE 136
CRASHES

# ---- Too small: the message, then the screen once the window is large enough ------
start small 24
if wait_pane small "needs 80x25, this terminal is 80x24"; then
    tm send-keys -t small F1  # dropped while the terminal is too small
    sleep 0.2
    tm resize-window -t small -x 80 -y 25
    wait_pane small "keyecho ready" && {
        tm send-keys -t small F2
        wait_pane small "01: ext 3C"
    }
    tm resize-window -t small -x 80 -y 24
    wait_pane small "this terminal is 80x24" && {
        tm send-keys -t small Escape
        wait_file "$WORK/small/after" && {
            [ "$(cat "$WORK/small/status")" = 0 ] || fail "ESC while too small ended with $(cat "$WORK/small/status")"
            cmp -s "$WORK/small/before" "$WORK/small/after" || fail "terminal modes not restored after ESC while too small"
        }
    }
fi

# ---- NO_COLOR: monochrome, no colour drawn -----------------------------------------
start mono 25 NO_COLOR=1
if wait_pane mono "adapter: monochrome"; then
    tm capture-pane -e -p -t mono | grep -qE $'\e\\[[0-9;]*(4[1-7]|9[0-7]|3[1-7])m' &&
        fail "colours drawn although NO_COLOR is set"
    tm send-keys -t mono q
    wait_file "$WORK/mono/after"
fi

# ---- A terminal that cannot move the cursor -----------------------------------------
start dumb 25 TERM=dumb
if wait_file "$WORK/dumb/after"; then
    [ "$(cat "$WORK/dumb/status")" = 1 ] || fail "TERM=dumb ended with $(cat "$WORK/dumb/status"), not 1"
    grep -qF "cannot move the cursor" "$WORK/dumb/stderr" || fail "TERM=dumb message: $(cat "$WORK/dumb/stderr")"
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "PASS"
