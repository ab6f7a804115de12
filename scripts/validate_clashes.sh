#!/usr/bin/env bash
# Anneals the hairpin example and three training RNAs with
# examples/hairpin/anneal.config (seed 1) and reports, for the lowest-energy
# frame of each run, the smallest distance between beads of different
# nucleotides and how many such bead pairs lie closer than 2.5 A (in the
# training structures no two such beads come closer than 2.75 A).
#
# usage: scripts/validate_clashes.sh [--build DIR] [--structures DIR] [--work DIR]
#
#   --build DIR       build folder (default build)
#   --structures DIR  the collection (default ../shared/structures)
#   --work DIR        runs and results (default build/validation/clashes);
#                     a run whose frame is already there is not run again
#
# Takes about three minutes on one core. The training RNAs are in-sample.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build"
structures="../shared/structures"
work="build/validation/clashes"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --structures) structures="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
for tool in simulator/Quillon converter/Quillonp_trafl2pdbs; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build first" >&2; exit 1; }
done
[ -d "$structures/rna" ] || { echo "no structure collection at $structures (--structures DIR)" >&2; exit 1; }
mkdir -p "$work"
abs() { (cd "$1" && pwd); }
exec python3 - "$(abs "$build")" "$(abs "$structures")" "$(abs "$work")" "$(pwd)" <<'PYTHON'
import gzip
import os
import subprocess
import sys

build, structures, work, root = sys.argv[1:5]
sys.path.insert(0, os.path.join(root, "scripts"))
import heldout
data = os.path.join(root, "data")
config = os.path.join(root, "examples", "hairpin", "anneal.config")
models = [("hairpin example", os.path.join(root, "examples", "hairpin", "hairpin.pdb")),
          ("2lwk_rna", os.path.join(structures, "rna", "2lwk_rna.pdb.gz")),
          ("1f1t_rna", os.path.join(structures, "rna", "1f1t_rna.pdb.gz")),
          ("7d7v_rna", os.path.join(structures, "rna", "7d7v_rna.pdb.gz"))]


def tool(rel):
    return os.path.join(build, rel)


rows = []
for name, path in models:
    if not os.path.exists(path):
        sys.exit("validate_clashes: %s is missing" % path)
    d = os.path.join(work, name.replace(" ", "_"))
    os.makedirs(d, exist_ok=True)
    # The simulator's input as the other tools read it: unpacked.
    with (gzip.open(path, "rt") if path.endswith(".gz") else open(path)) as f:
        text = f.read()
    path = os.path.join(d, "model.pdb")
    with open(path, "w") as f:
        f.write(text)
    frame = os.path.join(d, "lowest.pdb")
    if not os.path.exists(frame):
        if not os.path.exists(os.path.join(d, "run.summary")):  # written when a run ends
            with open(os.path.join(d, "log.txt"), "w") as log:
                rc = subprocess.call([tool("simulator/Quillon"), "-p", path, "-c", config, "-R", "1", "-o", "run",
                                      "--data", data], cwd=d, stdout=log, stderr=log)
            if rc != 0:
                sys.exit("validate_clashes: the run of %s failed (see %s)" % (name, os.path.join(d, "log.txt")))
        # The run summary names the lowest-energy frame.
        summary = open(os.path.join(d, "run.summary")).read().split("[lowest]\n", 1)[1].splitlines()
        number = int(summary[1].split("\t")[3])
        subprocess.run([tool("converter/Quillonp_trafl2pdbs"), path, "run.trafl", str(number)], cwd=d,
                       capture_output=True, check=True, env=dict(os.environ, QUILLON_DATA=data))
        os.replace(os.path.join(d, "run-%06d.pdb" % number), frame)
    best, pair, close = heldout.bead_contacts(frame)
    nucleotides = {l[21:27] for l in open(frame) if l.startswith(("ATOM", "HETATM"))}
    rows.append((name, len(nucleotides), best, pair, close))

print("| model | nt | closest beads of different nucleotides | pair | bead pairs < 2.5 A |")
print("|---|---:|---:|---|---:|")
for r in rows:
    print("| %s | %d | %.2f A | %s | %d |" % r)
PYTHON
