#!/usr/bin/env bash
# The output name swapped, as fast as a shell can, between a file and a link to the input
# while the command line translates again and again: the input must never change, and
# no temporary file may be left.
#
#   swap.sh VORANDEL SCRATCH [RUNS]      (RUNS: 1000 unless given; the figure is 10000)
# Exit 0: passed; 1: failed.
set -u
VORANDEL=${1:?usage: swap.sh VORANDEL SCRATCH [RUNS]}
WORK=${2:?usage: swap.sh VORANDEL SCRATCH [RUNS]}/swap.$$
RUNS=${3:-${VORANDEL_SWAP_RUNS:-1000}}
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'kill $swapper 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

{
    printf '  0\nSECTION\n  2\nENTITIES\n'
    for i in $(seq 1 2000); do printf '  0\nLINE\n  8\n0\n 10\n%d.0\n 20\n0.0\n 11\n1.0\n 21\n1.0\n' "$i"; done
    printf '  0\nENDSEC\n  0\nEOF\n'
} > PLAN.DXF
sum=$(sha256sum < PLAN.DXF)

# The attacker: each entry made under a name of its own, then renamed over the output name.
(
    while :; do
        : > f && mv -f f 'PLAN$.DXF'
        ln -s PLAN.DXF l && mv -f l 'PLAN$.DXF'
    done
) 2>/dev/null &
swapper=$!

failed=0
for ((i = 1; i <= RUNS; i++)); do
    "$VORANDEL" 4 plan > out.txt 2> err.txt
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAIL: run $i ended with $status: $(cat out.txt err.txt)"
        failed=1
        break
    fi
done
kill $swapper
wait $swapper 2>/dev/null

[ "$(sha256sum < PLAN.DXF)" = "$sum" ] || { echo "FAIL: the input changed"; failed=1; }
left=$(ls -A | grep '^\.')
[ -z "$left" ] || { echo "FAIL: temporary files left: $left"; failed=1; }
[ $failed -eq 0 ] && echo "PASS: $RUNS runs with the output name swapped between a file and a link to the input"
exit $failed
