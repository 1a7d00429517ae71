#!/usr/bin/env bash
# Installs what is missing, builds and starts the workbench with the simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
cmake -S . -B build -G Ninja -DQUILLON_SANITIZE=ON >/dev/null
cmake --build build -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec ./build/bin/quillon --simulator "$@"
