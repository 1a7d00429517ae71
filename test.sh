#!/usr/bin/env bash
# Installs what is missing, builds (with sanitizers) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
./cmake/check-format.sh
cmake -S . -B build -G Ninja -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export QUILLON_TEST_SOURCE_DIR="$PWD"
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp"
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
