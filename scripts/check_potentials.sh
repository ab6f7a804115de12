#!/usr/bin/env bash
# CI check of the potentials: derives the tables from a small subset of the
# training structures twice and compares the outputs byte for byte, loads
# them with the simulator's loaders, and starts the simulator on an example
# with the committed data/.
# Usage: scripts/check_potentials.sh [structures folder] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
structures="${1:-../shared/structures}"
build="${2:-build}"
tool="$build/tools/Quillonp_potentials/Quillonp_potentials"
sim="$build/simulator/Quillon"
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
diff -r "$work/a" "$work/b" >/dev/null || { echo "potentials differ between two derivations"; exit 1; }
echo "two derivations identical"

# Every value finite: no nan or inf anywhere.
if grep -rlE '(^| )-?(nan|inf)' "$work/a" >/dev/null; then echo "non-finite value in the derived tables"; exit 1; fi

# The simulator loads the derived tables and starts (a few iterations).
check_run() {
  local data="$1" name="$2"
  mkdir -p "$work/run_$name"
  ln -sfn "$data" "$work/run_$name/data"
  local example
  example="$(ls "$root"/examples/*.pdb 2>/dev/null | head -1 || true)"
  if [ -z "$example" ] || [ ! -x "$sim" ]; then
    echo "no example or no simulator: skipping the start check ($name)"
    return 0
  fi
  (cd "$work/run_$name" && "$sim" -p "$example" -n 2 -R 1 >out.log 2>err.log) ||
    { echo "Quillon did not start with the $name tables"; tail -20 "$work/run_$name/err.log"; exit 1; }
  echo "Quillon starts with the $name tables"
}
check_run "$work/a" derived
check_run "$root/data" committed
