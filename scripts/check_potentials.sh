#!/usr/bin/env bash
# CI check of the potentials: derives the tables (and refines the pair
# profiles on them) from a small subset of the training structures twice and
# compares the outputs byte for byte, checks
# that every value is finite and that the 3-D grids respect the energy's
# gates (derived and committed tables), and starts the simulator on an
# example with the derived and with the committed data/. Takes well under a
# minute after the build.
# Usage: scripts/check_potentials.sh [structures folder] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
structures="${1:-../shared/structures}"
build="${2:-build}"
[ -d "$build" ] && build="$(cd "$build" && pwd)"
tool="$build/tools/Quillonp_potentials/Quillonp_potentials"
sim="$build/simulator/Quillon"
builder="$build/tools/Quillonp_build/Quillonp_build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/subset.txt" <<LIST
examples/1ehz.cif.gz
examples/1gid.cif.gz
rna/1arj_rna.pdb.gz
rna-protein/1ASY.pdb.gz
protein/1A2K_l_u.pdb.gz
LIST

"$tool" --subset "$work/subset.txt" "$structures" "$work/a" 2>"$work/a.log"
"$tool" --subset "$work/subset.txt" "$structures" "$work/b" 2>"$work/b.log"
# The pair profiles refined on each (three RNAs, one round of the folding
# protocol, which builds its start models with the builder's templates), and
# the backbone beads around the bases counted in the runs of that round.
for k in a b; do
  mkdir -p "$work/$k/build"
  "$builder" --derive-template "$structures" "$work/$k/build/aform.template" >/dev/null 2>&1
  "$builder" --derive-fragments "$structures" "$work/$k/build/loops.template" >/dev/null 2>&1
  python3 scripts/refine_profiles.py --build "$build" --data "$work/$k" --structures "$structures" \
    --limit 3 --rounds 1 --jobs 2 --work "$work/refine_$k" >"$work/refine_$k.log" 2>&1 ||
    { echo "refining the pair profiles failed"; tail -20 "$work/refine_$k.log"; exit 1; }
  python3 scripts/backbone_occupancy.py "$work/refine_$k" >"$work/occupancy_$k.md" 2>&1 ||
    { echo "counting the backbone beads around the bases failed"; cat "$work/occupancy_$k.md"; exit 1; }
  rm -rf "$work/refine_$k"
done
diff -r "$work/a" "$work/b" >/dev/null || { echo "potentials differ between two derivations"; exit 1; }
cmp -s "$work/occupancy_a.md" "$work/occupancy_b.md" ||
  { echo "the backbone beads around the bases differ between two derivations"; exit 1; }
echo "two derivations identical"

# Every value finite, and the gates of the energy respected by the grids:
# out-of-grid value 0 for every RNA grid, and no non-zero base-base cell that
# a middle point 15 A or further away could reach (the incremental update
# visits only pairs whose middle points are closer than that).
check_tables() {
  local dir="$1" name="$2"
  if grep -rlE '(^| )-?(nan|inf)' "$dir/rna" "$dir/protein" "$dir/protein-rna" >/dev/null; then
    echo "non-finite value in the $name tables"; exit 1
  fi
  local f
  for f in "$dir"/rna/*.hist; do
    case "$(basename "$f")" in
      *3.hist|*_3_exvol.hist|*-C4_3.hist|*-P_3.hist) ;;
      *) continue ;;
    esac
    awk -v base="$(basename "$f")" '
      function far(lo, w, i,   a, b) { a = lo + i * w; b = a + w; a = a < 0 ? -a : a; b = b < 0 ? -b : b; return a > b ? a : b }
      NR == 1 { minX = $1; minY = $3; minZ = $5; w = $8
                if ($9 + 0 != 0) { print base ": out-of-grid value " $9 " is not 0"; bad = 1 }
                pair = base ~ /^[ACGU][ACGU]3\.hist$/; next }
      pair && $4 + 0 != 0 {
        x = far(minX, w, $1); y = far(minY, w, $2); z = far(minZ, w, $3)
        if (x * x + y * y + z * z >= 225.0) { print base ": non-zero cell " $1 " " $2 " " $3 " reaches 15 A"; bad = 1; exit } }
      END { exit bad }' "$f" || { echo "grid gate violated in the $name tables"; exit 1; }
  done
  echo "$name tables: values finite, grid gates respected"
}
check_tables "$work/a" derived
check_tables "$root/data" committed

# An example model: one of examples/, or a hairpin built for the check.
example="$(find "$root/examples" -name '*.pdb' 2>/dev/null | sort | head -1 || true)"
if [ -z "$example" ] && [ -x "$builder" ]; then
  mkdir -p "$work/build_example"
  ln -sfn "$root/data" "$work/build_example/data"
  (cd "$work/build_example" && "$builder" GGGAGCUCCAGGACUUCGGUCCUGGAGCUCCC \
    '((((((((((((((....))))))))))))))' hp.pdb >/dev/null 2>&1) && example="$work/build_example/hp.pdb"
fi

# The simulator loads the tables and starts (a few iterations).
check_run() {
  local data="$1" name="$2"
  mkdir -p "$work/run_$name"
  ln -sfn "$data" "$work/run_$name/data"
  if [ -z "$example" ] || [ ! -x "$sim" ]; then
    echo "no example or no simulator: skipping the start check ($name)"
    return 0
  fi
  (cd "$work/run_$name" && "$sim" -p "$example" -n 2 -R 1 >out.log 2>err.log) ||
    { echo "Quillon did not start with the $name tables"; tail -20 "$work/run_$name/err.log"; exit 1; }
  grep -q "recalc. total energy" "$work/run_$name/err.log" ||
    { echo "Quillon did not finish its run with the $name tables"; exit 1; }
  echo "Quillon starts on $(basename "$example") with the $name tables"
}
check_run "$work/a" derived
check_run "$root/data" committed
