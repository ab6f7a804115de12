#!/usr/bin/env bash
# Derives the complete data/ tree from the training structures.
# Usage: scripts/derive_potentials.sh [structures folder] [output folder]
# Defaults: ../shared/structures and data (from the repository root).
# Takes about 15 seconds after the build; the same inputs give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
structures="${1:-../shared/structures}"
out="${2:-data}"
build="${QUILLON_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Quillonp_potentials -j2
"$build/tools/Quillonp_potentials/Quillonp_potentials" "$structures" "$out"
