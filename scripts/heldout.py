"""What the validation scripts share: the split of the structure collection
(split.tsv, rna_chains.tsv), the tables derived without the validate
clusters, the RNAs picked per cluster, the resumable results file and the
logged runs of the programs, and the rank correlation the decoy figures use."""
import csv, math, os, re, shutil, statistics, subprocess


def read_split(structures):
    """The role of every cluster, the chains of rna_chains.tsv, and the files
    that hold a chain of a validate cluster."""
    roles = {}
    with open(os.path.join(structures, "split.tsv")) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            roles[row["cluster"]] = row["role"]
    with open(os.path.join(structures, "rna_chains.tsv")) as f:
        chains = list(csv.DictReader(f, delimiter="\t"))
    validate_files = {c["path"] for c in chains if roles.get(c["cluster"]) == "validate"}
    return roles, chains, validate_files


def derive_heldout(structures, build, data, validate_files, message, extend=None, stderr=None):
    """Derives the tables into data (once: kept when data/MANIFEST exists)
    from every structure file that holds no chain of a validate cluster
    (Quillonp_potentials --subset). extend(folder) adds to the tables before
    they take their place."""
    if os.path.exists(os.path.join(data, "MANIFEST")):
        return
    print(message, flush=True)
    subset = os.path.join(os.path.dirname(data), "derive-files.txt")
    files = []
    for sub in sorted(os.listdir(structures)):
        d = os.path.join(structures, sub)
        if not os.path.isdir(d) or sub == "licenses":
            continue
        for name in sorted(os.listdir(d)):
            rel = sub + "/" + name
            if rel not in validate_files and re.search(r"\.(pdb|cif)(\.gz)?$", name):
                files.append(rel)
    with open(subset, "w") as f:
        f.write("\n".join(files) + "\n")
    tmp = data + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    subprocess.run([os.path.join(build, "tools/Quillonp_potentials/Quillonp_potentials"), "--subset", subset,
                    structures, tmp], check=True, stdout=subprocess.DEVNULL, stderr=stderr)
    if extend:
        extend(tmp)
    os.rename(tmp, data)


def shortest_first(clusters, picked):
    return sorted(clusters, key=lambda c: (min(int(x["length"]) for x in picked[c]), int(c)))


def pick_rnas(chains, roles, role, limit, spread=0):
    """The chains of 20-100 nt of the clusters of role, by cluster, and the
    clusters taken: all (in cluster order), spread evenly over the lengths,
    or the shortest limit of them."""
    picked = {}
    for c in chains:
        if roles.get(c["cluster"]) != role or not 20 <= int(c["length"]) <= 100:
            continue
        picked.setdefault(c["cluster"], []).append(c)
    clusters = sorted(picked, key=int)
    if spread and len(clusters) > spread:
        byLength = shortest_first(clusters, picked)
        clusters = sorted({byLength[round(k * (len(byLength) - 1) / (spread - 1))] if spread > 1 else byLength[0]
                           for k in range(spread)}, key=int)
    if limit:
        # The shortest first, so that a short check stays short.
        clusters = shortest_first(clusters, picked)[:limit]
    return picked, clusters


def open_results(path, columns):
    """The clusters already in the results file; a new file gets its header."""
    done = set()
    if os.path.exists(path):
        with open(path) as f:
            for row in csv.DictReader(f, delimiter="\t"):
                done.add(row["cluster"])
    else:
        with open(path, "w") as f:
            f.write("\t".join(columns) + "\n")
    return done


def run(args, cwd, log, env=None):
    """Runs a program in cwd with its command line and output appended to log;
    its exit status."""
    with open(log, "a") as out:
        out.write("$ " + " ".join(args) + "\n")
        out.flush()
        return subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env).returncode


def fresh_folder(folder):
    """Empties (or makes) an RNA's folder for a new attempt; its log file."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return os.path.join(folder, "log.txt")


def bead_contacts(pdb, below=2.5):
    """Beads of different nucleotides in a PDB file: the smallest distance
    (A), the closest pair ("chain:residue atom - chain:residue atom") and how
    many pairs lie closer than below."""
    beads = []
    for l in open(pdb):
        if l.startswith(("ATOM", "HETATM")):
            beads.append((l[21:27], l[21] + ":" + l[17:20].strip() + l[22:27].strip(), l[12:16].strip(),
                          float(l[30:38]), float(l[38:46]), float(l[46:54])))
    best, pair, close = float("inf"), "", 0
    for i in range(len(beads)):
        a = beads[i]
        for b in beads[i + 1:]:
            if a[0] == b[0]:
                continue
            d = ((a[3] - b[3]) ** 2 + (a[4] - b[4]) ** 2 + (a[5] - b[5]) ** 2) ** 0.5
            close += d < below
            if d < best:
                best, pair = d, "%s %s - %s %s" % (a[1], a[2], b[1], b[2])
    return best, pair, close


def chain_beads(snapshot, chain, out):
    """Writes the ATOM/HETATM lines of one chain of a snapshot to out (the
    chain's coarse-grained beads, five per nucleotide); their nucleotides."""
    kept = [l for l in open(snapshot) if l.startswith(("ATOM", "HETATM")) and l[21:22] == chain]
    with open(out, "w") as f:
        f.writelines(kept)
        f.write("END\n")
    return len(kept) // 5


def rank(values):
    """Ranks from 0, ties sharing their mean rank."""
    order = sorted(range(len(values)), key=lambda k: values[k])
    ranks = [0.0] * len(values)
    k = 0
    while k < len(order):
        m = k
        while m + 1 < len(order) and values[order[m + 1]] == values[order[k]]:
            m += 1
        for j in range(k, m + 1):
            ranks[order[j]] = (k + m) / 2.0
        k = m + 1
    return ranks


def spearman(x, y):
    """Spearman's rank correlation; None for fewer than three values or no spread."""
    if len(x) < 3:
        return None
    rx, ry = rank(x), rank(y)
    mx, my = statistics.mean(rx), statistics.mean(ry)
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sxx = sum((a - mx) ** 2 for a in rx)
    syy = sum((b - my) ** 2 for b in ry)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else None
