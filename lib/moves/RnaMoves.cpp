// The Monte Carlo moves of the RNA part: the choice of a move, the base
// conformer move, the one-atom, two-atom and fragment moves of the backbone.
#include "moves/RnaMoves.hpp"

#include <cmath>

namespace {

// Move geometry (Å).
// Times the temperature; RnaMoveFractions::moveSize scales it.
const double kDisplacementRadius = RnaMoveFractions::kDefaultMoveSize;
const double kMinBondPC = 3.3, kMaxBondPC = 4.0;  // P-C4' within a nucleotide
const double kMinBondCP = 3.0, kMaxBondCP = 4.0;  // C4'-P between nucleotides
// The restoration loops run only when the two outer anchors lie closer than this; otherwise the
// displaced atoms keep their new positions.
const double kSpanLimit = 11.0;
// A restoration loop stops once the restored distance is within this of its target.
const double kBondTolerance = 0.002;
const int kMaxRestorationRounds = 100;
const int kMaxFragmentPicks = 100;
const int kMinFragmentLength = 2, kMaxFragmentLength = 40;

// floor(u * numberOfNucleotides_with_dummies): may be a dummy.
int randomIndex(const RNAStructure& rna, Rng48& rng) {
  return (int)rng.index((size_t)rna.numberOfNucleotides_with_dummies);
}

// x < a gives a; otherwise min(b, x).
double clampTo(double x, double a, double b) {
  // For example, with 3.3 and 4.0, a value of 4.3 gives 4.0 and 2.9 gives 3.3.
  if (x < a) return a;
  return x < b ? x : b;
}

Point3D normalised(const Point3D& v) { return v / v.length(); }

// Bisector direction of three consecutive backbone atoms A, B, C.
Point3D referenceDirection(const Point3D& a, const Point3D& b, const Point3D& c) {
  // Example: a = (0,0,0), b = (1,0,0), c = (1,1,0) give (1,0,0) - (0,1,0) = (1,-1,0), which
  // normalises to (0.707,-0.707,0).
  return normalised(normalised(b - a) - normalised(c - b));
}

// A refused move: nothing changed.
Range refusedMove() {
  Range r;
  // firstMoved and lastMoved keep their Range defaults; callers test first.
  r.first = r.last = r.spare = -1;
  return r;
}

}  // namespace

// --- move selection -------------------------------------------------------------

Range moveChain(RNAStructure& rna, const RnaMoveFractions& fractions, double kT, RnaStreams& streams,
                int* kind) {
  Range r;
  const int code = fractions.choose(streams.moves.uniform());
  // kind is written before the move runs, so a refused move still reports its code.
  if (kind) *kind = code;
  // The moves displace atoms by up to kDisplacementRadius times their scale,
  // kT; another move size multiplies the scale (the default multiplies
  // nothing, so its displacements stay exactly as they are).
  const double scale = fractions.moveSize == kDisplacementRadius
                           ? kT
                           : kT * (fractions.moveSize / kDisplacementRadius);
  // Case 0 ignores scale: the base move draws conformers and displaces nothing.
  switch (code) {
    case 0:
      r = sampleNitrogenLocation(rna, streams);
      break;
    case 1:
      r = oneAtomMove(rna, scale, streams.moves);
      break;
    case 2:
      r = twoAtomsMove(rna, scale, streams.moves);
      break;
    default:
      r = fragmentMove(rna, scale, streams.moves);
      break;
  }
  // Refused moves (first < 0) mark nothing.
  if (r.first >= 0) rna.markChangedSinceBest(r.first, r.last);
  return r;
}

int RnaMoveFractions::choose(double u) const {
  // The bounds are cumulative, in the order two-atom, one-atom, base. With the defaults, u < 0.44
  // gives 2, u < 0.89 gives 1, u < 0.99 gives 0, and the remaining 0.01 gives fragment moves.
  double bound = twoAtoms;
  if (u < bound) return 2;
  bound += oneAtom;
  if (u < bound) return 1;
  bound += nitrogen;
  if (u < bound) return 0;
  return 3;
}

void RnaStreams::reseed(int64_t seed) {
  moves.reseed(seed);
  // The conformer streams get the same seed as the move stream.
  for (Rng48& s : conformers) s.reseed(seed);
}

// --- local moves -----------------------------------------------------------------

Range sampleNitrogenLocation(RNAStructure& rna, RnaStreams& streams) {
  int i;
  do {
    // Records with baseType -1 are redrawn, so only a real nucleotide is resampled.
    i = randomIndex(rna, streams.moves);
  } while (rna.nucleotides[i].baseType == -1);
  Nucleotide_Base3Atoms& n = rna.nucleotides[i];
  // A resampled base moves all three base atoms, so any frozen one refuses.
  if (n.isBaseFixed()) return refusedMove();
  // The conformer is drawn from the stream of the base's own type, so it consumes no draws of
  // streams.moves.
  n.changeBaseConformer(streams.conformers[n.baseType]);
  Range r;
  // Only record i's base changed; spare is 0 here, against 1 in the backbone moves.
  r.first = r.last = r.firstMoved = r.lastMoved = i;
  r.spare = 0;
  return r;
}

Range oneAtomMove(RNAStructure& rna, double kT, Rng48& rng) {
  return oneAtomMove(rna, randomIndex(rna, rng), kT, rng);
}

Range oneAtomMove(RNAStructure& rna, int i, double kT, Rng48& rng) {
  Nucleotide_Base3Atoms& n = rna.nucleotides[i];
  // The displacement is drawn before the atom is chosen: u >= 0.5 picks the C4', otherwise the P.
  Point3D v = rng.inBall(kDisplacementRadius) * kT;
  double u = rng.uniform();
  bool movedC4 = false;
  if (u >= 0.5) {
    // A frozen chosen atom refuses the move before any coordinate changes.
    if (n.atomC4.fixed) return refusedMove();
    if (n.next != nullptr) {  // a dummy's C4' never moves
      n.atomC4.coords = n.atomC4.coords + v;
      movedC4 = true;
    }
  } else {
    if (n.atomP.fixed) return refusedMove();
    n.atomP.coords = n.atomP.coords + v;
  }
  Range r;
  r.last = i;
  n.reCalc();
  // A moved P also changes the frame of the previous record, so that record is recalculated and
  // included in the range.
  if (n.prev != nullptr) {
    r.first = i - 1;
    if (movedC4) {
      r.firstMoved = i;
    } else {
      n.prev->reCalc();  // its frame reads this P
      r.firstMoved = i - 1;
    }
  } else {
    r.first = r.firstMoved = i;
  }
  r.lastMoved = i;
  return r;
}

Range twoAtomsMove(RNAStructure& rna, double kT, Rng48& rng) {
  int i = randomIndex(rna, rng);
  double u = rng.uniform();
  // Even draws choose between the P/C4' pair of record i and the C4' of i with the next P.
  if (u >= 0.5) return twoAtomsMove_C4_P(rna, i, kT, rng);
  return twoAtomsMove_P_C4(rna, i, kT, rng);
}

Range twoAtomsMove_P_C4(RNAStructure& rna, int i, double kT, Rng48& rng) {
  Nucleotide_Base3Atoms& n = rna.nucleotides[i];
  Point3D vP = rng.inBall(kDisplacementRadius) * kT;
  Point3D vC = rng.inBall(kDisplacementRadius) * kT;
  Atom& P = n.atomP;
  Atom& C4 = n.atomC4;
  if (!P.fixed) P.coords = P.coords + vP;
  // A dummy's C4' stays put even when free, yet the move goes on with the P alone.
  if (!C4.fixed && n.next != nullptr) C4.coords = C4.coords + vC;
  // Both displacements are skipped for frozen atoms, so refusing here leaves everything unchanged.
  if (P.fixed && C4.fixed) return refusedMove();

  // With one atom frozen, the free atom keeps its raw displacement and nothing is restored.
  if (!P.fixed && !C4.fixed) {
    if (n.prev == nullptr) {
      Atom& Pnext = n.next->atomP;
      // Each target distance is the old distance plus a jitter in [-0.5, 0.5), then clamped. For
      // example, an old P–C4' of 3.9 with jitter +0.3 gives 4.2, clamped to 4.0.
      double dPC = P.coordsOld.distance(C4.coordsOld) + (rng.uniform() - 0.5);
      double dN = C4.coordsOld.distance(Pnext.coordsOld) + (rng.uniform() - 0.5);
      dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
      dN = clampTo(dN, kMinBondCP, kMaxBondCP);
      // C4' is set against the next P first, then P against the moved C4'.
      C4.coords.change_distance_asymmetric(Pnext.coords, dN);
      P.coords.change_distance_asymmetric(C4.coords, dPC);
    } else if (n.next == nullptr) {
      Atom& C4prev = n.prev->atomC4;
      double d = C4prev.coordsOld.distance(P.coordsOld) + (rng.uniform() - 0.5);
      d = clampTo(d, kMinBondCP, kMaxBondCP);
      P.coords.change_distance_asymmetric(C4prev.coords, d);
    } else {
      Atom& C4prev = n.prev->atomC4;
      Atom& Pnext = n.next->atomP;
      if (C4prev.coords.distance(Pnext.coords) < kSpanLimit) {
        double dPC = P.coordsOld.distance(C4.coordsOld) + (rng.uniform() - 0.5);
        double dP = C4prev.coordsOld.distance(P.coordsOld) + (rng.uniform() - 0.5);
        double dN = C4.coordsOld.distance(Pnext.coordsOld) + (rng.uniform() - 0.5);
        dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
        dP = clampTo(dP, kMinBondCP, kMaxBondCP);
        dN = clampTo(dN, kMinBondCP, kMaxBondCP);
        // If the loop ends without meeting the tolerance, the last positions are kept; this move
        // is not refused.
        for (int round = 0; round < kMaxRestorationRounds; ++round) {
          P.coords.change_distance_symmetric(C4.coords, dPC);
          P.coords.change_distance_asymmetric(C4prev.coords, dP);
          C4.coords.change_distance_asymmetric(Pnext.coords, dN);
          double d = P.coords.distance(C4.coords);
          if (d > dPC - kBondTolerance && d < dPC + kBondTolerance) break;
        }
      }
    }
  }

  Range r;
  r.last = i;
  n.reCalc();
  if (n.prev != nullptr) {
    // The previous record's frame reads this P, so it is rebuilt and the range starts at i - 1.
    n.prev->reCalc();
    r.first = i - 1;
  } else {
    r.first = i;
  }
  r.firstMoved = r.first;
  r.lastMoved = i;
  return r;
}

Range twoAtomsMove_C4_P(RNAStructure& rna, int i, double kT, Rng48& rng) {
  Nucleotide_Base3Atoms& n = rna.nucleotides[i];
  // A dummy has no next P to pair with its C4'.
  if (n.next == nullptr) return refusedMove();
  Nucleotide_Base3Atoms& m = *n.next;
  Point3D vC = rng.inBall(kDisplacementRadius) * kT;
  Point3D vP = rng.inBall(kDisplacementRadius) * kT;
  Atom& C4 = n.atomC4;
  Atom& Pm = m.atomP;
  if (!C4.fixed) C4.coords = C4.coords + vC;
  if (!Pm.fixed) Pm.coords = Pm.coords + vP;
  if (C4.fixed && Pm.fixed) return refusedMove();

  if (!C4.fixed && !Pm.fixed) {
    Atom& P = n.atomP;
    // When the next record is a dummy, it has no C4' to anchor the next P. So C4' is set from P,
    // and the next P from C4', without iterating.
    if (m.baseType == -1) {
      double dCP = C4.coordsOld.distance(Pm.coordsOld) + (rng.uniform() - 0.5);
      double dPC = P.coordsOld.distance(C4.coordsOld) + (rng.uniform() - 0.5);
      dCP = clampTo(dCP, kMinBondCP, kMaxBondCP);
      dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
      C4.coords.change_distance_asymmetric(P.coords, dPC);
      Pm.coords.change_distance_asymmetric(C4.coords, dCP);
    } else {
      Atom& C4m = m.atomC4;
      // The outer anchors are this record's P and the next C4'.
      if (P.coords.distance(C4m.coords) < kSpanLimit) {
        double dCP = C4.coordsOld.distance(Pm.coordsOld) + (rng.uniform() - 0.5);
        double dPC = P.coordsOld.distance(C4.coordsOld) + (rng.uniform() - 0.5);
        double dM = Pm.coordsOld.distance(C4m.coordsOld) + (rng.uniform() - 0.5);
        dCP = clampTo(dCP, kMinBondCP, kMaxBondCP);
        dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
        dM = clampTo(dM, kMinBondPC, kMaxBondPC);
        for (int round = 0; round < kMaxRestorationRounds; ++round) {
          C4.coords.change_distance_symmetric(Pm.coords, dCP);
          C4.coords.change_distance_asymmetric(P.coords, dPC);
          Pm.coords.change_distance_asymmetric(C4m.coords, dM);
          double d = C4.coords.distance(Pm.coords);
          if (d > dCP - kBondTolerance && d < dCP + kBondTolerance) break;
        }
      }
    }
  }

  n.reCalc();
  m.reCalc();
  Range r;
  // The range runs from i - 1 (or i at a chain start) to i + 1; firstMoved is i because the
  // previous record's frame does not read these atoms.
  r.last = r.lastMoved = i + 1;
  if (n.prev != nullptr) {
    r.first = i - 1;
    r.firstMoved = i;
  } else {
    r.first = r.firstMoved = i;
  }
  return r;
}

// --- fragment move --------------------------------------------------------------

Range fragmentMove(RNAStructure& rna, double kT, Rng48& rng) {
  // Pick s < e inside one chain (e may be the chain's dummy).
  int s = -1, e = -1;
  bool found = false;
  // Each attempt draws two indices; their distance must be between 2 and 40. For example, draws 12
  // and 7 give s = 7, e = 12. s must be real, and no dummy may lie strictly between them. After
  // 100 failed picks the move is refused.
  for (int attempt = 0; attempt < kMaxFragmentPicks && !found; ++attempt) {
    int a = randomIndex(rna, rng);
    int b = randomIndex(rna, rng);
    int length = a > b ? a - b : b - a;
    if (length < kMinFragmentLength || length > kMaxFragmentLength) continue;
    s = a < b ? a : b;
    e = a < b ? b : a;
    if (rna.nucleotides[s].baseType == -1) continue;
    found = true;
    for (int k = s + 1; k < e; ++k) {
      if (rna.nucleotides[k].baseType == -1) {
        found = false;
        break;
      }
    }
  }
  if (!found) return refusedMove();
  return fragmentMove(rna, s, e, kT, rng);
}

Range fragmentMove(RNAStructure& rna, int s, int e, double kT, Rng48& rng) {
  Nucleotide_Base3Atoms& ns = rna.nucleotides[s];
  Nucleotide_Base3Atoms& ne = rna.nucleotides[e];
  // The move displaces the backbone atoms of records s to e-1, the P of record
  // e and, when the fragment ends on it, the C4' of record e; so it re-frames
  // the bases of s-1 to e. Any of them frozen refuses it. (The P of s stays
  // put when the fragment starts on C4', but is refused too: a frozen P there
  // usually pins the base of s-1, checked here all the same.)
  for (int k = s; k < e; ++k) {
    const Nucleotide_Base3Atoms& nk = rna.nucleotides[k];
    if (nk.atomP.fixed || nk.atomC4.fixed || nk.isBaseFixed()) return refusedMove();
  }
  if (ne.atomP.fixed || (ne.baseType != -1 && ne.isBaseFixed())) return refusedMove();
  if (ns.prev != nullptr && ns.prev->isBaseFixed()) return refusedMove();

  // Start atom S with its anchors Q1 (bonded) and Q2 (outer).
  Atom *S, *Q1 = nullptr, *Q2 = nullptr;
  const bool startOnC4 = rng.uniform() >= 0.5;
  // At a chain start (no previous record), a P start has no anchors and a C4' start has only its
  // own P. In either case Q2 stays null.
  if (startOnC4) {
    S = &ns.atomC4;
    Q1 = &ns.atomP;
    if (ns.prev != nullptr) Q2 = &ns.prev->atomC4;
  } else {
    S = &ns.atomP;
    if (ns.prev != nullptr) {
      Q1 = &ns.prev->atomC4;
      Q2 = &ns.prev->atomP;
    }
  }
  // End atom E with its anchors R1 (bonded) and R2 (outer).
  Atom *E, *R1 = nullptr, *R2 = nullptr;
  const bool endOnC4 = rng.uniform() >= 0.5;
  const bool endIsDummy = ne.next == nullptr;
  // A C4' end needs a next P, so a dummy end refuses. The outer anchor R2 is left null when the
  // next record is a dummy.
  if (endOnC4) {
    if (endIsDummy || ne.atomC4.fixed) return refusedMove();
    E = &ne.atomC4;
    R1 = &ne.next->atomP;
    if (ne.next->baseType != -1) R2 = &ne.next->atomC4;
  } else {
    E = &ne.atomP;
    if (!endIsDummy) {
      R1 = &ne.atomC4;
      R2 = &ne.next->atomP;
    }
  }

  S->coords = S->coords + rng.inBall(kDisplacementRadius) * kT;
  E->coords = E->coords + rng.inBall(kDisplacementRadius) * kT;

  Point3D oldStartRef, newStartRef, oldEndRef, newEndRef;
  if (Q2 != nullptr) {
    oldStartRef = referenceDirection(Q2->coordsOld, Q1->coordsOld, S->coordsOld);
    newStartRef = referenceDirection(Q2->coords, Q1->coords, S->coords);
  }
  if (R2 != nullptr) {
    oldEndRef = referenceDirection(E->coordsOld, R1->coordsOld, R2->coordsOld);
    newEndRef = referenceDirection(E->coords, R1->coords, R2->coords);
  }
  // D, the old end-to-end distance, is kept so the fragment can move as a rigid body.
  const double D = S->coordsOld.distance(E->coordsOld);

  Point3D oldRef, newRef;
  // With no outer anchor at either end there is no reference direction, so both displaced atoms go
  // back to their old positions.
  if (Q2 == nullptr && R2 == nullptr) {
    S->coords = S->coordsOld;
    E->coords = E->coordsOld;
    return refusedMove();
  } else if (R2 == nullptr) {
    // With only the start anchored, S regains its old distance to Q1, and E is placed at D from S.
    S->coords.change_distance_asymmetric(Q1->coords, Q1->coordsOld.distance(S->coordsOld));
    E->coords.change_distance_asymmetric(S->coords, D);
    oldRef = oldStartRef;
    newRef = newStartRef;
  } else if (Q2 == nullptr) {
    E->coords.change_distance_asymmetric(R1->coords, R1->coordsOld.distance(E->coordsOld));
    S->coords.change_distance_asymmetric(E->coords, D);
    oldRef = oldEndRef;
    newRef = newEndRef;
  } else {
    const double dQ = Q1->coordsOld.distance(S->coordsOld);
    const double dR = R1->coordsOld.distance(E->coordsOld);
    bool converged = false;
    for (int round = 0; round < kMaxRestorationRounds && !converged; ++round) {
      S->coords.change_distance_symmetric(E->coords, D);
      S->coords.change_distance_asymmetric(Q1->coords, dQ);
      E->coords.change_distance_asymmetric(R1->coords, dR);
      double d = S->coords.distance(E->coords);
      converged = d > D - kBondTolerance && d < D + kBondTolerance;
    }
    // Unlike the two-atom moves, a fragment that does not close is undone and refused.
    if (!converged) {
      S->coords = S->coordsOld;
      E->coords = E->coordsOld;
      return refusedMove();
    }
    // sigma flips the end reference when it points away from the start reference, so the two are
    // not averaged towards zero. For example, a dot product of -0.3 gives sigma -1.
    const double sigma = oldStartRef.dot(oldEndRef) > 0.0 ? 1.0 : -1.0;
    oldRef = (oldStartRef + oldEndRef * sigma) / 2.0;
    newRef = (newStartRef + newEndRef * sigma) / 2.0;
  }

  // Rigid motion that maps the old end-to-end frame onto the new one.
  oldRef = normalised(oldRef);
  newRef = normalised(newRef);
  // Old frame: X runs from S to E, Y is perpendicular to the reference and to X, and Z = Y × X.
  // The same is built from the new positions. carry takes an atom's offset from the old midpoint
  // in the old axes and rebuilds it on the new axes around the new midpoint.
  const Point3D X = normalised(E->coordsOld - S->coordsOld);
  const Point3D Y = normalised(oldRef.cross(X));
  const Point3D Z = Y.cross(X);
  const Point3D cOld = (S->coordsOld + E->coordsOld) / 2.0;
  const Point3D X1 = normalised(E->coords - S->coords);
  const Point3D Y1 = normalised(newRef.cross(X1));
  const Point3D Z1 = Y1.cross(X1);
  const Point3D cNew = (S->coords + E->coords) / 2.0;
  auto carry = [&](Atom& atom) {
    const Point3D v = atom.coords - cOld;
    atom.coords = X1 * X.dot(v) + Y1 * Y.dot(v) + Z1 * Z.dot(v) + cNew;
  };
  // S and E are already placed. A P start leaves its own C4' to be carried, and a C4' end leaves
  // its own P; the interior records are carried whole.
  if (!startOnC4) carry(ns.atomC4);
  for (int k = s + 1; k < e; ++k) {
    carry(rna.nucleotides[k].atomP);
    carry(rna.nucleotides[k].atomC4);
  }
  if (endOnC4) carry(ne.atomP);

  // The frames from the record before s to the record after e read moved atoms, so all of them are
  // rebuilt.
  const int f = ns.prev != nullptr ? s - 1 : s;
  const int l = ne.next != nullptr ? e + 1 : e;
  for (int k = f; k <= l; ++k) rna.nucleotides[k].reCalc();
  Range r;
  r.first = r.firstMoved = f;
  r.last = r.lastMoved = l;
  return r;
}
