#!/usr/bin/env bash
# Builds the programs. Once the project ships its potentials (data/) and
# examples, this also runs an example simulation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
echo "built: build/simulator/Quillon"
if [ ! -d data/rna ]; then
  echo "no potentials in data/ yet: the example simulation cannot run in this version" >&2
fi
