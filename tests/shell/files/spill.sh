#!/usr/bin/env bash
# A POLYLINE header and a VERTEX of 200 MB each, translated in 64 MiB of address space:
# held-back text beyond a few megabytes goes to a temporary file, not to memory.
#
#   spill.sh VORANDEL SCRATCH [MEGABYTES [SANITIZED]]
# Exit 0: passed; 1: failed; 77: skipped (SANITIZED is 1: the sanitizer needs more memory).
set -u
VORANDEL=${1:?usage: spill.sh VORANDEL SCRATCH [MEGABYTES]}
WORK=${2:?usage: spill.sh VORANDEL SCRATCH [MEGABYTES]}/spill.$$
MB=${3:-200}
. "$(dirname "$0")/scratch.sh"
skip_when_sanitized "${4:-0}"
enter_scratch
lines=$((MB * 1000000 / 12))  # "999\ncomment\n" is 12 bytes

failed=0
for where in POLYLINE VERTEX; do
    {
        printf '  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\n0\n 66\n     1\n 70\n     0\n'
        [ $where = POLYLINE ] && yes $'999\ncomment' | head -n $((lines * 2))
        printf '  0\nVERTEX\n  8\n0\n 10\n1.0\n 20\n2.0\n'
        [ $where = VERTEX ] && yes $'999\ncomment' | head -n $((lines * 2))
        printf '  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n'
    } > BIG.DXF
    sh -c 'ulimit -v 65536; exec "$0" 4 big' "$VORANDEL" > out.txt 2>&1
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAIL: a $MB MB $where in 64 MiB ended with $status: $(cat out.txt)"
        failed=1
        continue
    fi
    size=$(stat -c %s 'BIG$.DXF')
    [ "$size" -gt $((MB * 1000000)) ] || { echo "FAIL: the output of the $where is $size bytes"; failed=1; }
    tail -c 36 'BIG$.DXF' | cmp -s - <(printf '  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n') ||
        { echo "FAIL: the output of the $where does not end as the drawing"; failed=1; }
    rm -f BIG.DXF 'BIG$.DXF'
done
[ $failed -eq 0 ] && echo "PASS: a $MB MB POLYLINE header and a $MB MB VERTEX in 64 MiB of address space"
exit $failed
