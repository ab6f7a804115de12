#!/usr/bin/env bash
# Validates the all-atom reconstruction (Quillonp_trafl2pdbs ... AA): the
# experimental structure of one RNA of 20-100 nt per validate cluster of
# split.tsv (picked as scripts/validate_folding.sh picks them) is
# coarse-grained by the simulator (Quillon -p FILE -n 0), rebuilt by the
# converter from its beads, and compared with the deposited atoms
# (Quillonp_allatom_check): heavy-atom RMSD after superposition over the
# atoms both hold, heavy atoms per nucleotide, inter-residue contacts closer
# than 2.0 A per 10 nt, the share of bonds within 0.1 A of ideal, and whether
# gemmi reads the output back. The baseline beside each figure: the same
# rebuild with the standard A-form nucleotide as the only backbone fragment.
#
# Nothing used to rebuild an RNA comes from its cluster: the backbone
# fragments (with every other table) are derived again from the files that
# hold no chain of a validate cluster (Quillonp_potentials --subset).
#
# Then a few frames of an annealing run of examples/hairpin are rebuilt and
# their geometry reported (no reference: the frames are simulated).
#
# It resumes where it stopped: every finished RNA is a line of
# WORK/results.tsv and is not rebuilt again. Read WORK/summary.md at the end
# (also printed).
#
# Usage: scripts/validate_allatom.sh [options]
#   --smoke          two RNAs and a short annealing run (for CI)
#   --structures DIR the collection (default ../shared/structures)
#   --build DIR      build folder (default build)
#   --work DIR       results and the held-out tables
#                    (default build/validation/allatom)
#   --limit N        only the first N RNAs (the shortest first)
# Needs bash and python3 (standard library only).
set -euo pipefail
cd "$(dirname "$0")/.."
structures="../shared/structures"
build="build"
work="build/validation/allatom"
limit=0
iterations=20000
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) limit=2; iterations=2000; work="build/validation/allatom-smoke"; shift ;;
    --structures) structures="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
for tool in simulator/Quillon converter/Quillonp_trafl2pdbs tools/Quillonp_allatom_check/Quillonp_allatom_check \
  tools/Quillonp_potentials/Quillonp_potentials; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build first" >&2; exit 1; }
done
mkdir -p "$work"

exec python3 - "$structures" "$build" "$work" "$limit" "$iterations" <<'PYTHON'
import csv, os, shutil, statistics, subprocess, sys

sys.path.insert(0, os.path.join(os.getcwd(), "scripts"))
import heldout

structures, build, work, limit, iterations = sys.argv[1:6]
limit = int(limit)
root = os.getcwd()
structures, build, work = (os.path.abspath(p) for p in (structures, build, work))
tool = lambda name: os.path.join(build, name)
sim = tool("simulator/Quillon")
check = tool("tools/Quillonp_allatom_check/Quillonp_allatom_check")

# --- held-out tables ---------------------------------------------------------------
roles, chains, validateFiles = heldout.read_split(structures)
data = os.path.join(work, "data")
heldout.derive_heldout(structures, build, data, validateFiles,
                       "deriving the tables and backbone fragments without the validate clusters ...",
                       stderr=subprocess.DEVNULL)
# The baseline: a data directory without backbone fragments (the converter
# then uses the standard A-form nucleotide alone).
baseline = os.path.join(work, "data-aform")
os.makedirs(baseline, exist_ok=True)

# --- the RNAs -------------------------------------------------------------------------
picked, clusters = heldout.pick_rnas(chains, roles, "validate", limit)

resultsPath = os.path.join(work, "results.tsv")
columns = ["cluster", "file", "chain", "length", "rmsd", "atoms_per_nt", "clashes_per_10nt", "bonds_near_ideal",
           "longest_link", "parsed", "aform_rmsd", "aform_clashes_per_10nt", "protein_rmsd", "protein_backbone_rmsd",
           "stereocentres", "wrong_chirality", "note"]
done = heldout.open_results(resultsPath, columns)
run = heldout.run


def fields(text):
    return dict(kv.split("=", 1) for kv in text.split() if "=" in kv)


def rebuild(d, log, template, dataDir, name):
    """The converter's all-atom frame 1 of the coarse-grained structure, with the tables of dataDir: its file or None."""
    shutil.copy(os.path.join(d, "native.trafl"), os.path.join(d, name + ".trafl"))
    env = dict(os.environ, QUILLON_DATA=dataDir)
    if run([tool("converter/Quillonp_trafl2pdbs"), template, name + ".trafl", "AA", "1"], d, log, env) != 0:
        return None
    for ext in (".pdb", ".cif"):
        path = os.path.join(d, name + "-000001" + ext)
        if os.path.exists(path):
            return path
    return None


def measure(model, reference, chain=None):
    out = subprocess.run([check, model, reference] + (["--chain", chain] if chain else []), capture_output=True,
                         text=True)
    return fields(out.stdout) if out.returncode == 0 else None


def rebuildOne(cluster):
    d = os.path.join(work, "rna", cluster)
    log = heldout.fresh_folder(d)
    for c in picked[cluster]:
        path = os.path.join(structures, c["path"])
        if run([sim, "-p", path, "-n", "0", "-o", "native", "--data", data], d, log) != 0:
            continue
        # The converter's template is the file the coarse-grained frame came
        # from, as for a run's trajectory.
        model = rebuild(d, log, path, data, "fragments")
        aform = rebuild(d, log, path, baseline, "aform")
        if not model:
            return [cluster, c["path"], c["chain"], c["length"]] + [""] * 12 + ["the converter failed"]
        m = measure(model, path, c["chain"])
        a = measure(aform, path, c["chain"]) if aform else None
        if not m:
            return [cluster, c["path"], c["chain"], c["length"], "", "", "", "", "", "no", "", "", "", "", "", "",
                    "gemmi cannot read it"]
        # The amino acids of the file, when it has any: all chains measured.
        whole = measure(model, path) or {}
        if int(m["nucleotides"]) < int(c["length"]) * 0.9:
            note = "%s of %s nt rebuilt" % (m["nucleotides"], c["length"])
        else:
            note = ""
        return [cluster, c["path"], c["chain"], c["length"], m["rmsd"], m["atoms_per_nt"], m["clashes_per_10nt"],
                m["bonds_near_ideal"], m["longest_link"], "yes", a["rmsd"] if a else "",
                a["clashes_per_10nt"] if a else "", whole.get("protein_rmsd", ""),
                whole.get("protein_backbone_rmsd", ""), m["stereocentres"], m["wrong_chirality"], note]
    return [cluster] + [""] * 15 + ["no chain of the cluster is prepared"]


todo = [c for c in clusters if c not in done]
print("%d RNA(s), %d done before, %d to rebuild" % (len(clusters), len(clusters) - len(todo), len(todo)), flush=True)
for cluster in todo:
    row = rebuildOne(cluster)
    with open(resultsPath, "a") as f:
        f.write("\t".join(row) + "\n")
    print("\t".join(row), flush=True)

# --- annealed frames ------------------------------------------------------------------
anneal = os.path.join(work, "anneal")
annealRows = []
if not os.path.exists(os.path.join(anneal, "frames.tsv")):
    shutil.rmtree(anneal, ignore_errors=True)
    os.makedirs(anneal)
    log = os.path.join(anneal, "log.txt")
    shutil.copy(os.path.join(root, "examples", "hairpin", "hairpin.pdb"), anneal)
    shutil.copy(os.path.join(root, "examples", "hairpin", "anneal.config"), anneal)
    run([sim, "-p", "hairpin.pdb", "-c", "anneal.config", "-n", iterations, "-R", "1", "-o", "anneal", "--data",
         os.path.join(root, "data")], anneal, log)
    trajectories = sorted(n for n in os.listdir(anneal) if n.endswith(".trafl"))
    rows = []
    if trajectories:
        t = trajectories[0]
        frames = sum(1 for l in open(os.path.join(anneal, t)) if len(l.split()) == 5)
        picks = sorted({max(1, frames - k * max(1, frames // 5)) for k in range(4)})
        env = dict(os.environ, QUILLON_DATA=os.path.join(root, "data"))
        run([tool("converter/Quillonp_trafl2pdbs"), "hairpin.pdb", t, "AA"] + [str(p) for p in picks], anneal, log,
            env)
        for p in picks:
            out = os.path.join(anneal, "%s-%06d.pdb" % (t[:-6], p))
            r = subprocess.run([check, out], capture_output=True, text=True) if os.path.exists(out) else None
            m = fields(r.stdout) if r and r.returncode == 0 else {}
            rows.append([str(p), m.get("nucleotides", ""), m.get("atoms_per_nt", ""), m.get("clashes_per_10nt", ""),
                         m.get("bonds_near_ideal", ""), m.get("longest_link", ""), m.get("closest", ""),
                         m.get("wrong_chirality", ""), "yes" if m else "no"])
    with open(os.path.join(anneal, "frames.tsv"), "w") as f:
        f.write("frame\tnucleotides\tatoms_per_nt\tclashes_per_10nt\tbonds_near_ideal\tlongest_link\tclosest\t"
                "wrong_chirality\tparsed\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
annealRows = list(csv.DictReader(open(os.path.join(anneal, "frames.tsv")), delimiter="\t"))

# --- summary --------------------------------------------------------------------------
rows = list(csv.DictReader(open(resultsPath), delimiter="\t"))
rebuilt = [r for r in rows if r["rmsd"]]
lines = ["| RNAs | rebuilt | median heavy-atom RMSD | median atoms/nt | clashes < 2.0 A per 10 nt | bonds within 0.1 A | ribose stereocentres mirrored | parsed by gemmi | A-form baseline: median RMSD, clashes per 10 nt |",
         "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
if rebuilt:
    med = lambda key: statistics.median(float(r[key]) for r in rebuilt)
    aform = [r for r in rebuilt if r["aform_rmsd"]]
    lines.append("| %d | %d | %.2f A | %.2f | %.2f (median %.2f) | %.2f %% (lowest %.2f %%) | %d of %d | %d of %d | %s |" % (
        len(rows), len(rebuilt), med("rmsd"), med("atoms_per_nt"),
        statistics.mean(float(r["clashes_per_10nt"]) for r in rebuilt), med("clashes_per_10nt"),
        100 * statistics.mean(float(r["bonds_near_ideal"]) for r in rebuilt),
        100 * min(float(r["bonds_near_ideal"]) for r in rebuilt),
        sum(int(r["wrong_chirality"]) for r in rebuilt), sum(int(r["stereocentres"]) for r in rebuilt),
        sum(1 for r in rows if r["parsed"] == "yes"), len(rebuilt),
        "%.2f A, %.2f" % (statistics.median(float(r["aform_rmsd"]) for r in aform),
                          statistics.mean(float(r["aform_clashes_per_10nt"]) for r in aform)) if aform else ""))
withProtein = [r for r in rebuilt if r.get("protein_rmsd")]
if withProtein:
    lines += ["", "Amino acids of the %d files that hold protein chains: median heavy-atom RMSD %.2f A, backbone (N, CA, C, O) %.2f A." % (
        len(withProtein), statistics.median(float(r["protein_rmsd"]) for r in withProtein),
        statistics.median(float(r["protein_backbone_rmsd"]) for r in withProtein))]
lines += ["", "| cluster | file | chain | nt | RMSD | atoms/nt | clashes/10 nt | bonds near ideal | longest O3'-P | A-form RMSD | protein RMSD (backbone) | note |",
          "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in sorted(rows, key=lambda r: int(r["cluster"])):
    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        r["cluster"], r["file"], r["chain"], r["length"], r["rmsd"], r["atoms_per_nt"], r["clashes_per_10nt"],
        r["bonds_near_ideal"], r["longest_link"], r["aform_rmsd"],
        "%s (%s)" % (r["protein_rmsd"], r["protein_backbone_rmsd"]) if r.get("protein_rmsd") else "", r["note"]))
lines += ["", "Annealed frames of examples/hairpin (%s iterations, seed 1), rebuilt with the repository's data:" % iterations, "",
          "| frame | nt | atoms/nt | clashes/10 nt | bonds near ideal | longest O3'-P | closest contact | stereocentres mirrored | parsed |",
          "|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in annealRows:
    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        r["frame"], r["nucleotides"], r["atoms_per_nt"], r["clashes_per_10nt"], r["bonds_near_ideal"],
        r["longest_link"], r["closest"], r["wrong_chirality"], r["parsed"]))
summary = "\n".join(lines) + "\n"
open(os.path.join(work, "summary.md"), "w").write(summary)
print(summary)
failed = [r for r in rows if r["parsed"] != "yes" and r["file"]] + [r for r in annealRows if r["parsed"] != "yes"]
sys.exit(1 if failed or not rebuilt else 0)
PYTHON
