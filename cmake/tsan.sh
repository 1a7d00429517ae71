#!/usr/bin/env bash
# ThreadSanitizer run of the threaded parts: the simulator's serving thread,
# the simulated ARM core's thread, the driver's session with its locks and the
# link shared by two threads. Builds only what these tests need, in build-tsan,
# and runs them; any reported race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# One test program per threaded part; each is also a CTest name prefix.
tests=(link_tests link_update_tests sim_tests sim_arm_tests armdriver_session_tests)
cmake -S . -B build-tsan -G Ninja -DQUILLON_TSAN=ON -DQUILLON_WITH_UI=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target "${tests[@]}"
export QUILLON_TEST_SOURCE_DIR="$PWD"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/cmake/tsan.supp"
pattern="^($(IFS='|'; echo "${tests[*]}"))\\."
# ThreadSanitizer's shadow memory needs the address layout it expects; kernels
# that randomise more address bits than it knows make it stop at start-up.
# Without randomisation the layout always fits (where the system lets us turn it off).
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
cd build-tsan
"${norandom[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 600 -R "$pattern"
