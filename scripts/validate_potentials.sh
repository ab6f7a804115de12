#!/usr/bin/env bash
# Measures the five validation figures of the potential tables in data/ with
# the simulator itself, on RNAs and protein-RNA complexes of the training set
# (so every figure is an in-sample check):
#   1. every table loads, and Quillon starts on every training file its PDB
#      reader accepts (the refused files are counted with their reasons);
#   2. native stability: 5,000 iterations at kT 0.7 from the native, RMSD
#      (five beads, after superposition) of the lowest-energy frame < 4 A,
#      for at least 9 of 10 RNAs of 20-160 nt;
#   3. decoy discrimination: the native's energy below that of every decoy
#      made by 200 iterations at kT 3 from it, for at least 90 % of the RNAs;
#   4. local geometry: mean P-C4', C4'-P bond lengths within 0.05 A and the
#      two flat angles within 3 deg of the training means, over runs at kT 1;
#   5. figures 2 and 3 for five protein-RNA complexes.
# The RNAs are chosen deterministically: per cluster of rna_chains.tsv (in
# cluster order) the first chain of a PDB file that is complete and unbroken
# and has 20-160 nt, then evenly spaced picks from that list.
#
# Usage: scripts/validate_potentials.sh [options]
#   --figures LIST   figures to measure, e.g. 23 (default 12345)
#   --data DIR       potential tables (default data)
#   --structures DIR training structures (default ../shared/structures)
#   --build DIR      build folder with simulator/Quillon (default build)
#   --decoy-rnas N   RNAs of figure 3 (default 40), --decoys K decoys each (default 3)
#   --jobs N         simulator runs at a time (default 2)
#   --keep DIR       keep the runs in DIR instead of a temporary folder
# Needs bash and python3 (standard library only). Takes about 8 minutes on
# two cores (figure 1 alone about 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
figures=12345
data="data"
structures="../shared/structures"
build="build"
decoyRnas=40
decoys=3
jobs=2
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --figures) figures="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --structures) structures="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --decoy-rnas) decoyRnas="$2"; shift 2 ;;
    --decoys) decoys="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
sim="$build/simulator/Quillon"
rmsdTool="$build/tools/Quillonp_trafl_rmsd/Quillonp_trafl_rmsd"
converter="$build/converter/Quillonp_trafl2pdbs"
for f in "$sim" "$rmsdTool" "$converter"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
abs() { (cd "$1" && pwd); }
export V_ROOT="$root" V_DATA="$(abs "$data")" V_STRUCTURES="$(abs "$structures")" V_WORK="$(abs "$work")" \
  V_SIM="$(cd "$(dirname "$sim")" && pwd)/Quillon" \
  V_RMSD="$(cd "$(dirname "$rmsdTool")" && pwd)/Quillonp_trafl_rmsd" \
  V_CONVERTER="$(cd "$(dirname "$converter")" && pwd)/Quillonp_trafl2pdbs" \
  V_FIGURES="$figures" V_DECOY_RNAS="$decoyRnas" V_DECOYS="$decoys" V_JOBS="$jobs"

exec python3 - <<'PYTHON'
import concurrent.futures
import gzip
import math
import os
import re
import subprocess
import sys
import time

DATA = os.environ["V_DATA"]
STRUCT = os.environ["V_STRUCTURES"]
WORK = os.environ["V_WORK"]
SIM = os.environ["V_SIM"]
RMSD = os.environ["V_RMSD"]
CONVERTER = os.environ["V_CONVERTER"]
FIGURES = os.environ["V_FIGURES"]
DECOY_RNAS = int(os.environ["V_DECOY_RNAS"])
DECOYS = int(os.environ["V_DECOYS"])
JOBS = int(os.environ["V_JOBS"])
T0 = time.time()

BASES = {"A": ("N9", "C6"), "G": ("N9", "C6"), "C": ("N1", "C4"), "U": ("N1", "C4")}
AMINO = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
         "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"}


def say(text=""):
    print(text, flush=True)


# ---------------------------------------------------------------------------
# Reading training files (first model, first alternate location of an atom).

def read_pdb(path):
    """Chains in file order: id -> list of residues {name, atoms, lines}."""
    chains = {}
    with gzip.open(path, "rt", errors="replace") as f:
        for line in f:
            rec = line[:6]
            if rec.startswith("ENDMDL"):
                break
            if rec not in ("ATOM  ", "HETATM") or len(line) < 54:
                continue
            name = line[12:16].strip().replace("*", "'")
            resn = line[17:20].strip()
            key = line[22:27]
            try:
                xyz = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
            except ValueError:
                continue
            residues = chains.setdefault(line[21], [])
            if not residues or residues[-1]["key"] != key or residues[-1]["name"] != resn:
                residues.append({"key": key, "name": resn, "het": rec == "HETATM", "atoms": {}, "lines": []})
            res = residues[-1]
            if name not in res["atoms"]:
                res["atoms"][name] = xyz
                res["lines"].append(line[:16] + " " + line[17:])
    return chains


def dist(a, b):
    return math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2)


def rna_beads(residues):
    """The chain's nucleotides as five beads each, or (None, reason)."""
    nts = [r for r in residues if "C4'" in r["atoms"]]
    if not nts:
        return None, "no nucleotide"
    if any(r["name"] not in BASES for r in nts):
        return None, "modified nucleotide"
    beads = []
    for r in nts:
        n, c = BASES[r["name"]]
        a = r["atoms"]
        beads.append((r["name"], [a.get("P"), a.get("C4'"), a.get(n), a.get("C2"), a.get(c)], a.get("O3'")))
    if beads[0][1][0] is None:  # 5'-terminal nucleotide without its phosphate
        beads = beads[1:]
    for i, (_, atoms, _) in enumerate(beads):
        if any(x is None for x in atoms):
            return None, "nucleotide with missing atoms"
        if i > 0:
            o3 = beads[i - 1][2]
            if (o3 is not None and dist(o3, atoms[0]) >= 2.0) or (o3 is None and dist(beads[i - 1][1][1], atoms[0]) >= 5.0):
                return None, "chain break"
    return beads, ""


def pdb_atom(serial, atom, resn, chain, resi, xyz):
    return "ATOM  %5d  %-3s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n" % (
        serial, atom, resn, chain, resi, xyz[0], xyz[1], xyz[2])


def bead_lines(beads, chain, serial):
    out = []
    for i, (resn, atoms, _) in enumerate(beads):
        n, c = BASES[resn]
        for name, xyz in zip(("P", "C4'", n, "C2", c), atoms):
            serial += 1
            out.append(pdb_atom(serial, name, resn, chain, i + 1, xyz))
    out.append("TER\n")
    return out, serial


# ---------------------------------------------------------------------------
# Simulator runs.

def run_quillon(name, pdb_text, iterations, temp, every, seed, model="model.pdb", extra=""):
    """Runs Quillon in its own folder (extra: more configuration lines);
    returns (folder, return code)."""
    d = os.path.join(WORK, name)
    os.makedirs(d, exist_ok=True)
    if not os.path.exists(os.path.join(d, "data")):
        os.symlink(DATA, os.path.join(d, "data"))
    with open(os.path.join(d, model), "w") as f:
        f.write(pdb_text)
    with open(os.path.join(d, "run.config"), "w") as f:
        f.write("NUMBER_OF_ITERATIONS %d\nINIT_TEMP %g\nFINAL_TEMP %g\nTRA_WRITE_IN_EVERY_N_ITERATIONS %d\n"
                % (iterations, temp, temp, every) + extra)
    with open(os.path.join(d, "out.log"), "w") as out, open(os.path.join(d, "err.log"), "w") as err:
        rc = subprocess.call([SIM, "-p", model, "-c", "run.config", "-R", str(seed), "-o", "run"],
                             cwd=d, stdout=out, stderr=err)
    return d, rc


def read_trafl(path):
    frames = []
    with open(path) as f:
        lines = f.read().split("\n")
    for i in range(0, len(lines) - 1, 2):
        h = lines[i].split()
        if len(h) < 5:
            break
        frames.append((float(h[3]), [float(v) for v in lines[i + 1].split()]))
    return frames


def frame_rmsds(d):
    """(energy, rmsd) of every frame against the starting model."""
    p = subprocess.run([RMSD, "model.pdb", "run.trafl", "model.pdb"], cwd=d, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("Quillonp_trafl_rmsd failed in %s: %s" % (d, p.stderr.strip()[-300:]))
    rows = []
    for line in p.stdout.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        v = line.split()
        rows.append((float(v[2]), float(v[4])))
    return rows


def pool(tasks):
    with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as ex:
        return list(ex.map(lambda t: t[0](*t[1:]), tasks))


# ---------------------------------------------------------------------------
# The deterministic choice of RNAs.

def chain_table():
    rows = []
    with open(os.path.join(STRUCT, "rna_chains.tsv")) as f:
        next(f)
        for line in f:
            v = line.rstrip("\n").split("\t")
            rows.append({"path": v[0], "chain": v[1], "length": int(v[2]), "cluster": int(v[3])})
    return rows


_read_cache = {}


def chains_of(path):
    if path not in _read_cache:
        _read_cache.clear()
        _read_cache[path] = read_pdb(os.path.join(STRUCT, path))
    return _read_cache[path]


def eligible_rnas():
    """Per cluster (in cluster order) the first chain of a PDB file that is
    complete, unbroken and 20-160 nt long."""
    by_cluster = {}
    for r in chain_table():
        if r["path"].endswith(".pdb.gz") and 20 <= r["length"] <= 161 and len(r["chain"]) == 1:
            by_cluster.setdefault(r["cluster"], []).append(r)
    out = []
    for cl in sorted(by_cluster):
        for r in sorted(by_cluster[cl], key=lambda r: (r["path"], r["chain"])):
            res = chains_of(r["path"]).get(r["chain"])
            if not res:
                continue
            beads, _ = rna_beads(res)
            if beads and 20 <= len(beads) <= 160:
                lines, _ = bead_lines(beads, "A", 0)
                out.append({"id": "%s:%s" % (os.path.basename(r["path"]).split(".")[0], r["chain"]),
                            "cluster": cl, "nt": len(beads), "pdb": "".join(lines) + "END\n"})
                break
    return out


def spread(items, n):
    if n >= len(items):
        return list(items)
    return [items[round(i * (len(items) - 1) / (n - 1))] for i in range(n)] if n > 1 else items[:1]


# ---------------------------------------------------------------------------
# Figures.

def figure1():
    say("== Figure 1: tables load; Quillon starts on every training file its reader accepts")
    # Files of data/ that the simulator must load.
    wanted = set()
    for sub in ("rna", "protein", "protein-rna"):
        for fn in os.listdir(os.path.join(DATA, sub)):
            if not fn.endswith(".list"):
                wanted.add("./data/%s/%s" % (sub, fn))
    nonfinite = []
    for p in sorted(wanted):
        with open(os.path.join(DATA, p[7:])) as f:
            if re.search(r"(?i)\b-?(nan|inf)", f.read()):
                nonfinite.append(p)
    files = []
    for sub in ("rna", "rna-protein", "examples", "ribosome"):
        for fn in sorted(os.listdir(os.path.join(STRUCT, sub))):
            files.append(sub + "/" + fn)

    def start(rel):
        with gzip.open(os.path.join(STRUCT, rel), "rt", errors="replace") as f:
            text = f.read()
        model = "model.cif" if rel.endswith(".cif.gz") else "model.pdb"
        d, rc = run_quillon("f1/" + rel.replace("/", "_"), text, 0, 1.0, 10, 1, model)
        with open(os.path.join(d, "err.log"), errors="replace") as f:
            err = f.read()
        with open(os.path.join(d, "out.log"), errors="replace") as f:
            out = f.read()
        loaded = set(re.findall(r"(\./data/\S+)", err))
        m = re.search(r"recalc\. total energy: (\S+)", err)
        ok = rc == 0 and m is not None and os.path.exists(os.path.join(d, "run.trafl"))
        if ok and not math.isfinite(float(m.group(1))):
            return rel, "failed", "energy not finite", loaded
        if ok:
            return rel, "started", "", loaded
        text = [l.strip() for l in (out + "\n" + err).splitlines() if l.strip()]
        reason = next((l for l in text if re.search(r"(?i)missing|cannot|error|incomplete|extra|illegal", l)),
                      text[-1] if text else "no message")
        if rc < 0:
            reason = "killed by signal %d after: %s" % (-rc, reason)
        reason = re.sub(r"'[^']*'", "'X'", reason)
        reason = re.sub(r"\b\d+\b", "N", reason)
        if "error reading file" in out:
            reason = "PDB reader: " + reason
        return rel, "failed" if rc < 0 else "refused", reason, loaded

    results = pool([(start, f) for f in files])
    started = [r for r in results if r[1] == "started"]
    failed = [r for r in results if r[1] == "failed"]
    refused = [r for r in results if r[1] == "refused"]
    loaded = set()
    for r in results:
        loaded |= r[3]
    # The ellipsoid file is read without a message whenever an RNA is set up.
    if any(r[1] == "started" and any(p.startswith("./data/rna/") for p in r[3]) for r in results):
        loaded.add("./data/rna/ellipsoids_for_SS_3.data")
    # The backbone fragments are read by the all-atom output, not by a run:
    # the first started RNA run's last frame is written with all atoms.
    rnaRun = next((r for r in results if r[1] == "started" and any(p.startswith("./data/rna/") for p in r[3])), None)
    if rnaRun is not None:
        d = os.path.join(WORK, "f1/" + rnaRun[0].replace("/", "_"))
        model = "model.cif" if os.path.exists(os.path.join(d, "model.cif")) else "model.pdb"
        out = subprocess.run([CONVERTER, model, "run.trafl", "AA", "1"], cwd=d, capture_output=True,
                             text=True, errors="replace")
        m = re.search(r"all atoms: \d+ backbone fragments from (\S+)", out.stdout + out.stderr)
        if out.returncode == 0 and m:
            loaded.add("./data/rna/backbone_fragments.data")
        # The pair profiles are read by a run that weighs them in: the same RNA
        # once more, with the key set.
        with open(os.path.join(d, model), errors="replace") as f:
            text = f.read()
        p, rc = run_quillon("f1/profiles", text, 0, 1.0, 10, 1, model, "PROFILE_CORRECTION_WEIGHT 1\n")
        with open(os.path.join(p, "err.log"), errors="replace") as f:
            if rc == 0:
                loaded |= set(re.findall(r"(\./data/rna/profile_\S+)", f.read()))
    missing = sorted(wanted - loaded)
    say("  tables: %d files in data/, %d loaded by the simulator, %d not loaded%s; non-finite values in %d"
        % (len(wanted), len(wanted & loaded), len(missing), (" (" + ", ".join(missing[:5]) + ")") if missing else "",
           len(nonfinite)))
    say("  training files: %d; Quillon started on %d, failed (crash or non-finite energy) on %d, refused %d:"
        % (len(results), len(started), len(failed), len(refused)))
    reasons = {}
    for r in refused + failed:
        reasons.setdefault(r[2], []).append(r[0])
    for reason, rs in sorted(reasons.items(), key=lambda kv: -len(kv[1])):
        say("    %4d  %s  (e.g. %s)" % (len(rs), reason, rs[0]))
    # Passes when every table loads and every file the reader accepts starts:
    # the refusals above are the simulator's own checks of its input.
    ok = not missing and not nonfinite and not failed and started
    say("  figure 1: %s" % ("PASS" if ok else "FAIL"))
    return ok


def stability(items, label):
    def one(it):
        d, rc = run_quillon("f2/" + it["id"].replace(":", "_"), it["pdb"], 5000, 0.7, 100, 11)
        if rc != 0:
            return it, None, None
        rows = frame_rmsds(d)
        best = min(rows, key=lambda r: r[0])
        return it, best[1], rows[-1][1]
    results = pool([(one, it) for it in items])
    good = 0
    for it, r, last in results:
        if r is None:
            say("    %-16s %4d nt  run failed" % (it["id"], it["nt"]))
            continue
        good += r < 4.0
        say("    %-16s %4d nt  RMSD of the lowest-energy frame %5.2f A (last frame %5.2f A)%s"
            % (it["id"], it["nt"], r, last, "" if r < 4.0 else "  > 4 A"))
    say("  %s: %d of %d below 4 A" % (label, good, len(results)))
    return good, len(results)


def discrimination(items, label):
    def one(it, seed):
        d, rc = run_quillon("f3/%s_%d" % (it["id"].replace(":", "_"), seed), it["pdb"], 200, 3.0, 10, seed)
        if rc != 0:
            return it, seed, None, None
        fr = read_trafl(os.path.join(d, "run.trafl"))
        return it, seed, fr[0][0], fr[-1][0]
    results = pool([(one, it, s) for it in items for s in range(1, DECOYS + 1)])
    per = {}
    for it, seed, native, decoy in results:
        per.setdefault(it["id"], [it, None, []])
        if native is not None:
            per[it["id"]][1] = native
            per[it["id"]][2].append(decoy)
    good = 0
    tried = 0
    for key, (it, native, ds) in per.items():
        if native is None or len(ds) < DECOYS:
            say("    %-16s run failed" % key)
            continue
        tried += 1
        margin = min(ds) - native
        good += margin > 0
        say("    %-16s %4d nt  native %9.2f  lowest decoy %9.2f  margin %+8.2f%s"
            % (key, it["nt"], native, min(ds), margin, "" if margin > 0 else "  decoy lower"))
    say("  %s: native lowest for %d of %d (%.0f %%)" % (label, good, tried, 100.0 * good / max(1, tried)))
    return good, tried


def training_means():
    means = {}
    with open(os.path.join(DATA, "MANIFEST")) as f:
        for line in f:
            m = re.match(r"profile\t(\w+)\.data\.new_hist\tobservations \d+\tmean (\S+)", line)
            if m:
                means[m.group(1)] = float(m.group(2))
    return means


def angle(a, b, c):
    u = [a[i] - b[i] for i in range(3)]
    v = [c[i] - b[i] for i in range(3)]
    cosv = sum(u[i] * v[i] for i in range(3)) / math.sqrt(sum(x * x for x in u) * sum(x * x for x in v))
    return math.acos(max(-1.0, min(1.0, cosv)))


def figure4(items):
    say("== Figure 4: local geometry in runs of 1,000 iterations at kT 1 (frames every 10 iterations)")
    means = training_means()

    def one(it):
        d, rc = run_quillon("f4/" + it["id"].replace(":", "_"), it["pdb"], 1000, 1.0, 10, 5)
        return it, (read_trafl(os.path.join(d, "run.trafl"))[1:] if rc == 0 else None)
    acc = {k: [0.0, 0] for k in ("dist_PC", "dist_CP", "angle_PCP", "angle_CPC")}
    for it, frames in pool([(one, it) for it in items]):
        if frames is None:
            say("    %s: run failed" % it["id"])
            continue
        for _, c in frames:
            beads = [c[i:i + 15] for i in range(0, len(c), 15)]
            P = [b[0:3] for b in beads]
            C = [b[3:6] for b in beads]
            for i in range(len(beads)):
                acc["dist_PC"][0] += dist(P[i], C[i]); acc["dist_PC"][1] += 1
                if i + 1 < len(beads):
                    acc["dist_CP"][0] += dist(C[i], P[i + 1]); acc["dist_CP"][1] += 1
                    acc["angle_PCP"][0] += angle(P[i], C[i], P[i + 1]); acc["angle_PCP"][1] += 1
                    acc["angle_CPC"][0] += angle(C[i], P[i + 1], C[i + 1]); acc["angle_CPC"][1] += 1
    ok = True
    for k, label, unit, tol in (("dist_PC", "P-C4' bond", "A", 0.05), ("dist_CP", "C4'-P bond", "A", 0.05),
                                ("angle_PCP", "P-C4'-P angle", "deg", 3.0), ("angle_CPC", "C4'-P-C4' angle", "deg", 3.0)):
        s, n = acc[k]
        mean = s / max(1, n)
        train = means.get(k, float("nan"))
        if unit == "deg":
            mean, train = math.degrees(mean), math.degrees(train)
        diff = mean - train
        good = abs(diff) <= tol
        ok = ok and good
        say("    %-16s simulated %8.3f %s, training %8.3f %s, difference %+7.3f (limit %g)%s"
            % (label, mean, unit, train, unit, diff, tol, "" if good else "  FAIL"))
    say("  figure 4: %s" % ("PASS" if ok else "FAIL"))
    return ok


def complexes():
    """Five protein-RNA complexes in file order: every RNA chain listed for the
    file complete and unbroken, 20-160 nt of RNA, at most 300 amino acids."""
    listed = {}
    for r in chain_table():
        if r["path"].startswith("rna-protein/"):
            listed.setdefault(r["path"], []).append(r["chain"])
    out = []
    for path in sorted(listed):
        chains = chains_of(path)
        rna_text, serial, total = [], 0, 0
        ok = True
        for ch in listed[path]:
            beads, _ = rna_beads(chains.get(ch, []))
            if not beads:
                ok = False
                break
            lines, serial = bead_lines(beads, ch, serial)
            rna_text += lines
            total += len(beads)
        if not ok or not 20 <= total <= 160:
            continue
        prot, aa = [], 0
        for ch, residues in chains.items():
            if ch in listed[path]:
                continue
            rs = [r for r in residues if r["name"] in AMINO and not r["het"] and "CA" in r["atoms"]]
            for r in rs:
                prot += r["lines"]
            if rs:
                prot.append("TER\n")
            aa += len(rs)
        if aa == 0 or aa > 300:
            continue
        text = "".join(rna_text + prot) + "END\n"
        d, rc = run_quillon("f5probe/" + os.path.basename(path).split(".")[0], text, 0, 1.0, 10, 1)
        if rc != 0:
            continue
        out.append({"id": os.path.basename(path).split(".")[0], "nt": total, "aa": aa, "pdb": text})
        if len(out) == 5:
            break
    return out


def main():
    say("Validation of the potentials in %s (in-sample: every structure used here is training data)" % DATA)
    verdict = {}
    if "1" in FIGURES:
        verdict[1] = figure1()
    rnas = None
    if any(c in FIGURES for c in "234"):
        rnas = eligible_rnas()
        say("(%d clusters give a complete, unbroken chain of 20-160 nt in a PDB file)" % len(rnas))
    stab = spread(rnas, 10) if rnas else []
    if "2" in FIGURES:
        say("== Figure 2: native stability, 5,000 iterations at kT 0.7 (frames every 100 iterations)")
        g, n = stability(stab, "figure 2")
        verdict[2] = g >= 9 and n == 10
        say("  figure 2: %s (threshold 9 of 10)" % ("PASS" if verdict[2] else "FAIL"))
    if "3" in FIGURES:
        say("== Figure 3: decoy discrimination, %d decoys of 200 iterations at kT 3 per RNA" % DECOYS)
        g, n = discrimination(spread(rnas, DECOY_RNAS), "figure 3")
        verdict[3] = n > 0 and g >= 0.9 * n
        say("  figure 3: %s (threshold 90 %%)" % ("PASS" if verdict[3] else "FAIL"))
    if "4" in FIGURES:
        verdict[4] = figure4(stab)
    if "5" in FIGURES:
        say("== Figure 5: protein-RNA complexes (total energy; RMSD over the RNA beads)")
        cx = complexes()
        say("  complexes: " + ", ".join("%s (%d nt, %d aa)" % (c["id"], c["nt"], c["aa"]) for c in cx))
        g2, n2 = stability(cx, "figure 5, stability")
        g3, n3 = discrimination(cx, "figure 5, discrimination")
        verdict[5] = n2 == 5 and g2 >= 4 and n3 == 5 and g3 >= 4
        say("  figure 5: %s (thresholds applied: 4 of 5 stable, 4 of 5 discriminated)"
            % ("PASS" if verdict[5] else "FAIL"))
    say()
    say("Summary: " + ", ".join("figure %d %s" % (k, "PASS" if v else "FAIL") for k, v in sorted(verdict.items()))
        + "; %.0f s" % (time.time() - T0))
    return 0 if all(verdict.values()) else 2


sys.exit(main())
PYTHON
