#!/usr/bin/env bash
# Folds every RNA of 20-100 nt of the validate clusters of split.tsv (one
# chain per cluster) from its sequence and its canonical base pairs, with the
# folding protocol of examples/fold/, and reports per RNA the RMSD to the
# experimental structure of the lowest-energy frame and of the builder's
# start model (the baseline the protocol must beat), the share of the
# listed pairs in place in the lowest-energy frame, and the time.
#
# Nothing used to fold an RNA comes from its cluster: the potentials are
# derived again from the files that hold no chain of a validate cluster
# (Quillonp_potentials --subset), and the builder's templates are derived
# from derive clusters only; a protocol that weighs in the pair profiles
# (PROFILE_CORRECTION_WEIGHT) gets them refined without the validate clusters
# too (scripts/refine_profiles.py; with --limit or --smoke on three RNAs in
# one round, a check of the path only). The pairs come from the structure
# itself (Quillonp_pairs: canonical pairs by their hydrogen bonds).
#
# The RNA of a cluster: the first chain of rna_chains.tsv of that cluster
# with 20-100 nt whose file Quillon prepares without dropping a nucleotide
# of the chain. RMSD over the five beads of every nucleotide after optimal
# superposition (Quillonp_trafl_rmsd).
#
# It resumes where it stopped: every finished RNA is a line of
# WORK/results.tsv and is not folded again. Run it in the background:
#   nohup scripts/validate_folding.sh --jobs 2 > fold.log 2>&1 &
# and read WORK/summary.md at the end (also printed).
#
# Usage: scripts/validate_folding.sh [options]
#   --smoke          two RNAs, a short run each (for CI)
#   --config FILE    the protocol (default examples/fold/fold.config)
#   --structures DIR the collection (default ../shared/structures)
#   --build DIR      build folder (default build)
#   --work DIR       results, logs and the held-out tables
#                    (default build/validation/folding)
#   --jobs N         RNAs folded at a time (default 2)
#   --seed N         the runs' seed (default 1)
#   --limit N        only the first N RNAs
#   --role ROLE      the clusters folded (default validate; derive to tune a
#                    protocol on RNAs the validation never sees)
#   --spread N       N RNAs spread evenly over the lengths
#   --iterations N   override the protocol's number of iterations
#   --profile-sample S  what the held-out pair profiles are refined against
#                    (refine_profiles.py --sample: fold, the default, warm
#                    or anneal) when the protocol weighs them in
# Needs bash and python3 (standard library only).
set -euo pipefail
cd "$(dirname "$0")/.."
config="examples/fold/fold.config"
structures="../shared/structures"
build="build"
work="build/validation/folding"
jobs=2
seed=1
limit=0
iterations=""
role="validate"
spread=0
profileSample="fold"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) limit=2; iterations=20; work="build/validation/folding-smoke"; shift ;;
    --config) config="$2"; shift 2 ;;
    --structures) structures="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --iterations) iterations="$2"; shift 2 ;;
    --role) role="$2"; shift 2 ;;
    --spread) spread="$2"; shift 2 ;;
    --profile-sample) profileSample="$2"; shift 2 ;;
    -h|--help) sed -n '2,45p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
for tool in simulator/Quillon converter/Quillonp_trafl2pdbs tools/Quillonp_pairs/Quillonp_pairs tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd \
  tools/Quillonp_potentials/Quillonp_potentials tools/Quillonp_build/Quillonp_build; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build first" >&2; exit 1; }
done
[ -f "$config" ] || { echo "no protocol $config" >&2; exit 1; }
case "$profileSample" in
  warm|anneal|fold) ;;
  *) echo "--profile-sample $profileSample: give warm, anneal or fold" >&2; exit 1 ;;
esac
mkdir -p "$work"

exec python3 - "$structures" "$build" "$work" "$config" "$jobs" "$seed" "$limit" "$iterations" "$role" "$spread" "$profileSample" <<'PYTHON'
import concurrent.futures, csv, os, re, shutil, statistics, subprocess, sys, time

sys.path.insert(0, os.path.join(os.getcwd(), "scripts"))
import heldout

structures, build, work, config, jobs, seed, limit, iterations, role, spread, profileSample = sys.argv[1:12]
jobs, limit, spread = int(jobs), int(limit), int(spread)
root = os.getcwd()
structures, build, work, config = (os.path.abspath(p) for p in (structures, build, work, config))
tool = lambda name: os.path.join(build, name)
sim = tool("simulator/Quillon")

# --- held-out tables ---------------------------------------------------------------
roles, chains, validateFiles = heldout.read_split(structures)


def builderTemplates(tables):
    # The builder's templates: from derive clusters only, whatever the data/ tree holds.
    os.makedirs(os.path.join(tables, "build"), exist_ok=True)
    subprocess.run([tool("tools/Quillonp_build/Quillonp_build"), "--derive-template", structures,
                    os.path.join(tables, "build", "aform.template")], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if os.path.exists(os.path.join(root, "data", "build", "loops.template")):
        subprocess.run([tool("tools/Quillonp_build/Quillonp_build"), "--derive-fragments", structures,
                        os.path.join(tables, "build", "loops.template")], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def protocolKeys(path):
    return {l.split()[0] for l in open(path) if l.split() and not l.startswith("#")}


def heldoutTables(tables):
    builderTemplates(tables)
    # The pair profiles, refined without the validate clusters, when the
    # protocol weighs them in.
    if "PROFILE_CORRECTION_WEIGHT" in protocolKeys(config):
        subprocess.run([sys.executable, os.path.join(root, "scripts", "refine_profiles.py"), "--build", build,
                        "--data", tables, "--structures", structures, "--exclude-role", "validate", "--jobs",
                        str(jobs), "--work", tables + ".refine", "--sample", profileSample]
                       + (["--limit", "3", "--rounds", "1"] if limit else []),
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(tables + ".refine", ignore_errors=True)


data = os.path.join(work, "data")
heldout.derive_heldout(structures, build, data, validateFiles, "deriving the potentials without the validate clusters ...",
                       extend=heldoutTables)

# --- the RNAs -------------------------------------------------------------------------
picked, clusters = heldout.pick_rnas(chains, roles, role, limit, spread)

resultsPath = os.path.join(work, "results.tsv")
columns = ["cluster", "file", "chain", "length", "pairs", "start_rmsd", "best_rmsd", "pairs_in_place",
           "closest_beads", "seconds", "note"]
done = heldout.open_results(resultsPath, columns)
run = heldout.run


def rmsds(template, trajectory, reference):
    out = subprocess.run([tool("tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd"), template, trajectory, reference],
                         capture_output=True, text=True)
    frames = []
    for line in out.stdout.splitlines():
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            frames.append((float(f[2]), float(f[4]), int(f[0])))  # energy, rmsd, frame
    return frames


def fold(cluster):
    d = os.path.join(work, "rna", cluster)
    log = heldout.fresh_folder(d)
    for c in picked[cluster]:
        path = os.path.join(structures, c["path"])
        # The native's coarse-grained beads, and its sequence and pairs.
        if run([sim, "-p", path, "-n", "0", "-o", "native", "--data", data], d, log) != 0:
            continue
        snapshots = [n for n in os.listdir(d) if n.startswith("native-000001.")]
        if not snapshots or not snapshots[0].endswith(".pdb"):
            continue
        n = heldout.chain_beads(os.path.join(d, snapshots[0]), c["chain"], os.path.join(d, "native.pdb"))
        with open(os.path.join(d, "rna.fa"), "w") as f:
            r = subprocess.run([tool("tools/Quillonp_pairs/Quillonp_pairs"), "--chain", c["chain"], path],
                               stdout=f, stderr=subprocess.DEVNULL)
        if r.returncode != 0 or n != int(c["length"]):
            continue
        lines = open(os.path.join(d, "rna.fa")).read().split("\n")
        if len(lines) < 3 or len(lines[1]) != n:
            continue  # the chain's beads and its sequence disagree (a chain id used twice)
        pairs = lines[2].count("(") + lines[2].count("[") + lines[2].count("{") + lines[2].count("<")
        # The baseline: the builder's model.
        if run([sim, "-s", "rna.fa", "-n", "0", "-o", "start", "--data", data], d, log) != 0:
            return [cluster, c["path"], c["chain"], c["length"], str(pairs), "", "", "", "", "", "the builder refused"]
        start = rmsds(os.path.join(d, "start-000001.pdb"), os.path.join(d, "start.trafl"),
                      os.path.join(d, "native.pdb"))
        if not start:
            continue  # the reference does not match the built chain
        args = [sim, "-s", "rna.fa", "-c", config, "-o", "fold", "-R", seed, "--data", data]
        if iterations:
            args += ["-n", iterations]
        began = time.time()
        status = run(args, d, log)
        seconds = time.time() - began
        if status != 0:
            return [cluster, c["path"], c["chain"], c["length"], str(pairs), "%.2f" % start[0][1], "", "", "",
                    "%.0f" % seconds, "the run failed"]
        trajectories = sorted(n for n in os.listdir(d) if n.startswith("fold") and n.endswith(".trafl"))
        frames = []
        for t in trajectories:
            frames += rmsds(os.path.join(d, "start-000001.pdb"), os.path.join(d, t), os.path.join(d, "native.pdb"))
        if not frames or not start:
            return [cluster, c["path"], c["chain"], c["length"], str(pairs), "", "", "", "", "%.0f" % seconds,
                    "no RMSD (see rna/%s/log.txt)" % cluster]
        best = min(frames)
        trajectory = trajectories[0]
        subprocess.run([tool("converter/Quillonp_trafl2pdbs"), "start-000001.pdb", trajectory, str(best[2])], cwd=d,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, QUILLON_DATA=data))
        frameFile = os.path.join(d, "%s-%06d.pdb" % (trajectory[:-6], best[2]))
        closest = "%.2f" % heldout.bead_contacts(frameFile)[0] if os.path.exists(frameFile) else ""
        # The pairs in place in that frame: the frame read back with its
        # pairs restrained, not moved.
        inPlace = ""
        if os.path.exists(frameFile):
            with open(os.path.join(d, "pairs.db"), "w") as f:
                f.write(">%s\n%s\n" % (c["chain"], lines[2]))
            scoreLog = os.path.join(d, "frame-score.txt")
            run([sim, "-p", os.path.basename(frameFile), "-S", "pairs.db", "-n", "0", "-o", "frame-score",
                 "--data", data], d, scoreLog)
            # The frame's energy report, with the pairs in place, is in the
            # run's log.
            frameLog = os.path.join(d, "frame-score.log")
            text = open(frameLog).read() if os.path.exists(frameLog) else ""
            m = re.findall(r"\((\d+) of (\d+) pairs in place\)", text)
            if m:
                inPlace = "%s/%s" % m[-1]
        return [cluster, c["path"], c["chain"], c["length"], str(pairs), "%.2f" % start[0][1], "%.2f" % best[1],
                inPlace, closest, "%.0f" % seconds, ""]
    return [cluster, "", "", "", "", "", "", "", "", "", "no chain of the cluster is prepared whole"]


todo = [c for c in clusters if c not in done]
print("%d RNA(s), %d done before, %d to fold" % (len(clusters), len(clusters) - len(todo), len(todo)), flush=True)
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for row in pool.map(fold, todo):
        with open(resultsPath, "a") as f:
            f.write("\t".join(row) + "\n")
        print("\t".join(row), flush=True)

rows = list(csv.DictReader(open(resultsPath), delimiter="\t"))
folded = [r for r in rows if r["best_rmsd"]]
lines = ["| RNAs | folded | median RMSD lowest-energy frame | median RMSD start model | better than start | pairs in place | closest beads < 2.5 A |",
         "|---:|---:|---:|---:|---:|---:|---:|"]
if folded:
    best = [float(r["best_rmsd"]) for r in folded]
    start = [float(r["start_rmsd"]) for r in folded]
    better = sum(1 for b, s in zip(best, start) if b < s)
    inPlace = [tuple(map(int, r["pairs_in_place"].split("/"))) for r in folded if r.get("pairs_in_place")]
    share = 100.0 * sum(a for a, _ in inPlace) / max(1, sum(b for _, b in inPlace))
    clashes = sum(1 for r in folded if r.get("closest_beads") and float(r["closest_beads"]) < 2.5)
    lines.append("| %d | %d | %.1f A | %.1f A | %d of %d | %.0f %% | %d |" % (
        len(rows), len(folded), statistics.median(best), statistics.median(start), better, len(folded), share,
        clashes))
lines += ["", "| cluster | file | chain | nt | pairs | start RMSD | lowest-energy RMSD | pairs in place | closest beads | s |",
          "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|"]
for r in sorted(rows, key=lambda r: int(r["cluster"])):
    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        r["cluster"], r["file"], r["chain"], r["length"], r["pairs"], r["start_rmsd"], r["best_rmsd"],
        r["pairs_in_place"], r.get("closest_beads", ""), r["seconds"] or r["note"]))
summary = "\n".join(lines) + "\n"
open(os.path.join(work, "summary.md"), "w").write(summary)
print(summary)
PYTHON
