#!/usr/bin/env bash
# Runs the simulator for zero iterations on every structure file of the
# collection (RNA, RNA-protein complexes, the ribosome, the examples), with
# default options, and counts how many start (exit status 0, a finite
# energy), how many are refused and why, and how many nucleotides the
# preparation dropped. The figures of docs/structure-files.md come from it.
#
# It resumes where it stopped: every finished file is a line of
# WORK/results.tsv and is not run again (delete the line, or the file, to run
# it again). Run it in the background for the whole collection:
#   nohup scripts/validate_structure_files.sh --jobs 4 > validate.log 2>&1 &
# and read WORK/summary.md at the end (also printed).
#
# Usage: scripts/validate_structure_files.sh [options]
#   --sets LIST      folders of the collection, comma-separated
#                    (default examples,rna,rna-protein,ribosome)
#   --smoke          the examples only, for CI
#   --structures DIR the collection (default ../shared/structures)
#   --build DIR      build folder with simulator/Quillon (default build)
#   --data DIR       potential tables (default data)
#   --work DIR       results and logs (default build/validation/structure-files)
#   --jobs N         simulator runs at a time (default 2)
#   --timeout S      seconds before a run counts as hung (default 1800)
#   --fail-below P   exit with status 1 when fewer than P % of the files start
# Needs bash and python3 (standard library only).
set -euo pipefail
cd "$(dirname "$0")/.."
sets="examples,rna,rna-protein,ribosome"
structures="../shared/structures"
build="build"
data="data"
work="build/validation/structure-files"
jobs=2
timeout=1800
failBelow=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sets) sets="$2"; shift 2 ;;
    --smoke) sets="examples"; work="build/validation/structure-files-smoke"; shift ;;
    --structures) structures="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --fail-below) failBelow="$2"; shift 2 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 1 ;;
  esac
done
sim="$build/simulator/Quillon"
[ -x "$sim" ] || { echo "missing $sim: build first" >&2; exit 1; }
[ -d "$structures" ] || { echo "missing $structures: the structure collection" >&2; exit 1; }
mkdir -p "$work"
abs() { (cd "$1" && pwd); }
export V_SIM="$(abs "$(dirname "$sim")")/Quillon" V_DATA="$(abs "$data")" V_STRUCTURES="$(abs "$structures")" \
  V_WORK="$(abs "$work")" V_SETS="$sets" V_JOBS="$jobs" V_TIMEOUT="$timeout" V_FAIL_BELOW="$failBelow"

exec python3 - <<'PYTHON'
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import time

SIM = os.environ["V_SIM"]
DATA = os.environ["V_DATA"]
STRUCT = os.environ["V_STRUCTURES"]
WORK = os.environ["V_WORK"]
SETS = [s for s in os.environ["V_SETS"].split(",") if s]
JOBS = int(os.environ["V_JOBS"])
TIMEOUT = int(os.environ["V_TIMEOUT"])
FAIL_BELOW = float(os.environ["V_FAIL_BELOW"])
RESULTS = os.path.join(WORK, "results.tsv")
COLUMNS = ["set", "file", "outcome", "status", "energy", "nucleotides", "nucleotides_dropped",
           "amino_acids", "seconds", "reason"]

# The refusals, from the message the run ends with, most specific first.
REASONS = [
    (r"DNA", "DNA chain"),
    (r"known to the residue tables", "residue with no known parent"),
    (r"lacks .*--drop-incomplete", "incomplete residue (--drop-incomplete helps)"),
    (r"no atoms|cannot be read|not a (PDB|structure)", "unreadable file"),
    (r"model", "model choice"),
    (r"at least 3", "chain or segment shorter than 3 residues"),
]


def say(text=""):
    print(text, flush=True)


def files():
    out = []
    for s in SETS:
        folder = os.path.join(STRUCT, s)
        if not os.path.isdir(folder):
            say("no folder %s: skipped" % folder)
            continue
        for name in sorted(os.listdir(folder)):
            if re.search(r"\.(pdb|ent|cif|mmcif)(\.gz)?$", name, re.I):
                out.append((s, name))
    return out


def done():
    seen = {}
    if os.path.exists(RESULTS):
        with open(RESULTS) as f:
            for line in f:
                cells = line.rstrip("\n").split("\t")
                if len(cells) == len(COLUMNS) and cells[0] != "set":
                    seen[(cells[0], cells[1])] = dict(zip(COLUMNS, cells))
    return seen


def snapshot_energy(folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith("-000001.pdb"):
            with open(path) as f:
                m = re.match(r"REMARK\s+E\s*=\s*(\S+)", f.readline())
                return m.group(1) if m else ""
        if name.endswith("-000001.cif"):
            with open(path) as f:
                for line in f:
                    if line.startswith("_quillon_snapshot.energy"):
                        return line.split()[1]
    return ""


def last_message(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return lines[-1] if lines else ""


def run(entry):
    s, name = entry
    key = re.sub(r"[^A-Za-z0-9_.-]", "_", s + "__" + name)
    folder = os.path.join(WORK, "runs", key)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    start = time.time()
    try:
        proc = subprocess.run([SIM, "-p", os.path.join(STRUCT, s, name), "-n", "0", "--data", DATA, "-o", "out"],
                              cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=TIMEOUT)
        status, err = proc.returncode, proc.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        status, err = "timeout", (e.stderr or b"").decode("utf-8", "replace")
    seconds = "%.1f" % (time.time() - start)
    with open(os.path.join(WORK, "logs", key + ".log"), "w") as f:
        f.write(err)
    kept = re.search(r"kept: (\d+) nucleotide\(s\), (\d+) amino acid\(s\)", err)
    dropped = re.search(r"dropped: (\d+) nucleotide\(s\)", err)
    energy = snapshot_energy(folder) if status == 0 else ""
    reason = ""
    if status == 0:
        try:
            finite = math.isfinite(float(energy))
        except ValueError:
            finite = False
        outcome = "runs" if finite else "no finite energy"
    elif status == 1:
        outcome = "refused"
        message = last_message(err)
        reason = "other: " + message[:160]
        for pattern, label in REASONS:
            if re.search(pattern, message):
                reason = label
                break
    elif status == "timeout":
        outcome = "hung"
    else:
        outcome = "crashed"
        reason = "status %s: %s" % (status, last_message(err)[:120])
    shutil.rmtree(folder, ignore_errors=True)
    return {"set": s, "file": name, "outcome": outcome, "status": str(status), "energy": energy,
            "nucleotides": kept.group(1) if kept else "", "nucleotides_dropped": dropped.group(1) if dropped else "0",
            "amino_acids": kept.group(2) if kept else "", "seconds": seconds, "reason": reason}


def summary(rows):
    out = []
    n = len(rows)
    runs = [r for r in rows if r["outcome"] == "runs"]
    out.append("| set | files | start | refused | other |")
    out.append("|---|---:|---:|---:|---:|")
    for s in SETS:
        rs = [r for r in rows if r["set"] == s]
        if not rs:
            continue
        ok = sum(r["outcome"] == "runs" for r in rs)
        ref = sum(r["outcome"] == "refused" for r in rs)
        out.append("| %s | %d | %d | %d | %d |" % (s, len(rs), ok, ref, len(rs) - ok - ref))
    ok = len(runs)
    out.append("| all | %d | %d (%.1f %%) | %d | %d |" % (
        n, ok, 100.0 * ok / n if n else 0.0, sum(r["outcome"] == "refused" for r in rows),
        n - ok - sum(r["outcome"] == "refused" for r in rows)))
    kept = sum(int(r["nucleotides"] or 0) for r in runs)
    dropped = sum(int(r["nucleotides_dropped"] or 0) for r in runs)
    out.append("")
    out.append("Nucleotides of the files that start: %d kept, %d dropped by the preparation (%.2f %%)." % (
        kept, dropped, 100.0 * dropped / (kept + dropped) if kept + dropped else 0.0))
    reasons = {}
    for r in rows:
        if r["outcome"] != "runs":
            label = r["reason"] or r["outcome"]
            reasons.setdefault(label, []).append(r["file"])
    if reasons:
        out.append("")
        out.append("| why a file does not start | files | examples |")
        out.append("|---|---:|---|")
        for label, names in sorted(reasons.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            out.append("| %s | %d | %s |" % (label.replace("|", "\\|"), len(names), ", ".join(names[:4])))
    return "\n".join(out) + "\n"


def main():
    os.makedirs(os.path.join(WORK, "logs"), exist_ok=True)
    todo_all = files()
    seen = done()
    todo = [e for e in todo_all if e not in seen]
    say("%d file(s), %d done before, %d to run" % (len(todo_all), len(todo_all) - len(todo), len(todo)))
    new = not os.path.exists(RESULTS)
    with open(RESULTS, "a") as f:
        if new:
            f.write("\t".join(COLUMNS) + "\n")
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            futures = [pool.submit(run, e) for e in todo]
            for k, future in enumerate(concurrent.futures.as_completed(futures), 1):
                row = future.result()
                f.write("\t".join(row[c] for c in COLUMNS) + "\n")
                f.flush()
                seen[(row["set"], row["file"])] = row
                if k % 25 == 0 or k == len(todo):
                    say("%d/%d" % (k, len(todo)))
    rows = [seen[e] for e in todo_all if e in seen]
    text = summary(rows)
    with open(os.path.join(WORK, "summary.md"), "w") as f:
        f.write(text)
    say(text)
    ok = sum(r["outcome"] == "runs" for r in rows)
    bad = [r for r in rows if r["outcome"] in ("crashed", "hung", "no finite energy")]
    for r in bad:
        say("%s %s: %s %s" % (r["set"], r["file"], r["outcome"], r["reason"]))
    if bad or (rows and 100.0 * ok / len(rows) < FAIL_BELOW):
        sys.exit(1)


main()
PYTHON
