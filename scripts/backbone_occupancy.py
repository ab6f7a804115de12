#!/usr/bin/env python3
"""Where the simulator puts other nucleotides' backbone beads around a base,
against the natives: the counts behind a correction of the base-C4' and
base-P grids.

It reads the work folder of scripts/refine_profiles.py (--work, by default
the data folder's name with .refine): per RNA the native's beads (native.pdb)
and the run of a round (warmN.trafl, whatever --sample ran: the last six of
its frames, as the refinement counts them). Around the base of every
nucleotide, each C4' and P of the others (sequence neighbours left out) is
placed in the base's frame as the simulator's grids place it: origin the
middle point of N and C4/C6, height along the normal (C2 - C4/C6) x
(C4/C6 - N), the in-plane distance in the plane of the base; within 12 A in
the plane and 6 A in height, in bins of 1 A by 2 A.

Prints, per bead, ln(native / sampled) of the counts per structure in every
bin (with the natives' count), and the totals per structure. The same folder
gives the same table.

Usage: scripts/backbone_occupancy.py WORK [--round N]
"""
import argparse, math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from refine_profiles import (HEIGHT_BIN, HEIGHT_BINS, HEIGHT_LIMIT, RADIUS_BIN, RADIUS_BINS,  # noqa: E402
                             backbone_around_bases, pdb_nucleotides, trafl_frames)
BEADS = [("C4'", 1), ("P", 0)]  # name, index among P, C4', N, C2, C4/C6


def count(nucleotides, counts):
    """Adds the backbone beads around every base of one structure to counts[(bead, radius bin, height bin)]."""
    names = {k: name for name, k in BEADS}
    for k, radius, height in backbone_around_bases(nucleotides, [k for _, k in BEADS], gate=False):
        if abs(height) >= HEIGHT_LIMIT or radius >= RADIUS_BINS * RADIUS_BIN:
            continue
        key = (names[k], int(radius / RADIUS_BIN), int((height + HEIGHT_LIMIT) / HEIGHT_BIN))
        counts[key] = counts.get(key, 0) + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("work")
    parser.add_argument("--round", type=int, default=1)
    a = parser.parse_args()
    run = "warm%d" % a.round
    native, sampled = {}, {}
    structures = frames = 0
    for entry in sorted(os.listdir(a.work)):
        folder = os.path.join(a.work, entry)
        if not (os.path.exists(os.path.join(folder, "native.pdb")) and
                os.path.exists(os.path.join(folder, run + ".trafl"))):
            continue
        beads = pdb_nucleotides(os.path.join(folder, "native.pdb"))
        count(beads, native)
        structures += 1
        for frame in trafl_frames(os.path.join(folder, run + ".trafl"), len(beads))[5:]:
            count(frame, sampled)
            frames += 1
    if structures == 0 or frames == 0:
        sys.exit("backbone_occupancy: no native.pdb with a %s.trafl in %s: run scripts/refine_profiles.py "
                 "--work %s first" % (run, a.work, a.work))
    print("%d natives, %d sampled frames (%s)\n" % (structures, frames, run))
    heights = ["%+.0f..%+.0f A" % (-HEIGHT_LIMIT + h * HEIGHT_BIN, -HEIGHT_LIMIT + (h + 1) * HEIGHT_BIN)
               for h in range(HEIGHT_BINS)]
    for name, _ in BEADS:
        print("%s: ln(native / sampled) per structure (natives' count); rows: in-plane distance, "
              "columns: height\n" % name)
        print("| A | " + " | ".join(heights) + " |")
        print("|---" * (HEIGHT_BINS + 1) + "|")
        for r in range(RADIUS_BINS):
            cells = []
            for h in range(HEIGHT_BINS):
                hn, hs = native.get((name, r, h), 0), sampled.get((name, r, h), 0)
                cells.append("%+.2f (%d)" % (math.log((hn / structures) / (hs / frames)), hn) if hn and hs else ".")
            print("| %d-%d | %s |" % (r, r + 1, " | ".join(cells)))
        tn = sum(v for k, v in native.items() if k[0] == name) / structures
        ts = sum(v for k, v in sampled.items() if k[0] == name) / frames
        print("\nper structure: native %.1f, sampled %.1f\n" % (tn, ts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
