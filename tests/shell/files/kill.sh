#!/usr/bin/env bash
# kill -9 and SIGTERM in the middle of the translation of a 200 MB drawing, with an older
# output present: the older output must be byte for byte as it was, with no temporary
# file beside it.
#
#   kill.sh VORANDEL GENDXF SCRATCH [MEGABYTES]
# Exit 0: passed; 1: failed.
set -u
VORANDEL=${1:?usage: kill.sh VORANDEL GENDXF SCRATCH [MEGABYTES]}
GENDXF=${2:?usage: kill.sh VORANDEL GENDXF SCRATCH [MEGABYTES]}
WORK=${3:?usage: kill.sh VORANDEL GENDXF SCRATCH [MEGABYTES]}/kill.$$
MB=${4:-200}
. "$(dirname "$0")/scratch.sh"
enter_scratch

"$GENDXF" "$MB" BIG.DXF || { echo "FAIL: gendxf"; exit 1; }
printf 'an older translation\r\n' > 'BIG$.DXF'
cp 'BIG$.DXF' older

failed=0
for sig in KILL TERM INT HUP; do
    "$VORANDEL" 4 big > out.txt 2>&1 &
    pid=$!
    # Well into the drawing: the input read past its first tenth (the read position of
    # the program's descriptor of BIG.DXF).
    deadline=$((SECONDS + 30)) pos=0
    while [ "$pos" -lt $((MB * 100000)) ]; do
        [ $SECONDS -ge $deadline ] && { echo "FAIL: no progress"; kill -KILL $pid; exit 1; }
        kill -0 $pid 2>/dev/null || break
        for fd in /proc/$pid/fd/*; do
            if [ "$(readlink "$fd" 2>/dev/null)" = "$WORK/BIG.DXF" ]; then
                pos=$(awk '/^pos:/ { print $2 }' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null)
                pos=${pos:-0}
            fi
        done
    done
    if ! kill -0 $pid 2>/dev/null; then
        echo "FAIL: the translation of $MB MB ended before SIG$sig could be sent"
        failed=1
        continue
    fi
    echo "SIG$sig at byte $pos of the input"
    kill -s $sig $pid
    wait $pid
    status=$?
    want=$((128 + $(kill -l $sig)))
    [ $status -eq $want ] || { echo "FAIL: after SIG$sig the status is $status, not $want"; failed=1; }
    cmp -s older 'BIG$.DXF' || { echo "FAIL: SIG$sig changed the older output"; failed=1; }
    left=$(ls -A | grep '^\.')
    [ -z "$left" ] || { echo "FAIL: SIG$sig left temporary files: $left"; failed=1; rm -f -- $left; }
done

# And the run that is let finish replaces the older output.
"$VORANDEL" 4 big > out.txt 2>&1 || { echo "FAIL: the whole translation failed: $(cat out.txt)"; failed=1; }
cmp -s older 'BIG$.DXF' && { echo "FAIL: the whole translation left the older output"; failed=1; }
tail -c 5 'BIG$.DXF' | cmp -s - <(printf 'EOF\r\n') || { echo "FAIL: the new output is not whole"; failed=1; }
[ $failed -eq 0 ] && echo "PASS: SIGKILL, SIGTERM, SIGINT, SIGHUP in the middle of $MB MB: the older output whole, nothing left"
exit $failed
