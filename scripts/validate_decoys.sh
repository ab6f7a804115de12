#!/usr/bin/env bash
# Hard decoys of the validate RNAs, and how well the statistical potentials
# tell the native from them: per RNA, whether the relaxed native scores below
# every decoy, and the Spearman correlation between energy and RMSD to the
# native; per kind of decoy and over all of them.
#
# It works on the folder of scripts/validate_folding.sh (run that first): the
# RNAs it folded, their coarse-grained natives, their folding trajectories and
# the potentials derived without the validate clusters (WORK/data), which
# make and score every decoy, so nothing used comes from an RNA's cluster.
#
# Per RNA (a folder WORK/decoys/CLUSTER):
#   native  the native relaxed as the folding relaxes its models, held near
#           itself: its P, C4' and nitrogens restrained to their places (-P,
#           occupancy 0.5, flat within 0.2 A, (r - 0.2)^2 kT beyond),
#           annealed from kT 1.2 to 0.5 over 20,000 iterations with a frame
#           every 200; of the frames within 1 A of the native (the native
#           itself included), the one of lowest statistical energy. (A 1 A
#           flat bottom let every relaxed frame drift 1.4-1.6 A, so only the
#           unrelaxed native was ever kept.)
#   fold    10 frames of the folding run from sequence and the right pairs,
#           evenly spaced over its second half;
#   warm    10 frames of each of two runs from the native, 2,000 iterations at
#           kT 1.0 and at kT 1.5;
#   shaken  the native with each nucleotide moved as a rigid body (random
#           shift of 0.5, 1 or 2 A r.m.s. and a turn of up to 10, 20 or 40
#           degrees), four of each; reproducible from the seed.
# Every structure is written by the converter and scored by Quillon --score
# (statistical terms; the phosphate after the chain placed by rule for all
# alike); RMSD over the five beads after superposition (Quillonp_trafl_rmsd).
# The weights of the statistical potentials that the folding used beyond the
# defaults (PROFILE_CORRECTION_WEIGHT, from each RNA's fold.record) weigh
# every run and score here too.
#
# Without --relax-all the decoys are scored as made: the folded models
# annealed to kT 0.5, the warm frames at kT 1.0 and 1.5, the shaken natives
# unrelaxed, so that over all kinds the energy mostly tells the kinds apart.
# With --relax-all N every structure is relaxed alike before it is scored:
# the native and each decoy held near itself as the native is above,
# annealed from kT 1.2 to 0.5 over N iterations (two-stage acceptance); the
# native and each decoy are then their frame of lowest energy within 1 A of
# themselves, a decoy's RMSD to the native measured anew. A decoy the reader
# breaks (a C4'-P distance beyond 5 A, some shaken natives) is left out of
# that set.
# Results go to WORK/decoys-relaxN.tsv, WORK/decoys-relaxN.md and
# WORK/decoys-relaxN/.
# Each RNA's scores.tsv holds every structure's terms; the report ends with
# the native against the lowest decoy of each kind term by term (where the
# native wins or loses).
#
# It resumes where it stopped: every finished RNA is a line of
# WORK/decoys.tsv. Run it in the background:
#   nohup scripts/validate_decoys.sh --jobs 2 > decoys.log 2>&1 &
# and read WORK/decoys.md at the end (also printed).
#
# Usage: scripts/validate_decoys.sh [options]
#   --work DIR    the folder of validate_folding.sh (default build/validation/folding)
#   --build DIR   build folder (default build)
#   --jobs N      RNAs at a time (default 2)
#   --seed N      seed of the runs and of the shaken natives (default 1)
#   --limit N     only the first N RNAs (the shortest)
#   --relax-all N relax every structure alike over N iterations first
#   --smoke       two RNAs, short runs, on the folder of validate_folding.sh
#                 --smoke (for CI)
# Needs bash and python3 (standard library only).
set -euo pipefail
cd "$(dirname "$0")/.."
work="build/validation/folding"
build="build"
jobs=2
seed=1
limit=0
smoke=0
relaxAll=0
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --relax-all) relaxAll="$2"; shift 2 ;;
    --smoke) smoke=1; limit=2; work="build/validation/folding-smoke"; shift ;;
    -h|--help) sed -n '2,62p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
for tool in simulator/Quillon converter/Quillonp_trafl2pdbs tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build first" >&2; exit 1; }
done
[ -f "$work/results.tsv" ] && [ -f "$work/data/MANIFEST" ] ||
  { echo "no folding results in $work: run scripts/validate_folding.sh first" >&2; exit 1; }

exec python3 - "$build" "$work" "$jobs" "$seed" "$limit" "$smoke" "$relaxAll" <<'PYTHON'
import concurrent.futures, csv, math, os, random, shutil, statistics, subprocess, sys

sys.path.insert(0, os.path.join(os.getcwd(), "scripts"))
import heldout

build, work, jobs, seed, limit, smoke, relaxAll = sys.argv[1:8]
jobs, seed, limit, smoke, relaxAll = int(jobs), int(seed), int(limit), smoke == "1", int(relaxAll)
build, work = os.path.abspath(build), os.path.abspath(work)
tool = lambda name: os.path.join(build, name)
sim = tool("simulator/Quillon")
data = os.path.join(work, "data")
env = dict(os.environ, QUILLON_DATA=data)
KINDS = ["fold", "warm", "shaken"]
relaxIterations, warmIterations = (100, 100) if smoke else (20000, 2000)
if relaxAll > 0:
    relaxIterations = relaxAll

rows = [r for r in csv.DictReader(open(os.path.join(work, "results.tsv")), delimiter="\t") if r["best_rmsd"]]
rows.sort(key=lambda r: (int(r["length"]), int(r["cluster"])))
if limit:
    rows = rows[:limit]

suffix = "-relax%d" % relaxAll if relaxAll > 0 else ""
resultsPath = os.path.join(work, "decoys%s.tsv" % suffix)
columns = ["cluster", "length", "native_rmsd", "native_energy"]
for k in KINDS:
    columns += [k + "_n", k + "_lowest", k + "_spearman"]
columns += ["all_lowest", "all_spearman", "note"]
done = set()
if os.path.exists(resultsPath):
    done = {r["cluster"] for r in csv.DictReader(open(resultsPath), delimiter="\t")}
else:
    with open(resultsPath, "w") as f:
        f.write("\t".join(columns) + "\n")


def run(args, cwd, log):
    return heldout.run(args, cwd, log, env)


def rmsds(d, template, trajectory, reference="native.pdb"):
    """(frame, energy, rmsd to the reference) of every frame."""
    out = subprocess.run([tool("tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd"), template, trajectory, reference],
                         cwd=d, capture_output=True, text=True)
    frames = []
    for line in out.stdout.splitlines():
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            frames.append((int(f[0]), float(f[2]), float(f[4])))
    return frames


def convert(d, template, trajectory, frames, log):
    """Writes the frames as PDB files; their names."""
    if run([tool("converter/Quillonp_trafl2pdbs"), template, trajectory] + [str(f) for f in frames], d, log) != 0:
        return []
    base = trajectory[:-len(".trafl")]
    return ["%s-%06d.pdb" % (base, f) for f in frames]


def statisticalKeys(record):
    """Configuration lines of the weights of the statistical potentials that a
    run record holds beyond the defaults (the pair profiles)."""
    lines = ""
    if os.path.exists(record):
        for line in open(record):
            key, _, value = line.rstrip("\n").partition("\t")
            if key == "weight.PROFILE_CORRECTION_WEIGHT" and value != "off":
                lines += "PROFILE_CORRECTION_WEIGHT %s\n" % value
    return lines


def rotation(axis, angle):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    c, s = math.cos(angle), math.sin(angle)
    t = 1 - c
    return [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
            [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
            [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]


def shaken(d, cluster):
    """A trajectory of the native with every nucleotide moved as a rigid body."""
    beads = [(float(l[30:38]), float(l[38:46]), float(l[46:54]))
             for l in open(os.path.join(d, "native.pdb")) if l.startswith(("ATOM", "HETATM"))]
    rng = random.Random(seed * 1000003 + int(cluster))
    lines = []
    frame = 0
    for shift, turn in ((0.5, 10.0), (1.0, 20.0), (2.0, 40.0)):
        for _ in range(4):
            frame += 1
            out = []
            for k in range(0, len(beads), 5):
                group = beads[k:k + 5]
                cx = sum(p[0] for p in group) / len(group)
                cy = sum(p[1] for p in group) / len(group)
                cz = sum(p[2] for p in group) / len(group)
                r = rotation([rng.gauss(0, 1) for _ in range(3)], math.radians(rng.uniform(-turn, turn)))
                t = [rng.gauss(0, shift / math.sqrt(3)) for _ in range(3)]
                for p in group:
                    v = (p[0] - cx, p[1] - cy, p[2] - cz)
                    out.append(tuple(sum(r[i][j] * v[j] for j in range(3)) + c + t[i]
                                     for i, c in enumerate((cx, cy, cz))))
            lines.append("%d 1 0.0 0.0 1.0\n" % frame)
            lines.append(" " + " ".join("%.3f %.3f %.3f" % p for p in out) + "\n")
    with open(os.path.join(d, "shaken.trafl"), "w") as f:
        f.writelines(lines)


def decoys(row):
    cluster = row["cluster"]
    source = os.path.join(work, "rna", cluster)
    d = os.path.join(work, "decoys" + suffix, cluster)
    log = heldout.fresh_folder(d)
    for name in ("native.pdb", "start-000001.pdb", "fold.trafl"):
        shutil.copy(os.path.join(source, name), d)
    fail = lambda note: [cluster, row["length"], "", ""] + [""] * (3 * len(KINDS) + 2) + [note]
    # The statistical keys the folding weighed its potentials with (its run
    # record): every run and score here uses them too.
    keys = statisticalKeys(os.path.join(source, "fold.record"))
    scoreArgs = []
    if keys:
        with open(os.path.join(d, "score.cfg"), "w") as f:
            f.write(keys)
        scoreArgs = ["-c", "score.cfg"]

    # The relaxed native: its P, C4' and nitrogens held within 0.2 A of their
    # places, harmonic beyond.
    with open(os.path.join(d, "relax.cfg"), "w") as f:
        f.write("NUMBER_OF_ITERATIONS %d\nINIT_TEMP 1.2\nFINAL_TEMP 0.5\nTRA_WRITE_IN_EVERY_N_ITERATIONS %d\n%s%s"
                % (relaxIterations, max(1, relaxIterations // 100), keys,
                   "TWO_STAGE_ACCEPTANCE 1\n" if relaxAll > 0 else ""))

    def relaxHeld(pdb, name):
        with open(os.path.join(d, pdb)) as f, open(os.path.join(d, "held-" + pdb), "w") as out:
            for l in f:
                if l.startswith(("ATOM", "HETATM")) and len(l) >= 66:
                    l = l[:54] + "  0.50  0.20" + l[66:]
                out.write(l)
        return run([sim, "-P", "held-" + pdb, "-c", "relax.cfg", "-R", str(seed), "-o", name], d, log) == 0

    if not relaxHeld("native.pdb", "relax"):
        return fail("the relaxation failed")
    near = [f for f in rmsds(d, "native.pdb", "relax.trafl") if f[2] <= 1.0]
    if relaxAll > 0:  # as every decoy below: the frame of lowest energy within 1 A
        near = sorted(near, key=lambda f: f[1])[:1]
    candidates = list(zip(convert(d, "native.pdb", "relax.trafl", [f[0] for f in near], log), [f[2] for f in near]))
    if candidates:
        out = subprocess.run([sim, "--score"] + scoreArgs + [p for p, _ in candidates], cwd=d,
                             capture_output=True, text=True, env=env)
        scored = {l.split("\t")[0]: float(l.split("\t")[2]) for l in out.stdout.splitlines()[1:]}
        candidates = [c for c in candidates if c[0] in scored]
        candidates.sort(key=lambda c: scored[c[0]])
    files = {"native": candidates[:1]}

    # The decoys of each kind: (file, rmsd).
    foldFrames = rmsds(d, "start-000001.pdb", "fold.trafl")
    half = foldFrames[len(foldFrames) // 2:]
    picks = [half[round(k * (len(half) - 1) / 9)] for k in range(10)] if len(half) >= 10 else half
    byFrame = {f[0]: f[2] for f in picks}
    files["fold"] = [(p, byFrame[f]) for p, f in zip(convert(d, "start-000001.pdb", "fold.trafl", sorted(byFrame), log),
                                                      sorted(byFrame))]
    files["warm"] = []
    for kT in ("1.0", "1.5"):
        name = "warm" + kT.replace(".", "")
        with open(os.path.join(d, name + ".cfg"), "w") as f:
            f.write("NUMBER_OF_ITERATIONS %d\nINIT_TEMP %s\nFINAL_TEMP %s\nTRA_WRITE_IN_EVERY_N_ITERATIONS %d\n%s"
                    % (warmIterations, kT, kT, warmIterations // 10, keys))
        if run([sim, "-p", "native.pdb", "-c", name + ".cfg", "-R", str(seed), "-o", name], d, log) != 0:
            return fail("the run at kT %s failed" % kT)
        frames = [f for f in rmsds(d, "native.pdb", name + ".trafl") if f[0] > 1]
        files["warm"] += list(zip(convert(d, "native.pdb", name + ".trafl", [f[0] for f in frames], log),
                                  [f[2] for f in frames]))
    shaken(d, cluster)
    frames = rmsds(d, "native.pdb", "shaken.trafl")
    files["shaken"] = list(zip(convert(d, "native.pdb", "shaken.trafl", [f[0] for f in frames], log),
                               [f[2] for f in frames]))
    if not files["native"] or any(not files[k] for k in KINDS):
        return fail("a set of decoys is empty (see decoys%s/%s/log.txt)" % (suffix, cluster))
    if relaxAll > 0:
        for k in KINDS:
            relaxed = []
            for p, _ in files[k]:
                name = "r-" + p[:-len(".pdb")]
                if not relaxHeld(p, name):
                    return fail("the relaxation of %s failed (see decoys%s/%s/log.txt)" % (p, suffix, cluster))
                # Of the frames within 1 A of the decoy as made, the one of
                # lowest energy; none when the reader broke the chain.
                toNative = {f[0]: f[2] for f in rmsds(d, p, name + ".trafl")}
                near = [f for f in rmsds(d, p, name + ".trafl", p) if f[2] <= 1.0 and f[0] in toNative]
                if near:
                    lowest = min(near, key=lambda f: f[1])
                    relaxed += list(zip(convert(d, p, name + ".trafl", [lowest[0]], log), [toNative[lowest[0]]]))
            files[k] = relaxed
        if any(not files[k] for k in KINDS):
            return fail("a relaxed set of decoys is empty (see decoys%s/%s/log.txt)" % (suffix, cluster))

    # Scores.
    every = [p for k in ["native"] + KINDS for p, _ in files[k]]
    out = subprocess.run([sim, "--score"] + scoreArgs + every, cwd=d, capture_output=True, text=True, env=env)
    energy, terms = {}, {}
    lines = out.stdout.splitlines()
    names = lines[0].split("\t")[4:] if lines else []  # the terms, after file, total, statistical, restraints
    for line in lines[1:]:
        f = line.split("\t")
        energy[f[0]] = float(f[2])  # statistical
        terms[f[0]] = f[4:]
    if any(p not in energy for p in every):
        return fail("a structure was not scored (see decoys%s/%s/log.txt)" % (suffix, cluster))
    with open(os.path.join(d, "scores.tsv"), "w") as f:
        f.write("\t".join(["kind", "file", "rmsd", "statistical"] + names) + "\n")
        for k in ["native"] + KINDS:
            for p, r in files[k]:
                f.write("\t".join([k, p, "%.3f" % r, "%.4f" % energy[p]] + terms[p]) + "\n")
    nativeEnergy = energy[files["native"][0][0]]
    result = [cluster, row["length"], "%.2f" % files["native"][0][1], "%.3f" % nativeEnergy]
    allE, allR = [], []
    for k in KINDS:
        e = [energy[p] for p, _ in files[k]]
        r = [x for _, x in files[k]]
        allE += e
        allR += r
        rho = heldout.spearman(e, r)
        result += [str(len(e)), "1" if nativeEnergy < min(e) else "0", "" if rho is None else "%.3f" % rho]
    rho = heldout.spearman(allE, allR)
    result += ["1" if nativeEnergy < min(allE) else "0", "" if rho is None else "%.3f" % rho, ""]
    return result


def termsTable(clusters):
    """Where the native wins or loses, term by term: per kind, the native's
    energy minus that of the decoy of lowest statistical energy, median over
    the RNAs, and the RNAs where the native scores lower in that term (from
    each RNA's scores.tsv; RNAs scored before it kept the terms are left out)."""
    differences, names = {k: [] for k in KINDS}, None
    for cluster in clusters:
        path = os.path.join(work, "decoys" + suffix, cluster, "scores.tsv")
        if not os.path.exists(path):
            continue
        rows_ = list(csv.DictReader(open(path), delimiter="\t"))
        if not rows_ or len(rows_[0]) <= 4:
            continue
        names = names or list(rows_[0])[4:]
        native = [r for r in rows_ if r["kind"] == "native"][0]
        for k in KINDS:
            ofKind = [r for r in rows_ if r["kind"] == k]
            if ofKind:
                lowest = min(ofKind, key=lambda r: float(r["statistical"]))
                differences[k].append([float(native[t] or 0) - float(lowest[t] or 0) for t in names])
    if not names:
        return []
    out = ["Native minus the lowest decoy of each kind, term by term (kT; median over the RNAs, and the RNAs "
           "where the native scores lower in the term):", "",
           "| decoys | RNAs | " + " | ".join(names) + " |", "|---|---:|" + "---:|" * len(names)]
    for k in KINDS:
        rs = differences[k]
        if rs:
            out.append("| %s | %d | %s |" % (k, len(rs), " | ".join(
                "%+.1f, %d" % (statistics.median(r[j] for r in rs), sum(1 for r in rs if r[j] < 0))
                for j in range(len(names)))))
    return out


todo = [r for r in rows if r["cluster"] not in done]
print("%d RNA(s), %d done before, %d to do" % (len(rows), len(rows) - len(todo), len(todo)), flush=True)
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for result in pool.map(decoys, todo):
        with open(resultsPath, "a") as f:
            f.write("\t".join(result) + "\n")
        print("\t".join(result), flush=True)

results = [r for r in csv.DictReader(open(resultsPath), delimiter="\t") if r["native_energy"]]
lines = ["| decoys | RNAs | native lowest | median Spearman (energy, RMSD) |", "|---|---:|---:|---:|"]
for k in KINDS + ["all"]:
    lowest = [int(r[k + "_lowest"]) for r in results if r[k + "_lowest"]]
    rhos = [float(r[k + "_spearman"]) for r in results if r[k + "_spearman"]]
    lines.append("| %s | %d | %d of %d (%.0f %%) | %s |" % (
        k, len(lowest), sum(lowest), len(lowest), 100.0 * sum(lowest) / max(1, len(lowest)),
        "%.2f" % statistics.median(rhos) if rhos else "-"))
lines += ["", "| cluster | nt | native drift | " + " | ".join("%s lowest, rho" % k for k in KINDS) + " | all |",
          "|---:|---:|---:|" + "---:|" * (len(KINDS) + 1)]
for r in sorted(results, key=lambda r: int(r["cluster"])):
    lines.append("| %s | %s | %s | %s | %s, %s |" % (
        r["cluster"], r["length"], r["native_rmsd"],
        " | ".join("%s, %s" % ("yes" if r[k + "_lowest"] == "1" else "no", r[k + "_spearman"] or "-") for k in KINDS),
        "yes" if r["all_lowest"] == "1" else "no", r["all_spearman"] or "-"))
lines += [""] + termsTable([r["cluster"] for r in results])
summary = "\n".join(lines) + "\n"
open(os.path.join(work, "decoys%s.md" % suffix), "w").write(summary)
print(summary)
PYTHON
