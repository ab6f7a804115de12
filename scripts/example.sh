#!/usr/bin/env bash
# The newcomer's path: builds the programs, makes a working directory with the
# potentials linked in, folds the HIV-1 TAR RNA (29 nt) from its sequence and
# secondary structure with the folding protocol (about a minute),
# converts the lowest-energy frame to PDB, measures its RMSD to the
# experimental structure (when the structure collection is beside the
# repository; to the start model otherwise), plots energy and RMSD, and
# prints where every output is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

bin="$root/build"
work="$root/run/fold"
mkdir -p "$work"
cd "$work"
ln -sfn "$root/data" data
cp "$root/examples/fold/tar.fa" "$root/examples/fold/fold.config" .

echo
echo "== folding examples/fold/tar.fa in $work"
cat tar.fa
"$bin/simulator/Quillon" -s tar.fa -c fold.config -R 2024 -o tar >quillon.out 2>quillon.log
cat quillon.out

# The frame with the lowest energy, as PDB.
best=$(awk 'NF == 5 { if (n == 0 || $3 < e) { e = $3; f = $1 } n++ } END { print f }' tar.trafl)
# Frame 1 is the start model itself (tar-000001.pdb, also the converter's
# template, which the converter never overwrites).
if [ "$best" != 1 ]; then
  "$bin/converter/Quillonp_trafl2pdbs" tar-000001.pdb tar.trafl "$best" >convert.log 2>&1
fi
printf -v bestFile 'tar-%06d.pdb' "$best"

# The reference: the experimental structure's coarse-grained beads (first
# NMR model), or the start model.
experimental="$root/../shared/structures/examples/1anr.pdb.gz"
if [ -f "$experimental" ]; then
  "$bin/simulator/Quillon" -p "$experimental" -n 0 -o native >native.out 2>native.err
  reference=native-000001.pdb
  against="the experimental structure (PDB 1ANR, model 1)"
else
  reference=tar-000001.pdb
  against="the start model (the structure collection is not beside the repository)"
fi
"$bin/tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd" --svg tar.svg tar-000001.pdb tar.trafl "$reference" \
  >tar.rmsd 2>rmsd.log
startRmsd=$(awk 'NF == 5 && $1 == 1 { print $5 }' tar.rmsd)
bestRmsd=$(awk -v f="$best" 'NF == 5 && $1 == f { print $5 }' tar.rmsd)
pairs=$(grep -o '([0-9]* of [0-9]* pairs in place)' tar.log | tail -n 1)
# The report page: plots, the run summary, clusters and a 3-D view.
"$bin/tools/Quillonp_report/Quillonp_report" --all-atom --reference "$reference" -o tar-report.html tar-000001.pdb tar \
  >report.out 2>report.log

echo
echo "RMSD to $against:"
echo "  start model (the builder's):    $startRmsd A"
echo "  lowest-energy frame ($best):      $bestRmsd A"
echo "secondary structure at the end: $pairs"
echo
echo "outputs in $work:"
echo "  tar.trafl            trajectory (one frame every 2000 iterations)"
echo "  tar-000001.pdb       the start model built from the sequence and its pairs"
echo "  $bestFile       lowest-energy frame as PDB"
echo "  tar.rmsd, tar.svg    energy and RMSD per frame, and their plot"
echo "  tar.log              the energy report of every frame"
echo "  tar.summary          the run summary: move acceptance, lowest energy and where it is"
echo "  tar-report.html      the report page: energy, temperature and RMSD plots, the summary,"
echo "                       clusters and a 3-D view of the best models with all atoms (open it in a browser)"
echo "  quillon.log          the simulator's set-up and end-of-run report"
