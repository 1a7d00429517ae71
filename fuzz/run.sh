#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in build-fuzz/
# and runs each of them for SECONDS (default 60). Prints, per target, the
# executions, the coverage reached and the findings; a finding's input is
# kept in build-fuzz/fuzz-findings/<target>/ (copy it into
# fuzz/inputs/<target>/crashes/ once fixed, so ./test.sh replays it).
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
shift || true
build=${QUILLON_FUZZ_BUILD:-$root/build-fuzz}

"$root/cmake/install-deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DQUILLON_SANITIZE=ON -DQUILLON_FUZZ=ON -DQUILLON_WITH_UI=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(grep -oP '^quillon_fuzz\(\K[a-z_0-9]+' "$here/CMakeLists.txt")
fi
cmake --build "$build" -j"${QUILLON_FUZZ_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp"
summary=()
failed=0
for t in "${targets[@]}"; do
    work="$build/fuzz-work/$t"
    findings="$build/fuzz-findings/$t"
    rm -rf "$work"
    mkdir -p "$work" "$findings"
    seeds=("$here/inputs/$t/corpus")
    [ -d "$here/inputs/$t/crashes" ] && seeds+=("$here/inputs/$t/crashes")
    log="$build/fuzz-work/$t.log"
    echo "== $t (${seconds}s)"
    set +e
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        ${QUILLON_FUZZ_MAX_LEN:+-max_len=$QUILLON_FUZZ_MAX_LEN} -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "${seeds[@]}" >"$log" 2>&1
    rc=$?
    set -e
    execs=$(grep -oP 'stat::number_of_executed_units:\s*\K\d+' "$log" | tail -1)
    cov=$(grep -oP '\bcov: \K\d+' "$log" | tail -1)
    ft=$(grep -oP '\bft: \K\d+' "$log" | tail -1)
    n=$(find "$findings" -type f | wc -l)
    [ "$rc" -ne 0 ] && failed=1
    line=$(printf '%-18s execs %-10s cov %-6s ft %-6s findings %s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$n")
    [ "$rc" -ne 0 ] && line+="  (stopped: see $log)"
    echo "$line"
    summary+=("$line")
done
echo
echo "== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $failed
