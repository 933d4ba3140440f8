#!/usr/bin/env bash
# A value line of 200 MB in each place the filters treat a group their own way, translated
# in 64 MiB of address space: a line past the reader's bound goes to a temporary file, not
# to memory. The output must be the translation of the same drawing with a short line in
# that place, with the short line's marker put back to the long line: its SHA-256 is made
# from that translation and the generated line, without holding either.
#
#   longline.sh VORANDEL SCRATCH [MEGABYTES [SANITIZED]]
# Exit 0: passed; 1: failed; 77: skipped (SANITIZED is 1: the sanitizer needs more memory).
set -u
VORANDEL=${1:?usage: longline.sh VORANDEL SCRATCH [MEGABYTES]}
WORK=${2:?usage: longline.sh VORANDEL SCRATCH [MEGABYTES]}/longline.$$
MB=${3:-200}
. "$(dirname "$0")/scratch.sh"
skip_when_sanitized "${4:-0}"
enter_scratch
BYTES=$((MB * 1000000))
MARK='@@@'  # the short line's part that the long line has in its place

xs() { head -c "$BYTES" /dev/zero | tr '\0' x; }

# The drawings, one line a line; MARK stands where the long line's run of x is.
header='0|SECTION|2|HEADER|9|$MENU|1|acad@@@|0|ENDSEC|0|EOF'
tables='0|SECTION|2|TABLES|0|TABLE|2|LAYER|70|1|0|LAYER|2|@@@|70|0|62|7|6|CONTINUOUS|0|ENDTAB|0|ENDSEC|0|EOF'
lookahead='0|SECTION|2|TABLES|0|TABLE|2|VPORT@@@|70|1|0|VPORT|2|*ACTIVE|0|ENDTAB|0|ENDSEC|0|EOF'
text='0|SECTION|2|ENTITIES|0|TEXT|8|0|10|0.0|20|0.0|40|1.0|1|@@@|0|ENDSEC|0|EOF'
xdata='0|SECTION|2|ENTITIES|0|LINE|8|0|10|0.0|20|0.0|11|1.0|21|1.0|1001|APP|1000|@@@|0|ENDSEC|0|EOF'
removed='0|SECTION|2|ENTITIES|0|3DFACE|8|@@@|10|0.0|20|0.0|0|LINE|8|0|0|ENDSEC|0|EOF'
cut='0|SECTION|2|ENTITIES|0|TEXT|8|0|1|@@@'

# name, drawing, target and line ends (lf or crlf).
cases=(
    "header-variable|$header|4|lf"
    "table-record|$tables|4|crlf"
    "tables-look-ahead|$lookahead|4|lf"
    "tables-look-ahead-removed|$lookahead|3|lf"
    "text-value|$text|4|crlf"
    "extended-data-kept|$xdata|5|lf"
    "extended-data-dropped|$xdata|4|lf"
    "removed-entity|$removed|1|lf"
    "input-ends-inside-it|$cut|4|lf"
)

# The drawing's text: its lines, each with its line end, but the last when cut.
drawingtext() {  # drawing ending [cut]
    local eol=$'\n'
    [ "$2" = crlf ] && eol=$'\r\n'
    local text
    # Code lines (the odd ones) right-aligned in three places, as drawings write them.
    text=$(printf '%s\n' "$1" | tr '|' '\n' | awk -v e="$eol" '{ printf (NR % 2 ? "%3s%s" : "%s%s"), $0, e }'; printf .)
    text=${text%.}
    [ "${3:-}" = cut ] && text=${text%"$eol"}
    printf '%s' "$text"
}

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r name rest <<< "$c"
    target=$(awk -F'|' '{ print $(NF-1) }' <<< "$c")
    ending=$(awk -F'|' '{ print $NF }' <<< "$c")
    drawing=${rest%|*|*}
    how=
    [ "$name" = input-ends-inside-it ] && how=cut
    short=$(drawingtext "$drawing" "$ending" "$how"; printf .)
    short=${short%.}
    # The reference: the short drawing's translation.
    printf '%s' "$short" > SHORT.DXF
    "$VORANDEL" "$target" short > short.txt 2>&1
    [ -f 'SHORT$.DXF' ] || { echo "FAIL: $name: no reference: $(cat short.txt)"; failed=1; continue; }
    # The long drawing: the marker's place made a run of x of the size asked.
    { printf '%s' "${short%%"$MARK"*}"; xs; printf '%s' "${short#*"$MARK"}"; } > LONG.DXF
    sh -c 'ulimit -v 65536; exec "$0" "$1" long' "$VORANDEL" "$target" > long.txt 2>&1
    status=$?
    expected=$(sha256sum < 'SHORT$.DXF')
    if grep -q "$MARK" 'SHORT$.DXF'; then
        ref=$(cat 'SHORT$.DXF'; printf .)
        ref=${ref%.}
        expected=$({ printf '%s' "${ref%%"$MARK"*}"; xs; printf '%s' "${ref#*"$MARK"}"; } | sha256sum)
    fi
    got=$([ -f 'LONG$.DXF' ] && sha256sum < 'LONG$.DXF')
    # Both runs must say the same (the names aside).
    if [ "$(sed 's/LONG/SHORT/g' long.txt)" != "$(cat short.txt)" ]; then
        echo "FAIL: $name: the run said $(cat long.txt), the reference $(cat short.txt)"
        failed=1
    elif [ "$got" != "$expected" ]; then
        echo "FAIL: $name: a $MB MB line in 64 MiB (status $status): $(stat -c %s 'LONG$.DXF' 2>/dev/null) bytes," \
             "not as the reference; $(cat long.txt)"
        failed=1
    else
        echo "ok: $name, target $target, $(stat -c %s 'LONG$.DXF') bytes"
    fi
    rm -f LONG.DXF 'LONG$.DXF' SHORT.DXF 'SHORT$.DXF'
done
[ $failed -eq 0 ] && echo "PASS: a $MB MB line in each of ${#cases[@]} places in 64 MiB of address space"
exit $failed
