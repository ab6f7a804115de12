#!/usr/bin/env bash
# Derives the complete data/ tree from the training structures: the tables
# of Quillonp_potentials, the builder's templates (Quillonp_build), then the
# pair profiles refined against what the simulator folds with them
# (scripts/refine_profiles.py).
# Usage: scripts/derive_potentials.sh [structures folder] [output folder]
# Defaults: ../shared/structures and data (from the repository root).
# Takes about 15 seconds for the tables and about 15 minutes for the
# profiles on two cores after the build (three rounds of the folding protocol
# on 142 RNAs); the same inputs give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
structures="${1:-../shared/structures}"
out="${2:-data}"
build="${QUILLON_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Quillonp_potentials Quillon Quillonp_build Quillonp_pairs -j2
"$build/tools/Quillonp_potentials/Quillonp_potentials" "$structures" "$out"
# The builder's templates (derive clusters only): the start models of the
# folding protocol, which the profiles' rounds run.
mkdir -p "$out/build"
"$build/tools/Quillonp_build/Quillonp_build" --derive-template "$structures" "$out/build/aform.template" >/dev/null
"$build/tools/Quillonp_build/Quillonp_build" --derive-fragments "$structures" "$out/build/loops.template" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 scripts/refine_profiles.py --build "$build" --data "$out" --structures "$structures" --work "$work"
