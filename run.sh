#!/usr/bin/env bash
# Installs what is missing, builds the optimised programs (no sanitizers, in
# build-release/, apart from the test build in build/) and starts the workbench
# with the simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_SANITIZE=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
exec ./build-release/bin/quillon --simulator "$@"
