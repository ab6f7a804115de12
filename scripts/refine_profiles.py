#!/usr/bin/env python3
"""Derives the RNA pair profiles (data/rna/profile_C4C4.data, profile_PP.data,
profile_bases.data) by iterative Boltzmann inversion against what the
simulator samples.

For one RNA chain of 20-100 nt per cluster (the first of rna_chains.tsv
whose file the simulator prepares whole; with --exclude-role, none of the
clusters of that role and no file holding one of their chains), the
distances between nucleotides that are no sequence neighbours and whose
nitrogens are nearer than 15 A are counted in the native and in runs from
the native at kT 1.0 without restraints (2,000 iterations, seed 1; the last
six of the eleven frames written, the start and one every 200 iterations):
C4'-C4', P-P and the closest two base beads (N, C2, C4/C6), in bins of
0.5 A from 0 to 20 A. Each round adds to each profile

    alpha * -ln(n_native / n_sampled)      (kT; alpha = 0.5, damped)

n being the pairs in the bin per structure (per native, per sampled frame),
in the bins where both counts reach 20, each step within +-1 kT and the
profile within +-3 kT; the rounds after the first sample with the profiles
so far (PROFILE_CORRECTION_WEIGHT 1). Everything else of the data folder is
used as it is, so run it after Quillonp_potentials. The same inputs give the
same bytes. The profiles are listed at the end of data/MANIFEST.

Usage: scripts/refine_profiles.py --build DIR --data DIR [--structures DIR]
       [--rounds N] [--jobs N] [--exclude-role ROLE] [--work DIR] [--limit N]
"""
import argparse, concurrent.futures, math, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import heldout  # noqa: E402  (the split of the structure collection)

BIN, BINS = 0.5, 40
NAMES = ["C4C4", "PP", "bases"]
ALPHA, STEP, LIMIT, MIN_COUNT = 0.5, 1.0, 3.0, 20
WARM = "NUMBER_OF_ITERATIONS 2000\nINIT_TEMP 1.0\nFINAL_TEMP 1.0\nTRA_WRITE_IN_EVERY_N_ITERATIONS 200\n"


README = """## Pair profiles (data/rna/profile_*.data)

Corrections by iterative Boltzmann inversion (scripts/refine_profiles.py), weighed in by
PROFILE_CORRECTION_WEIGHT: for pairs of nucleotides that are no sequence neighbours with
nitrogens nearer than 15 A, the C4'-C4' distance (profile_C4C4.data), the P-P distance
(profile_PP.data) and the closest two base beads, N, C2, C4/C6 (profile_bases.data), in bins of
0.5 A from 0 to 20 A. Each round adds 0.5 x -ln(n_native / n_sampled), n the pairs in the bin per
structure, where both counts reach 20 (at most 1 kT a round, 3 kT in all), sampled at kT 1.0 without restraints from the natives
(2,000 iterations, seed 1, the last six of eleven frames) with the profiles of the rounds before.
%d RNAs (one chain of 20-100 nt per cluster), %d rounds:
"""


def natives(structures, exclude_role, limit):
    """(cluster, its chains of 20-100 nt) per cluster, in cluster order."""
    roles, chains, _ = heldout.read_split(structures)
    excluded = {c["path"] for c in chains if exclude_role and roles.get(c["cluster"]) == exclude_role}
    picked = {}
    for c in chains:
        if c["path"] in excluded or not 20 <= int(c["length"]) <= 100:
            continue
        picked.setdefault(c["cluster"], []).append(c)
    clusters = sorted(picked, key=int)
    return [(k, picked[k]) for k in (clusters[:limit] if limit else clusters)]


def distances(nucleotides):
    """The three distances of every pair of nucleotides no sequence neighbours, nitrogens nearer than 15 A."""
    def d(a, b):
        return math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2)
    out = []
    n = len(nucleotides)
    for i in range(n):
        a = nucleotides[i]
        for l in range(i + 2, n):
            b = nucleotides[l]
            if d(a[2], b[2]) >= 15.0:
                continue
            out.append((d(a[1], b[1]), d(a[0], b[0]), min(d(a[s], b[t]) for s in (2, 3, 4) for t in (2, 3, 4))))
    return out


def pdb_nucleotides(path):
    beads = [(float(l[30:38]), float(l[38:46]), float(l[46:54])) for l in open(path) if l.startswith("ATOM")]
    return [beads[k:k + 5] for k in range(0, len(beads) - 4, 5)]


def trafl_frames(path, count):
    """The whole frames of a trajectory (a header line of five items, then the
    coordinates on one or more lines): each the first count nucleotides' five beads."""
    frames, values = [], None
    for line in open(path).read().split("\n") + ["end of file x x x"]:
        items = line.split()
        if len(items) == 5 or line.startswith("end of file"):
            if values is not None and len(values) >= 15 * count:
                points = [tuple(values[j:j + 3]) for j in range(0, 15 * count, 3)]
                frames.append([points[j:j + 5] for j in range(0, 5 * count, 5)])
            values = []
        elif values is not None and len(items) > 1:
            values += [float(x) for x in items]
    return frames


def run(args, cwd):
    return heldout.run(args, cwd, os.path.join(cwd, "log.txt"))


def prepare(sim, structures, data, folder, candidates):
    """The native's beads (native.pdb) of the first chain the simulator prepares whole; False if none."""
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "native.pdb")):
        return True
    for c in candidates:
        if run([sim, "-p", os.path.join(structures, c["path"]), "-n", "0", "-o", "nat", "--data", data], folder) != 0:
            continue
        snapshot = os.path.join(folder, "nat-000001.pdb")
        if not os.path.exists(snapshot):
            continue
        if heldout.chain_beads(snapshot, c["chain"], os.path.join(folder, "native.pdb")) == int(c["length"]):
            return True
        os.remove(os.path.join(folder, "native.pdb"))
    return False


def sample(sim, data, folder, round_):
    """Distances of the native and of the last six of the eleven frames of the warm run of this round,
    and the number of those frames."""
    name = "warm%d" % round_
    for old in os.listdir(folder):
        if old.startswith(name + ".") or old.startswith(name + "-"):
            os.remove(os.path.join(folder, old))
    config = os.path.join(folder, name + ".cfg")
    with open(config, "w") as f:
        f.write(WARM + ("PROFILE_CORRECTION_WEIGHT 1\n" if round_ > 1 else ""))
    if run([sim, "-p", "native.pdb", "-c", config, "-R", "1", "-o", name, "--data", data], folder) != 0:
        return None
    native = pdb_nucleotides(os.path.join(folder, "native.pdb"))
    sampled, frames = [], trafl_frames(os.path.join(folder, name + ".trafl"), len(native))[5:]
    for frame in frames:
        sampled += distances(frame)
    return distances(native), sampled, len(frames)


def histogram(values, k):
    h = [0] * BINS
    for v in values:
        b = int(v[k] / BIN)
        if 0 <= b < BINS:
            h[b] += 1
    return h


def write_profile(path, values):
    with open(path, "w") as f:
        f.write("%.6f %.6f %d\n" % (0.0, BIN * BINS, BINS))
        for b, v in enumerate(values):
            f.write("%.6f %.4f\n" % (b * BIN, v + 0.0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--structures", default="../shared/structures")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--exclude-role", default="")
    parser.add_argument("--work", default="")
    parser.add_argument("--limit", type=int, default=0)
    a = parser.parse_args()
    sim = os.path.abspath(os.path.join(a.build, "simulator/Quillon"))
    data = os.path.abspath(a.data)
    structures = os.path.abspath(a.structures)
    work = os.path.abspath(a.work or os.path.join(data + ".refine"))
    os.makedirs(work, exist_ok=True)
    picked = natives(structures, a.exclude_role, a.limit)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        ready = list(pool.map(lambda p: prepare(sim, structures, data, os.path.join(work, p[0]), p[1]), picked))
    folders = [os.path.join(work, p[0]) for p, ok in zip(picked, ready) if ok]
    print("%d RNAs of %d clusters prepared" % (len(folders), len(picked)), flush=True)

    profiles = [[0.0] * BINS for _ in NAMES]
    for k, name in enumerate(NAMES):
        write_profile(os.path.join(data, "rna", "profile_%s.data" % name), profiles[k])
    lines = []
    for round_ in range(1, a.rounds + 1):
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            results = list(pool.map(lambda f: sample(sim, data, f, round_), folders))
        native = [d for r in results if r for d in r[0]]
        sampled = [d for r in results if r for d in r[1]]
        # Counts per structure: the profiles correct how many pairs lie at
        # each distance, not only how the pairs spread over the distances.
        sn = max(sum(1 for r in results if r), 1)
        ss = max(sum(r[2] for r in results if r), 1)
        moved = []
        for k, name in enumerate(NAMES):
            hn, hs = histogram(native, k), histogram(sampled, k)
            change = 0.0
            for b in range(BINS):
                if hn[b] < MIN_COUNT or hs[b] < MIN_COUNT:
                    continue
                step = max(-STEP, min(STEP, -ALPHA * math.log((hn[b] / sn) / (hs[b] / ss))))
                new = max(-LIMIT, min(LIMIT, profiles[k][b] + step))
                change = max(change, abs(new - profiles[k][b]))
                profiles[k][b] = round(new, 4)
            write_profile(os.path.join(data, "rna", "profile_%s.data" % name), profiles[k])
            moved.append("%s %.3f" % (name, change))
        line = "profiles\tround %d\tRNAs %d\tpairs native %d sampled %d\tlargest change (kT) %s" % (
            round_, sum(1 for r in results if r), len(native), len(sampled), ", ".join(moved))
        print(line, flush=True)
        lines.append(line)
    readme = os.path.join(data, "README.md")
    if os.path.exists(readme):
        text = open(readme).read()
        start = text.find("\n## Pair profiles")
        if start >= 0:
            end = text.find("\n## ", start + 1)
            text = text[:start] + (text[end:] if end >= 0 else "\n")
        text = text.rstrip("\n") + "\n\n" + README % (len(folders), a.rounds) + "".join(
            "- " + l.split("\t", 1)[1].replace("\t", "; ") + "\n" for l in lines)
        with open(readme, "w") as f:
            f.write(text)
    manifest = os.path.join(data, "MANIFEST")
    kept = [l for l in open(manifest).read().split("\n") if l and not l.startswith("profiles\t")]
    with open(manifest, "w") as f:
        f.write("\n".join(kept + lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
