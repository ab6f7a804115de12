#!/usr/bin/env python3
"""Derives the RNA pair profiles (data/rna/profile_C4C4.data, profile_PP.data,
profile_bases.data, profile_baseC4.data, profile_baseP.data) by iterative
Boltzmann inversion against what the simulator samples.

For one RNA chain of 20-100 nt per cluster (the first of rna_chains.tsv
whose file the simulator prepares whole; with --exclude-role, none of the
clusters of that role and no file holding one of their chains), the
distances between nucleotides that are no sequence neighbours and whose
nitrogens are nearer than 15 A are counted in the native and in the last six
frames of a run of the folding protocol from its sequence with its own pairs
held (seed 1; --sample below):
C4'-C4', P-P and the closest two base beads (N, C2, C4/C6), in bins of
0.5 A from 0 to 20 A; and, around the base of each of the two, the other's
C4' and P by their distance in the base's plane from its middle point (0-12
A, bins of 1 A) and their height along its normal (-6 to 6 A, bins of 2 A),
in the frame of the simulator's base-backbone grids. Each round adds to each
profile

    alpha * -ln(n_native / n_sampled)      (kT; alpha = 0.5, damped; --damping)

n being the pairs in the bin per structure (per native, per sampled frame),
in the bins where both counts reach 20, each step within +-1 kT and the
profile within +-3 kT; the rounds after the first sample with the profiles
so far (PROFILE_CORRECTION_WEIGHT 1). Everything else of the data folder is
used as it is, so run it after Quillonp_potentials. The same inputs give the
same bytes. The profiles are listed at the end of data/MANIFEST.

--sample says what the rounds sample (SAMPLERS below): the folding
protocol (fold, the default: the committed profiles, which the protocol
weighs in; docs/folding.md measures them), or runs from the native without
restraints at kT 1.0 (warm) or annealed to kT 0.5 (anneal). All three were
measured against the decoys of scripts/validate_decoys.sh
(data/VALIDATION.md).

Usage: scripts/refine_profiles.py --build DIR --data DIR [--structures DIR]
       [--rounds N] [--jobs N] [--exclude-role ROLE] [--work DIR] [--limit N]
       [--sample warm|anneal|fold] [--damping ALPHA]
"""
import argparse, concurrent.futures, math, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import heldout  # noqa: E402  (the split of the structure collection)

BIN, BINS = 0.5, 40
NAMES = ["C4C4", "PP", "bases"]
# Backbone beads around a base: in-plane distance by height.
RADIUS_BIN, RADIUS_BINS = 1.0, 12
HEIGHT_BIN, HEIGHT_BINS, HEIGHT_LIMIT = 2.0, 6, 6.0
AROUND = [("baseC4", 1), ("baseP", 0)]  # profile, the bead's index among P, C4', N, C2, C4/C6
ALPHA, STEP, LIMIT, MIN_COUNT = 0.5, 1.0, 3.0, 20
WARM = "NUMBER_OF_ITERATIONS 2000\nINIT_TEMP 1.0\nFINAL_TEMP 1.0\nTRA_WRITE_IN_EVERY_N_ITERATIONS 200\n"
# What the rounds sample (--sample): the protocol of each run, whether it
# starts from the native or folds its sequence with its own pairs held, and
# how it reads in the README.
#   warm    the native at kT 1.0, the temperature the tables are defined for;
#   anneal  the native annealed from kT 1.2 to 0.5 as a model's relaxation
#           is, so the rounds correct the potentials' minimum near a native
#           rather than the ensemble at kT 1.0;
#   fold    the folding protocol (examples/fold/fold.config, 50,000
#           iterations, two-stage acceptance) from the builder's model, so
#           the rounds charge what folded models hold and natives do not.
SAMPLERS = {
    "warm": (WARM, False, "sampled at kT 1.0 without restraints from the natives\n(2,000 iterations, seed 1, "
             "the last six of eleven frames)"),
    "anneal": ("NUMBER_OF_ITERATIONS 2000\nINIT_TEMP 1.2\nFINAL_TEMP 0.5\nTRA_WRITE_IN_EVERY_N_ITERATIONS 200\n",
               False, "sampled by annealing the natives from kT 1.2 to 0.5 without restraints (2,000 iterations, "
               "seed 1, the last six of eleven frames)"),
    "fold": (None, True, "sampled by the folding protocol from each native's sequence and pairs (50,000 "
             "iterations, two-stage acceptance, seed 1, the last six frames)"),
}
FOLD_ITERATIONS = 50000


def fold_protocol():
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "fold", "fold.config")).read()
    # The protocol's own length, acceptance and profile weight give way to
    # the rounds': a round weighs in the profiles of the rounds before it.
    own = ("NUMBER_OF_ITERATIONS", "TWO_STAGE_ACCEPTANCE", "PROFILE_CORRECTION_WEIGHT")
    kept = [l for l in text.split("\n") if l.strip() and not l.startswith(own)]
    return "\n".join(kept) + "\nNUMBER_OF_ITERATIONS %d\nTWO_STAGE_ACCEPTANCE 1\n" % FOLD_ITERATIONS


README = """## Pair profiles (data/rna/profile_*.data)

Corrections by iterative Boltzmann inversion (scripts/refine_profiles.py), weighed in by
PROFILE_CORRECTION_WEIGHT: for pairs of nucleotides that are no sequence neighbours with
nitrogens nearer than 15 A, the C4'-C4' distance (profile_C4C4.data), the P-P distance
(profile_PP.data) and the closest two base beads, N, C2, C4/C6 (profile_bases.data), in bins of
0.5 A from 0 to 20 A; around each of the two bases, the other's C4' (profile_baseC4.data) and P
(profile_baseP.data) by in-plane distance from the base's middle point (0-12 A, bins of 1 A) and
height along its normal (-6 to 6 A, bins of 2 A). Each round adds %s x -ln(n_native /
n_sampled), n the pairs or beads in the bin per
structure, where both counts reach 20 (at most 1 kT a round, 3 kT in all), %s with the profiles of the rounds before.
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


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def backbone_around_bases(nucleotides, beads, gate=True):
    """(bead, in-plane distance, height) of the given beads (indices among P, C4', N, C2, C4/C6) of
    every other nucleotide, sequence neighbours left out, around each base: origin the middle point
    of N and C4/C6, height along the normal (C2 - C4/C6) x (C4/C6 - N), as the simulator's
    base-backbone grids place them. With gate, only pairs whose nitrogens are nearer than 15 A
    (the pairs the simulator's pair terms visit)."""
    out = []
    for i, a in enumerate(nucleotides):
        n, c2, c46 = a[2], a[3], a[4]
        middle = tuple((n[k] + c46[k]) / 2 for k in range(3))
        normal = cross(sub(c2, c46), sub(c46, n))
        length = math.sqrt(dot(normal, normal))
        if length == 0.0:
            continue
        normal = tuple(x / length for x in normal)
        for l, b in enumerate(nucleotides):
            if abs(l - i) <= 1:
                continue
            if gate:
                d = sub(b[2], n)
                if dot(d, d) >= 225.0:
                    continue
            for k in beads:
                d = sub(b[k], middle)
                height = dot(d, normal)
                out.append((k, math.sqrt(max(0.0, dot(d, d) - height * height)), height))
    return out


def empty_maps(value=0):
    """One map per profile of AROUND, [in-plane bin][height bin], every cell value."""
    return [[[value] * HEIGHT_BINS for _ in range(RADIUS_BINS)] for _ in AROUND]


def around_histograms(nucleotides):
    """Per profile of AROUND, the counts of its bead around the bases, [in-plane bin][height bin]."""
    h = empty_maps()
    index = {k: j for j, (_, k) in enumerate(AROUND)}
    for k, radius, height in backbone_around_bases(nucleotides, [k for _, k in AROUND]):
        r, z = int(radius / RADIUS_BIN), math.floor((height + HEIGHT_LIMIT) / HEIGHT_BIN)
        if r < RADIUS_BINS and 0 <= z < HEIGHT_BINS:
            h[index[k]][r][z] += 1
    return h


def add_histograms(total, h):
    for j in range(len(total)):
        for r in range(RADIUS_BINS):
            for z in range(HEIGHT_BINS):
                total[j][r][z] += h[j][r][z]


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


def prepare(sim, pairs, structures, data, folder, candidates):
    """The native's beads (native.pdb) of the first chain the simulator prepares whole; False if none."""
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "native.pdb")) and os.path.exists(os.path.join(folder, "rna.fa")):
        return True
    for c in candidates:
        if run([sim, "-p", os.path.join(structures, c["path"]), "-n", "0", "-o", "nat", "--data", data], folder) != 0:
            continue
        snapshot = os.path.join(folder, "nat-000001.pdb")
        if not os.path.exists(snapshot):
            continue
        if heldout.chain_beads(snapshot, c["chain"], os.path.join(folder, "native.pdb")) == int(c["length"]):
            # Its sequence and pairs, for --sample fold.
            with open(os.path.join(folder, "rna.fa"), "w") as f:
                subprocess.run([pairs, "--chain", c["chain"], os.path.join(structures, c["path"])], stdout=f,
                               stderr=subprocess.DEVNULL)
            return True
        os.remove(os.path.join(folder, "native.pdb"))
    return False


def sample(sim, data, folder, round_, sampler):
    """Distances of the native and of the last six frames of this round's run (sampler: its protocol and
    whether it folds the sequence), the number of those frames, and the backbone beads around the bases
    of the native and of those frames (around_histograms)."""
    protocol, folds = sampler
    name = "warm%d" % round_
    for old in os.listdir(folder):
        if old.startswith(name + ".") or old.startswith(name + "-"):
            os.remove(os.path.join(folder, old))
    config = os.path.join(folder, name + ".cfg")
    with open(config, "w") as f:
        f.write(protocol + ("PROFILE_CORRECTION_WEIGHT 1\n" if round_ > 1 else ""))
    start = ["-s", "rna.fa"] if folds else ["-p", "native.pdb"]
    if run([sim] + start + ["-c", config, "-R", "1", "-o", name, "--data", data], folder) != 0:
        return None
    native = pdb_nucleotides(os.path.join(folder, "native.pdb"))
    frames = trafl_frames(os.path.join(folder, name + ".trafl"), len(native))[-6:]
    if len(frames) < 6:
        return None
    sampled = []
    around = empty_maps()
    for frame in frames:
        sampled += distances(frame)
        add_histograms(around, around_histograms(frame))
    return distances(native), sampled, len(frames), around_histograms(native), around


def histogram(values, k):
    h = [0] * BINS
    for v in values:
        b = int(v[k] / BIN)
        if 0 <= b < BINS:
            h[b] += 1
    return h


def ibi_step(old, n_native, n_sampled, structures, frames, alpha=ALPHA):
    """The profile value after one damped step for a bin with these counts, before rounding
    (unchanged when either count is below MIN_COUNT)."""
    if n_native < MIN_COUNT or n_sampled < MIN_COUNT:
        return old
    step = max(-STEP, min(STEP, -alpha * math.log((n_native / structures) / (n_sampled / frames))))
    return max(-LIMIT, min(LIMIT, old + step))


def write_map(path, values):
    with open(path, "w") as f:
        f.write("%.6f %.6f %d %.6f %.6f %d\n" % (0.0, RADIUS_BIN * RADIUS_BINS, RADIUS_BINS, -HEIGHT_LIMIT,
                                                 HEIGHT_LIMIT, HEIGHT_BINS))
        for r in range(RADIUS_BINS):
            for z in range(HEIGHT_BINS):
                f.write("%d %d %.4f\n" % (r, z, values[r][z] + 0.0))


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
    parser.add_argument("--sample", choices=["warm", "anneal", "fold"], default="fold")
    parser.add_argument("--damping", type=float, default=ALPHA)
    a = parser.parse_args()
    if not 0.0 < a.damping <= 1.0:
        sys.exit("--damping %g: give a value above 0 and at most 1" % a.damping)
    sim = os.path.abspath(os.path.join(a.build, "simulator/Quillon"))
    pairs = os.path.abspath(os.path.join(a.build, "tools/Quillonp_pairs/Quillonp_pairs"))
    data = os.path.abspath(a.data)
    structures = os.path.abspath(a.structures)
    work = os.path.abspath(a.work or os.path.join(data + ".refine"))
    picked = natives(structures, a.exclude_role, a.limit)
    protocol, folds, described = SAMPLERS[a.sample]
    sampler = (protocol or fold_protocol(), folds)
    needed = [sim, pairs] + ([os.path.join(data, "build", t) for t in ("aform.template", "loops.template")]
                             if folds else [])
    missing = [p for p in needed if not os.path.exists(p)]
    if missing:
        sys.exit("missing %s: build the programs, and for --sample fold derive the builder's templates into "
                 "DATA/build (Quillonp_build --derive-template, --derive-fragments; scripts/derive_potentials.sh "
                 "does both)" % ", ".join(missing))
    os.makedirs(work, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        ready = list(pool.map(lambda p: prepare(sim, pairs, structures, data, os.path.join(work, p[0]), p[1]), picked))
    folders = [os.path.join(work, p[0]) for p, ok in zip(picked, ready) if ok]
    print("%d RNAs of %d clusters prepared" % (len(folders), len(picked)), flush=True)

    profiles = [[0.0] * BINS for _ in NAMES]
    for k, name in enumerate(NAMES):
        write_profile(os.path.join(data, "rna", "profile_%s.data" % name), profiles[k])
    maps = empty_maps(0.0)
    for j, (name, _) in enumerate(AROUND):
        write_map(os.path.join(data, "rna", "profile_%s.data" % name), maps[j])
    lines = []
    for round_ in range(1, a.rounds + 1):
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            results = list(pool.map(lambda f: sample(sim, data, f, round_, sampler), folders))
        if not any(results):
            # No run of this round wrote its frames: profiles from nothing
            # would be written as if refined.
            sys.exit("round %d: no RNA sampled; see the runs' log.txt in %s" % (round_, work))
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
                new = ibi_step(profiles[k][b], hn[b], hs[b], sn, ss, a.damping)
                change = max(change, abs(new - profiles[k][b]))
                profiles[k][b] = round(new, 4)
            write_profile(os.path.join(data, "rna", "profile_%s.data" % name), profiles[k])
            moved.append("%s %.3f" % (name, change))
        aroundNative, aroundSampled = empty_maps(), empty_maps()
        for r in results:
            if r:
                add_histograms(aroundNative, r[3])
                add_histograms(aroundSampled, r[4])
        for j, (name, _) in enumerate(AROUND):
            change = 0.0
            for b in range(RADIUS_BINS):
                for z in range(HEIGHT_BINS):
                    new = ibi_step(maps[j][b][z], aroundNative[j][b][z], aroundSampled[j][b][z], sn, ss,
                                   a.damping)
                    change = max(change, abs(new - maps[j][b][z]))
                    maps[j][b][z] = round(new, 4)
            write_map(os.path.join(data, "rna", "profile_%s.data" % name), maps[j])
            moved.append("%s %.3f" % (name, change))
        line = "profiles\tround %d\tRNAs %d\tpairs native %d sampled %d\tlargest change (kT) %s" % (
            round_, sum(1 for r in results if r), len(native), len(sampled), ", ".join(moved))
        print(line, flush=True)
        lines.append(line)
    readme = os.path.join(data, "README.md")
    if os.path.exists(readme):
        text = open(readme).read()
        # This section only: the validation text the README carries has a
        # heading that starts alike.
        start = text.find("\n## Pair profiles (data/rna/profile_*.data)\n")
        if start >= 0:
            end = text.find("\n## ", start + 1)
            text = text[:start] + (text[end:] if end >= 0 else "\n")
        text = text.rstrip("\n") + "\n\n" + README % ("%g" % a.damping, described, len(folders), a.rounds) + "".join(
            "- " + l.split("\t", 1)[1].replace("\t", "; ") + "\n" for l in lines)
        with open(readme, "w") as f:
            f.write(text)
    manifest = os.path.join(data, "MANIFEST")
    kept = [l for l in open(manifest).read().split("\n") if l and not l.startswith("profiles\t")]
    with open(manifest, "w") as f:
        f.write("\n".join(kept + lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
