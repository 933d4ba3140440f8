#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds (default 60), seeded from the test fixtures
# and, when VORANDEL_SAMPLES names it, the folder of real drawings.
#   fuzz/run.sh [seconds] [target ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVORANDEL_FUZZ=ON -DVORANDEL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for s in "$top"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$s" .cpp)"); done
fi
cmake --build "$build" -j4 --target "${targets[@]}" >/dev/null
status=0
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
    seeds=("$top/fuzz/seeds/$t")
    case $t in
        fuzz_engine) seeds+=("$top/tests/fixtures" "$top/tests/fixtures/newer" "$top/examples")
                     [ -n "${VORANDEL_SAMPLES:-}" ] && seeds+=("$VORANDEL_SAMPLES" "$VORANDEL_SAMPLES/newer");;
        fuzz_binary) [ -n "${VORANDEL_SAMPLES:-}" ] && seeds+=("$VORANDEL_SAMPLES/binary");;
        fuzz_newer)  seeds+=("$top/tests/fixtures/newer")
                     [ -n "${VORANDEL_SAMPLES:-}" ] && seeds+=("$VORANDEL_SAMPLES/newer");;
        fuzz_dwg)    seeds+=("$top/tests/fixtures/dwg");;
    esac
    existing=()
    for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
    # Seed files are whole drawings: let the fuzzer read them, then grow its own corpus.
    echo "== $t for ${seconds}s"
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
            -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "${existing[@]}" 2>"$build/$t.log"; then
        status=1
        tail -40 "$build/$t.log"
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov:' "$build/$t.log" | tail -3
done
exit $status
