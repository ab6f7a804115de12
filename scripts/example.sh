#!/usr/bin/env bash
# The newcomer's path: builds the programs, makes a working directory with the
# potentials linked in, anneals the hairpin example (about a minute), converts
# the lowest-energy frame to PDB, measures its RMSD to the start, and prints
# where every output is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

bin="$root/build"
work="$root/run/hairpin"
mkdir -p "$work"
cd "$work"
ln -sfn "$root/data" data
cp "$root/examples/hairpin/hairpin.pdb" "$root/examples/hairpin/anneal.config" .

echo
echo "== annealing examples/hairpin/hairpin.pdb in $work"
"$bin/simulator/Quillon" -p hairpin.pdb -c anneal.config -R 2024 -o hairpin >quillon.out 2>quillon.log
cat quillon.out
echo "energy at each trajectory frame (frame, energy, temperature):"
awk 'NF == 5 { printf "  %4d %12.3f %7.3f\n", $1, $3, $5 }' hairpin.trafl | awk 'NR == 1 || NR % 10 == 0'

# The frame with the lowest energy.
best=$(awk 'NF == 5 { if (n == 0 || $3 < e) { e = $3; f = $1 } n++ } END { print f }' hairpin.trafl)
"$bin/converter/Quillonp_trafl2pdbs" hairpin.pdb hairpin.trafl "$best" >convert.log 2>&1
"$bin/tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd" --svg hairpin.svg hairpin.pdb hairpin.trafl hairpin.pdb \
  >hairpin.rmsd 2>rmsd.log
printf -v bestFile 'hairpin-%06d.pdb' "$best"
final=$(tail -n 1 hairpin.rmsd)

echo
echo "lowest-energy frame: $best -> $work/$bestFile"
echo "last frame (frame replica energy temperature RMSD-to-start/A): $final"
echo
echo "outputs in $work:"
echo "  hairpin.trafl          trajectory (one frame every 2000 iterations)"
echo "  hairpin-000001.pdb     snapshot of the start"
echo "  $bestFile     lowest-energy frame as PDB"
echo "  hairpin.bonds          pseudo-atom bonds"
echo "  hairpin.rmsd           energy and RMSD to the start per frame; hairpin.svg plots them"
echo "  quillon.log            the simulator's progress and energy reports"
