/*
 * Computes the two energy terms of the protein part: the C-alpha torsions together with the
 * C-alpha position restraints, and the pseudo-atom contacts of nearby residues. Both terms read
 * the shared ProteinStructure and ProteinTables by reference, and pos<Old> picks the accepted
 * coordinates (coordsOld) or the trial ones (coords). A full pass (computeTotal) scores the trial
 * coordinates into trial_. A move (computeChange) starts from accepted_, subtracts the move's
 * range scored on the accepted coordinates and adds it scored on the trial ones, so both sides
 * must score the same terms in the same order.
 */
#include "energy/ProteinTerms.hpp"

#include "core/Error.hpp"
#include "energy/PositionRestraints.hpp"

namespace {

// Two residues interact only when their C-alphas are closer than 20 Å.
constexpr double PAIR_CUTOFF_SQR = 400.0;
// Penalty of a pseudo-atom pair closer than 0.9 of its minimum distance, kT.
constexpr double CLASH_PENALTY = 6.0;

// Residue type as used by the torsion maps: a dummy counts as glycine.
inline int mapType(const AAResidue* r) { return r->residue_type < 0 ? 0 : r->residue_type; }

// A null neighbour pointer counts as not real, as does a negative type, so torsR14 can test the
// far end c->next without checking it for null first.
inline bool isReal(const AAResidue* r) { return r && r->residue_type >= 0; }

// The position a term reads: the accepted one for Old, the trial one else.
template <bool Old>
inline const Point3D& pos(const Atom& a) {
  return Old ? a.coordsOld : a.coords;
}

}  // namespace

// ---------------------------------------------------------------------------
// Torsions

ProteinTorsionTerm::ProteinTorsionTerm(ProteinStructure& protein, const ProteinTables& tables)
    : EnergyTerm("protein torsions", Part::Protein), protein_(protein), tables_(tables) {}

// Each residue b from the clamped first up to, but not including, the clamped last is the second
// of a quadruple a, b, c, d linked through prev and next; a quadruple missing any of them is
// skipped. The forward map, picked by the types of a and c, is read at the torsion and the a–c
// distance, and the backward map, picked by b and d, at the b–d distance; their mean is added. Map
// index type * 20 + type: types 3 and 5 pick map 65.
template <bool Old>
double ProteinTorsionTerm::torsR13(Range range) const {
  const ProteinStructure& ps = protein_;
  double e = 0.0;
  int lo = range.first < 0 ? 0 : range.first;
  int hi = range.last >= ps.numberOfResidues_with_dummies ? ps.numberOfResidues_with_dummies - 1 : range.last;
  for (int i = lo; i < hi; ++i) {
    const AAResidue* b = &ps.residues[i];
    const AAResidue* a = b->prev;
    const AAResidue* c = b->next;
    if (!a || !c || !c->next) continue;
    const AAResidue* d = c->next;
    const Point3D& pa = pos<Old>(a->atomCA);
    const Point3D& pb = pos<Old>(b->atomCA);
    const Point3D& pc = pos<Old>(c->atomCA);
    const Point3D& pd = pos<Old>(d->atomCA);
    // The angle and distances are cast to float for the table lookups, while the sum stays in
    // double.
    float tau = (float)pa.torsionalAngle(pb, pc, pd);
    float eFw = tables_.torsFwR13[mapType(a) * 20 + mapType(c)].get_value(tau, (float)pa.distance(pc));
    float eBw = tables_.torsBwR13[mapType(b) * 20 + mapType(d)].get_value(tau, (float)pb.distance(pd));
    e += ((double)eFw + (double)eBw) * 0.5;
  }
  return e;
}

// Only quadruples of four real residues carry the R14 term, so a range that
// reaches a dummy scores exactly the terms that the chain total scores.
template <bool Old>
double ProteinTorsionTerm::torsR14(Range range) const {
  const ProteinStructure& ps = protein_;
  double e = 0.0;
  // The second residue i runs from first + 1 to last - 2, kept within 1 .. n - 3, so each
  // quadruple i - 1 .. i + 2 lies inside both the range and the array: for range 0 .. 9 with 50
  // residues, i runs 1 .. 7.
  int lo = range.first + 1 < 1 ? 1 : range.first + 1;
  int hi = range.last - 2 > ps.numberOfResidues_with_dummies - 3 ? ps.numberOfResidues_with_dummies - 3
                                                                 : range.last - 2;
  for (int i = lo; i <= hi; ++i) {
    const AAResidue* b = &ps.residues[i];
    const AAResidue* a = b->prev;
    const AAResidue* c = b->next;
    if (!isReal(a) || !isReal(b) || !isReal(c) || !isReal(c->next)) continue;
    const AAResidue* d = c->next;
    const Point3D& pa = pos<Old>(a->atomCA);
    float tau = (float)pa.torsionalAngle(pos<Old>(b->atomCA), pos<Old>(c->atomCA), pos<Old>(d->atomCA));
    // The types index the table directly, without mapType, because the check above has already
    // excluded dummies.
    e += tables_.torsR14[b->residue_type * 20 + c->residue_type].get_value(
        tau, (float)pa.distance(pos<Old>(d->atomCA)));
  }
  return e;
}

template <bool Old>
double ProteinTorsionTerm::rangeEnergy(Range range) const {
  // The restraint penalties are added to e one at a time after both torsion sums, over the same
  // range clamped to 0 .. n - 1.
  double e = torsR13<Old>(range) + torsR14<Old>(range);
  const int n = protein_.numberOfResidues_with_dummies;
  PositionRestraints::addProteinRange<Old>(protein_, range.first < 0 ? 0 : range.first,
                                           range.last >= n ? n - 1 : range.last, &e);
  return e;
}

// Explicit instantiations let other translation units call these templates, whose bodies exist
// only here.
template double ProteinTorsionTerm::rangeEnergy<true>(Range) const;
template double ProteinTorsionTerm::rangeEnergy<false>(Range) const;
template double ProteinTorsionTerm::torsR13<true>(Range) const;
template double ProteinTorsionTerm::torsR13<false>(Range) const;
template double ProteinTorsionTerm::torsR14<true>(Range) const;
template double ProteinTorsionTerm::torsR14<false>(Range) const;

void ProteinTorsionTerm::computeTotal() {
  double sum = 0.0;
  for (int c = 0; c < protein_.numberOfChains; ++c) {
    Range r;
    r.first = protein_.chains[c].first;
    r.last = protein_.chains[c].last;
    sum += rangeEnergy<false>(r);
  }
  trial_ = sum;
}

void ProteinTorsionTerm::computeChange(const Move& move) {
  // Only the terms of move.range are recomputed: the accepted sum loses their accepted values and
  // gains their trial ones.
  trial_ = accepted_ - rangeEnergy<true>(move.range) + rangeEnergy<false>(move.range);
}

void ProteinTorsionTerm::report() const { ::report("\t\tlocal  terms   energy: %lf\n", trial_); }

// ---------------------------------------------------------------------------
// Pseudo-atom contacts

ProteinPairTerm::ProteinPairTerm(ProteinStructure& protein, const ProteinTables& tables)
    : EnergyTerm("protein pairs", Part::Protein), protein_(protein), tables_(tables) {}

template <bool Old>
double ProteinPairTerm::residuePairEnergy(const AAResidue* r1, const AAResidue* r2) const {
  double e = 0.0;
  // Rows are picked by r1's pseudo-atom type and columns by r2's, so swapping r1 and r2 can change
  // the result. A pair within the squared contact distance adds its contact value, or the clash
  // penalty when it is at or below the squared minimum distance; a pair beyond the contact
  // distance adds nothing.
  for (int i = 0; i < r1->numberOfPsAtoms; ++i) {
    const Atom& a1 = r1->psAtoms[i];
    const Point3D& p1 = pos<Old>(a1);
    const double* cntRow = tables_.cntDistsSqr[a1.psAtomType];
    const double* minRow = tables_.minDistsSqr[a1.psAtomType];
    const double* valRow = tables_.interactVals[a1.psAtomType];
    for (int k = 0; k < r2->numberOfPsAtoms; ++k) {
      const Atom& a2 = r2->psAtoms[k];
      double d2 = p1.squaredDistance(pos<Old>(a2));
      int t2 = a2.psAtomType;
      if (d2 < cntRow[t2]) e += d2 > minRow[t2] ? valRow[t2] : CLASH_PENALTY;
    }
  }
  return e;
}

// A pair is always scored with the lower-indexed residue first, so that a
// move scores it exactly as the full sum does even for a matrix that is not
// symmetric.
template <bool Old>
double ProteinPairTerm::rangeEnergy(Range range) const {
  const ProteinStructure& ps = protein_;
  double e = 0.0;
  // Pairs among moved residues are taken once, from the lower one. With moved 3 .. 5, j = 3 pairs
  // with every other residue, j = 4 skips 3 and itself, and j = 5 skips 3 .. 5. Each unmoved
  // residue pairs with every moved one, and a moved j of type -1 is skipped.
  const int m1 = range.firstMoved;
  const int m2 = range.lastMoved;
  for (int j = m1; j <= m2; ++j) {
    if (j < 0 || j >= ps.numberOfResidues_with_dummies) continue;
    const AAResidue* rj = &ps.residues[j];
    if (rj->residue_type == -1) continue;
    const Point3D& caJ = pos<Old>(rj->atomCA);
    for (int c = 0; c < ps.numberOfChains; ++c) {
      for (int l = ps.chains[c].first; l <= ps.chains[c].last; ++l) {
        if (l == j || (l >= m1 && l <= j)) continue;
        const AAResidue* rl = &ps.residues[l];
        if (caJ.squaredDistance(pos<Old>(rl->atomCA)) < PAIR_CUTOFF_SQR)
          e += l < j ? residuePairEnergy<Old>(rl, rj) : residuePairEnergy<Old>(rj, rl);
      }
    }
  }
  return e;
}

template double ProteinPairTerm::residuePairEnergy<true>(const AAResidue*, const AAResidue*) const;
template double ProteinPairTerm::residuePairEnergy<false>(const AAResidue*, const AAResidue*) const;
template double ProteinPairTerm::rangeEnergy<true>(Range) const;
template double ProteinPairTerm::rangeEnergy<false>(Range) const;

void ProteinPairTerm::computeTotal() {
  // With no chains the term is zero, and chains[-1] is never read. Otherwise every index from the
  // first chain's first residue to the last chain's last counts as moved, so the same routine
  // yields each pair once.
  if (protein_.numberOfChains <= 0) {
    trial_ = 0.0;
    return;
  }
  Range r;
  r.firstMoved = protein_.chains[0].first;
  r.lastMoved = protein_.chains[protein_.numberOfChains - 1].last;
  trial_ = rangeEnergy<false>(r);
}

void ProteinPairTerm::computeChange(const Move& move) {
  // rangeEnergy visits every pair that has a moved residue, first on the accepted coordinates and
  // then on the trial ones.
  trial_ = accepted_ - rangeEnergy<true>(move.range) + rangeEnergy<false>(move.range);
}

void ProteinPairTerm::report() const { ::report("\t\tpairwise terms energy: %lf\n", trial_); }
