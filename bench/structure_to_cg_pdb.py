#!/usr/bin/env python3
"""Writes one RNA chain of a PDB or mmCIF file (gzip allowed) as the five atoms
per nucleotide the simulator reads: P, C4', N9/N1, C2, C4/C6.

usage: structure_to_cg_pdb.py IN(.pdb|.cif)[.gz] CHAIN OUT.pdb

Only A, C, G and U with all five atoms are kept (first model, first alternate
location); the chain is written as chain A, numbered from 1. Prints the number
of nucleotides written and skipped. Used by the benchmarks to turn experimental
structures into temporary inputs; nothing it writes is kept.
"""
import gzip
import shlex
import sys

PURINES = ("A", "G")
WANTED = ("P", "C4'", "N9", "N1", "C2", "C4", "C6")


def five_atoms(res_name, atoms):
    nitrogen, ring = ("N9", "C6") if res_name in PURINES else ("N1", "C4")
    names = ("P", "C4'", nitrogen, "C2", ring)
    if not all(n in atoms for n in names):
        return None
    return [(n, atoms[n]) for n in names]


def read_pdb(lines, chain):
    residues = {}
    order = []
    for line in lines:
        if line.startswith("ENDMDL"):
            break
        if not (line.startswith("ATOM") or line.startswith("HETATM")) or line[21] != chain:
            continue
        alt = line[16]
        if alt not in (" ", "A", "1"):
            continue
        name = line[12:16].strip().replace("*", "'")
        key = (line[22:27], line[17:20].strip())
        if key not in residues:
            residues[key] = {}
            order.append(key)
        xyz = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
        residues[key].setdefault(name, xyz)
    return [(k[1], residues[k]) for k in order]


def read_cif(lines, chain):
    columns = []
    residues = {}
    order = []
    in_loop = False
    model = None
    for line in lines:
        if line.startswith("_atom_site."):
            columns.append(line.strip().split(".", 1)[1])
            in_loop = True
            continue
        if not in_loop or not columns:
            continue
        if line.startswith("#") or line.startswith("loop_") or line.startswith("_"):
            if order:
                break
            continue
        f = shlex.split(line) if '"' in line else line.split()
        if len(f) != len(columns):
            continue
        row = dict(zip(columns, f))
        if row.get("auth_asym_id", row.get("label_asym_id")) != chain:
            continue
        if model is None:
            model = row.get("pdbx_PDB_model_num")
        if row.get("pdbx_PDB_model_num") != model:
            continue
        if row.get("label_alt_id", ".") not in (".", "?", "A", "1"):
            continue
        name = row.get("auth_atom_id", row["label_atom_id"]).replace("*", "'")
        res_name = row.get("auth_comp_id", row["label_comp_id"])
        key = (row.get("auth_seq_id"), row.get("pdbx_PDB_ins_code"), res_name)
        if key not in residues:
            residues[key] = {}
            order.append(key)
        xyz = (float(row["Cartn_x"]), float(row["Cartn_y"]), float(row["Cartn_z"]))
        residues[key].setdefault(name, xyz)
    return [(k[2], residues[k]) for k in order]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    path, chain, out = sys.argv[1:]
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        lines = f.readlines()
    is_cif = ".cif" in path
    residues = read_cif(lines, chain) if is_cif else read_pdb(lines, chain)
    written = skipped = 0
    serial = 1
    with open(out, "w") as f:
        for res_name, atoms in residues:
            kept = five_atoms(res_name, atoms) if res_name in ("A", "C", "G", "U") else None
            if kept is None:
                skipped += 1
                continue
            written += 1
            for name, (x, y, z) in kept:
                label = name if len(name) == 4 else " " + name
                f.write("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n"
                        % (serial, label, res_name, written, x, y, z))
                serial += 1
        f.write("TER\nEND\n")
    print("%d nucleotides written, %d skipped" % (written, skipped))


if __name__ == "__main__":
    main()
