#!/usr/bin/env python3
"""Fits the pair profiles' bins and the weights of the three statistical
terms for ranking, on decoys of training RNAs, and measures the fit on decoys
of test RNAs (first order: the structures as they were relaxed and scored).

The energy of a structure is linear in what is fitted: its statistical energy
as scored, less its pair-profile energy, plus sum over the bins of
profile value x count (the pairs and backbone beads of the structure in each
bin of data/rna/profile_*.data, counted as scripts/refine_profiles.py counts
them), with the local-geometry, base-base and excluded-volume terms each
times a weight (start 1, within 0.25-4). The fit minimises a logistic ranking
loss per RNA (each RNA weighing the same):

    native below each decoy by a margin of 5 kT, and, of two decoys of
    one kind more than 2 A apart in RMSD, the closer below (weight --pairs)

with an L2 pull of strength --lam towards the starting values (bins within
+-3 kT), by Adam over --iterations steps; deterministic. It fits on a random
half of the training RNAs and measures on the other half, then on all of
them and measures on the test RNAs.

The folders are those scripts/validate_decoys.sh --relax-all N writes
(WORK/decoys-relaxN: per RNA its scores.tsv and the structures); the
training decoys come from scripts/validate_folding.sh --role derive and
validate_decoys.sh on that folder, the test decoys from the validate RNAs,
both with the tables derived without the validate clusters. data/VALIDATION.md
("Fitted for ranking") has the figures.

Usage: scripts/fit_ranking.py --train DECOYS --test DECOYS --profiles DIR
       [--lam L[,L...]] [--iterations N] [--pairs W] [--fit all|weights|bins]
       (DIR: the rna/ folder of the tables the decoys were scored with)
"""
import argparse, math, os, random, statistics, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import heldout  # noqa: E402  (the rank correlation of the decoy figures)
import refine_profiles as rp  # noqa: E402  (the profiles' bins and counts)

BINS = 3 * rp.BINS + 2 * rp.RADIUS_BINS * rp.HEIGHT_BINS
TERMS = ["RNA local geometry", "RNA base-base", "RNA excluded volume"]
SIZE = BINS + len(TERMS)  # the profile bins, then one weight per term
KINDS = ["fold", "warm", "shaken"]
TAU, MARGIN, GAP = 5.0, 5.0, 2.0


def counts(path):
    """{parameter index: count} of the structure's pairs and beads in the profiles' bins."""
    nucleotides = rp.pdb_nucleotides(path)
    f = {}
    for t in rp.distances(nucleotides):
        for k in range(3):
            b = int(t[k] / rp.BIN)
            if 0 <= b < rp.BINS:
                f[k * rp.BINS + b] = f.get(k * rp.BINS + b, 0) + 1
    maps = rp.around_histograms(nucleotides)
    for j in range(len(rp.AROUND)):
        for r in range(rp.RADIUS_BINS):
            for z in range(rp.HEIGHT_BINS):
                if maps[j][r][z]:
                    i = 3 * rp.BINS + (j * rp.RADIUS_BINS + r) * rp.HEIGHT_BINS + z
                    f[i] = f.get(i, 0) + maps[j][r][z]
    return f


def read_parameters(folder):
    """The profiles' values in parameter order, then the terms' weights (1)."""
    theta = []
    missing = [n for n in rp.NAMES + [a for a, _ in rp.AROUND]
               if not os.path.exists(os.path.join(folder, "profile_%s.data" % n))]
    if missing:
        sys.exit("%s: no profile_%s.data (give the rna/ folder of the tables)" % (folder, missing[0]))
    for name in rp.NAMES:
        rows = open(os.path.join(folder, "profile_%s.data" % name)).read().split("\n")[1:]
        theta += [float(l.split()[1]) for l in rows if l.strip()]
    for name, _ in rp.AROUND:
        rows = open(os.path.join(folder, "profile_%s.data" % name)).read().split("\n")[1:]
        theta += [float(l.split()[2]) for l in rows if l.strip()]
    if len(theta) != BINS:
        sys.exit("%s: the profiles hold %d bins, not %d" % (folder, len(theta), BINS))
    return theta + [1.0] * len(TERMS)


def load(folder, theta0):
    """Per RNA: [(kind, rmsd, rest, features)], rest the energy no parameter touches, so
    that at theta0 every structure has its scored statistical energy."""
    if not os.path.isdir(folder):
        sys.exit("%s: no such folder (give a decoys-relaxN folder of scripts/validate_decoys.sh)" % folder)
    out = {}
    for cluster in sorted((c for c in os.listdir(folder) if c.isdigit()), key=int):
        path = os.path.join(folder, cluster, "scores.tsv")
        if not os.path.exists(path):
            continue
        lines = [l.split("\t") for l in open(path).read().split("\n") if l]
        head = lines[0]
        if any(t not in head for t in TERMS):
            sys.exit("%s: no column per term (scored before the scores kept them)" % path)
        rows = []
        for c in lines[1:]:
            f = counts(os.path.join(folder, cluster, c[1]))
            rest = float(c[3]) - sum(theta0[i] * v for i, v in f.items())
            for k, t in enumerate(TERMS):
                f[BINS + k] = float(c[head.index(t)])
                rest -= f[BINS + k]
            rows.append((c[0], float(c[2]), rest, f))
        if any(r[0] == "native" for r in rows):
            out[cluster] = rows
    if not out:
        sys.exit("%s: no RNA with a scored native" % folder)
    return out


def energy(row, theta):
    return row[2] + sum(theta[i] * v for i, v in row[3].items())


def measure(data, theta):
    """Per kind and over all: (RNAs whose native is lowest, RNAs, median Spearman over the decoys)."""
    out = {}
    for kind in KINDS + ["all"]:
        lowest, rhos, n = 0, [], 0
        for rows in data.values():
            native = [energy(r, theta) for r in rows if r[0] == "native"][0]
            decoys = [r for r in rows if r[0] != "native" and kind in ("all", r[0])]
            if not decoys:
                continue
            n += 1
            e = [energy(r, theta) for r in decoys]
            lowest += native < min(e)
            rho = heldout.spearman(e, [r[1] for r in decoys])
            if rho is not None:
                rhos.append(rho)
        out[kind] = (lowest, n, statistics.median(rhos) if rhos else float("nan"))
    return out


def row(label, figures):
    cell = lambda f: "%d of %d, %s" % (f[0], f[1], "-" if math.isnan(f[2]) else "%.2f" % f[2])
    return "| %s | " % label + " | ".join(cell(figures[k]) for k in KINDS + ["all"]) + " |"


def fit(data, theta0, lam, iterations, pairs, free):
    theta = list(theta0)
    terms = []  # (weight, structure below, structure above, margin)
    for rows in data.values():
        native = [r for r in rows if r[0] == "native"][0]
        decoys = [r for r in rows if r[0] != "native"]
        local = [(1.0, native, d, MARGIN) for d in decoys]
        for kind in KINDS:
            same = [r for r in decoys if r[0] == kind]
            local += [(pairs, a, b, 0.0) for a in same for b in same if b[1] - a[1] > GAP]
        total = sum(t[0] for t in local)
        terms += [(t[0] / total / len(data), t[1], t[2], t[3]) for t in local]
    structures = {}
    for _, a, b, _ in terms:
        structures[id(a)], structures[id(b)] = a, b
    m, v = [0.0] * SIZE, [0.0] * SIZE
    for step in range(1, iterations + 1):
        e = {k: energy(r, theta) for k, r in structures.items()}
        pull = dict.fromkeys(structures, 0.0)
        for w, a, b, margin in terms:
            x = (e[id(a)] - e[id(b)] + margin) / TAU
            g = w / TAU / (1.0 + math.exp(-x)) if x > -30 else 0.0
            pull[id(a)] += g
            pull[id(b)] -= g
        grad = [0.0] * SIZE
        for k, g in pull.items():
            if g:
                for i, c in structures[k][3].items():
                    grad[i] += g * c
        for i in free:
            g = grad[i] + 2 * lam * (theta[i] - theta0[i])
            m[i] = 0.9 * m[i] + 0.1 * g
            v[i] = 0.999 * v[i] + 0.001 * g * g
            stepSize = 0.01 * (m[i] / (1 - 0.9 ** step)) / (math.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
            low, high = (-3.0, 3.0) if i < BINS else (0.25, 4.0)
            theta[i] = max(low, min(high, theta[i] - stepSize))
    return theta


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--train", required=True)
    parser.add_argument("--test", required=True)
    parser.add_argument("--profiles", required=True)
    parser.add_argument("--lam", default="0.001,0.01,0.1")
    parser.add_argument("--iterations", type=int, default=150)
    parser.add_argument("--pairs", type=float, default=0.3)
    parser.add_argument("--fit", choices=["all", "weights", "bins"], default="all")
    a = parser.parse_args()
    try:
        lams = [float(x) for x in a.lam.split(",")]
    except ValueError:
        sys.exit("--lam %s: give numbers separated by commas" % a.lam)
    free = {"all": range(SIZE), "weights": range(BINS, SIZE), "bins": range(BINS)}[a.fit]
    theta0 = read_parameters(a.profiles)
    train, test = load(a.train, theta0), load(a.test, theta0)
    keys = sorted(train, key=int)
    random.Random(1).shuffle(keys)
    half = set(keys[: len(keys) // 2])
    print("Native lowest, median Spearman (energy, RMSD over the decoys); fitted: %s; %d training RNAs, %d test RNAs"
          % (a.fit, len(train), len(test)))
    print()
    print("| parameters | " + " | ".join(KINDS + ["all"]) + " |")
    print("|---|" + "---:|" * (len(KINDS) + 1))
    print(row("as scored, training RNAs", measure(train, theta0)))
    print(row("as scored, test RNAs", measure(test, theta0)), flush=True)
    for lam in lams:
        theta = fit({k: train[k] for k in half}, theta0, lam, a.iterations, a.pairs, free)
        print(row("lam %g, fitted on half the training RNAs: the other half" % lam,
                  measure({k: train[k] for k in keys if k not in half}, theta)))
        theta = fit(train, theta0, lam, a.iterations, a.pairs, free)
        print(row("lam %g, fitted on the training RNAs: themselves" % lam, measure(train, theta)))
        print(row("lam %g, fitted on the training RNAs: test RNAs" % lam, measure(test, theta)), flush=True)
        print("  weights (local geometry, base-base, excluded volume): %s" % ", ".join(
            "%.2f" % t for t in theta[BINS:]), file=sys.stderr)


if __name__ == "__main__":
    main()
