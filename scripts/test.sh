#!/usr/bin/env bash
# Builds everything and runs every test. QUILLON_CMAKE_FLAGS adds options to
# the configuration (CI: -DQUILLON_REQUIRE_MPI=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUILLON_CMAKE_FLAGS:-}
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
