/*
 * Scores the RNA backbone's local geometry and caches what it scores, so that repeated passes give
 * the same sums exactly. rangeEnergy does the work: for a range of records it sums bond,
 * flat-angle, eta-theta and position-restraint energies. It takes them from the current
 * coordinates, from the accepted ones, or from kept per-record values. computeTotal and
 * computeChange set the flags recording_, keepingTotal_ and replaying_ for the length of their
 * call. These decide whether a value is read, kept at once, or set aside as pending. accept()
 * moves pending values into the kept arrays, and reject() drops them.
 */
#include "energy/RnaLocalGeometry.hpp"

#include <algorithm>
#include <cmath>

#include "core/Error.hpp"
#include "energy/PositionRestraints.hpp"

namespace {

// Flat angle (radians) at the joint of two consecutive bond vectors u and w.
double flatAngle(const Point3D& u, const Point3D& w, double lenU, double lenW) {
  // Supplement of the angle between the two bond vectors: vectors pointing the same way give π (a
  // straight chain), and opposite ones give 0.
  return M_PI - fastArccos(u.dot(w) / (lenU * lenW));
}

}  // namespace

// Every per-record array spans all records, dummies included, so the indices k, k + 1 and k + 2
// used below address it directly. known_ starts all zero, so the first passes compute everything.
RnaLocalGeometryTerm::RnaLocalGeometryTerm(RNAStructure& rna, const RnaTables& tables)
    : EnergyTerm("RNA local geometry", Part::Rna),
      rna_(rna),
      tables_(tables),
      kept_((size_t)rna.numberOfNucleotides_with_dummies),
      known_((size_t)rna.numberOfNucleotides_with_dummies, 0),
      pending_((size_t)rna.numberOfNucleotides_with_dummies),
      keptBackbone_((size_t)rna.numberOfNucleotides_with_dummies),
      pendingBackbone_((size_t)rna.numberOfNucleotides_with_dummies) {}

template <bool Old>
void RnaLocalGeometryTerm::addEtaThetaEnergy(double* e, int s, int T) {
  const Nucleotide_Base3Atoms* nucleotides = rna_.nucleotides;
  // Member pointer that picks the trial (coords) or accepted (coordsOld) position, so one body
  // serves both states.
  const Point3D Atom::*slot = Old ? &Atom::coordsOld : &Atom::coords;
  for (int k = s; k <= T; k++) {
    // The accepted side and a replaying full pass may reuse kept values. A move's side after may
    // not, because its coordinates differ from those the value came from.
    if ((Old || replaying_) && known_[(size_t)k]) {
      *e += kept_[(size_t)k];
      continue;
    }
    const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
    const Nucleotide_Base3Atoms* n1 = n0 + 1;
    const Nucleotide_Base3Atoms* n2 = n0 + 2;
    double eta = (n0->atomC4.*slot).torsionalAngle(n1->atomP.*slot, n1->atomC4.*slot, n2->atomP.*slot);
    double theta = (n1->atomP.*slot).torsionalAngle(n1->atomC4.*slot, n2->atomP.*slot, n2->atomC4.*slot);
    const double value = weights_.etaTheta * tables_.etaTheta.get_value((float)eta, (float)theta);
    *e += value;
    // Values computed on the accepted state, or by a full pass over settled coordinates, describe
    // the accepted state and are kept at once. The side after of a move goes only to pending_, so
    // a rejected move leaves kept_ untouched.
    if (Old || keepingTotal_) {
      kept_[(size_t)k] = value;
      known_[(size_t)k] = 1;
    } else if (recording_) {
      pending_[(size_t)k] = value;
    }
  }
  // An empty range (s > T) leaves the pending range as computeChange reset it, so accept() copies
  // nothing.
  if (!Old && recording_ && s <= T) {
    pendingFirst_ = s;
    pendingLast_ = T;
  }
}

void RnaLocalGeometryTerm::accept() {
  EnergyTerm::accept();
  // With pendingLast_ at -1, this loop and the next do nothing; that is the case after a rejected
  // move or a pass that recorded nothing.
  for (int k = pendingFirst_; k <= pendingLast_; k++) {
    kept_[(size_t)k] = pending_[(size_t)k];
    known_[(size_t)k] = 1;
  }
  pendingLast_ = -1;
  for (int k = pendingBackboneFirst_; k <= pendingBackboneLast_; k++) {
    Backbone& b = keptBackbone_[(size_t)k];
    const Backbone& p = pendingBackbone_[(size_t)k];
    b.pc = p.pc;
    b.cp = p.cp;
    b.pcp = p.pcp;
    // Records past pendingAngleLast_ had no C4'-P-C4' angle computed on the side after, so their
    // kept cpc stays as it was.
    if (k <= pendingAngleLast_) b.cpc = p.cpc;
  }
  pendingBackboneLast_ = pendingAngleLast_ = -1;
}

void RnaLocalGeometryTerm::reject() {
  EnergyTerm::reject();
  pendingLast_ = pendingBackboneLast_ = pendingAngleLast_ = -1;
}

void RnaLocalGeometryTerm::forgetKeptValues() {
  std::fill(known_.begin(), known_.end(), 0);
  backboneKept_ = false;
  pendingLast_ = pendingBackboneLast_ = pendingAngleLast_ = -1;
}

template <bool Old>
double RnaLocalGeometryTerm::rangeEnergy(Range range) {
  Nucleotide_Base3Atoms* nucleotides = rna_.nucleotides;
  const int f = range.first;
  // A last record with no successor has no C4'-P(next) bond, so it is left out. For example, a
  // range ending at 9 gives L = 8 when record 9's next is null.
  const int L = nucleotides[range.last].next ? range.last : range.last - 1;
  double e = 0.0;
  // Kept values stand for what the accepted state's tables give; the side
  // after of a move and a full pass that keeps its values note them.
  const bool read = backboneKept_ && (Old || replaying_);
  // Where allowed, kept values are read. Otherwise computed values go to keptBackbone_ in a
  // settled full pass, to pendingBackbone_ on a move's side after, and nowhere on the accepted
  // side.
  Backbone* out = Old || read ? nullptr
                  : keepingTotal_ ? keptBackbone_.data()
                  : recording_   ? pendingBackbone_.data()
                                 : nullptr;
  const Backbone* kept = keptBackbone_.data();
  if (L >= f) {
    if (read) {
      for (int k = f; k <= L; k++) e += kept[k].pc;
      for (int k = f; k <= L; k++) e += kept[k].cp;
      for (int k = f; k <= L; k++) e += kept[k].pcp;
    } else if (Old) {
      // Without kept values, the accepted side looks up the Old lengths and angles cached on the
      // records instead of measuring coordsOld.
      for (int k = f; k <= L; k++)
        e += weights_.bonds * tables_.distPC.get_value_linear_extrapol((float)nucleotides[k].distPCOld);
      for (int k = f; k <= L; k++)
        e += weights_.bonds * tables_.distCP.get_value_linear_extrapol((float)nucleotides[k].distCPOld);
      for (int k = f; k <= L; k++)
        e += weights_.angles * tables_.anglePCP.get_value_linear_extrapol((float)nucleotides[k].anglePCPOld);
    } else {
      for (int k = f; k <= L; k++) {
        Nucleotide_Base3Atoms& n = nucleotides[k];
        // Each length is stored on the record as well as scored. The P-C4'-P loop and the
        // C4'-P-C4' angles below reuse it, so this loop must run first.
        n.distPC = n.vecPC.length();
        const double v = weights_.bonds * tables_.distPC.get_value_linear_extrapol((float)n.distPC);
        e += v;
        if (out) out[k].pc = v;
      }
      for (int k = f; k <= L; k++) {
        Nucleotide_Base3Atoms& n = nucleotides[k];
        n.distCP = n.vecCP.length();
        const double v = weights_.bonds * tables_.distCP.get_value_linear_extrapol((float)n.distCP);
        e += v;
        if (out) out[k].cp = v;
      }
      for (int k = f; k <= L; k++) {
        Nucleotide_Base3Atoms& n = nucleotides[k];
        n.anglePCP = flatAngle(n.vecPC, n.vecCP, n.distPC, n.distCP);  // the lengths just computed
        const double v = weights_.angles * tables_.anglePCP.get_value_linear_extrapol((float)n.anglePCP);
        e += v;
        if (out) out[k].pcp = v;
      }
    }
  }
  // The C4'-P-C4' angle of record k also needs record k + 1's P-C4' bond, and S drops L when
  // record L + 1 has no successor. Example: range 5..9, where records 9 and 10 both have a
  // successor, gives L = 9 and S = 9.
  const int S = nucleotides[L + 1].next ? L : L - 1;
  if (!Old && recording_) {
    pendingBackboneFirst_ = f;
    pendingBackboneLast_ = L;
    pendingAngleLast_ = S;
  }
  for (int k = f; k <= S; k++) {
    Nucleotide_Base3Atoms& n = nucleotides[k];
    if (read) {
      e += kept[k].cpc;
    } else if (Old) {
      e += weights_.angles * tables_.angleCPC.get_value_linear_extrapol((float)n.angleCPCOld);
    } else {
      // The bond lengths as computed above; the next nucleotide's beyond L
      // was not.
      const Point3D& w = nucleotides[k + 1].vecPC;
      n.angleCPC = flatAngle(n.vecCP, w, n.distCP, k + 1 <= L ? nucleotides[k + 1].distPC : w.length());
      const double v = weights_.angles * tables_.angleCPC.get_value_linear_extrapol((float)n.angleCPC);
      e += v;
      if (out) out[k].cpc = v;
    }
  }
  // Eta-theta pair k spans records k, k + 1 and k + 2, so the pair starting one record before the
  // range still reaches into it. A chain's first record has no prev, so nothing is taken before
  // it. With range 5..9 and record 5 having a prev, pairs 4..9 are summed.
  const int s = nucleotides[f].prev ? f - 1 : f;
  addEtaThetaEnergy<Old>(&e, s, S);
  // Position restraints cover records f..L, the same records as the bonds.
  return e + PositionRestraints::rnaRange<Old>(rna_, f, L);
}

template double RnaLocalGeometryTerm::rangeEnergy<true>(Range range);
template double RnaLocalGeometryTerm::rangeEnergy<false>(Range range);

void RnaLocalGeometryTerm::computeTotal() {
  // At the start of an iteration every backbone bead is settled (trial and
  // accepted coordinates the same): the values this pass computes are the
  // accepted state's, and it keeps them. A pass in the middle of a move
  // keeps nothing and drops what was kept.
  bool settled = true;
  // Only the backbone beads P and C4' are compared, and the loop stops at the first record that
  // differs.
  for (int k = 0; k < rna_.numberOfNucleotides_with_dummies && settled; k++) {
    const Nucleotide_Base3Atoms& n = rna_.nucleotides[k];
    settled = samePoint(n.atomP.coords, n.atomP.coordsOld) && samePoint(n.atomC4.coords, n.atomC4.coordsOld);
  }
  if (!settled) forgetKeptValues();
  // Settled with every value kept: the pass reads them (the coordinates, and
  // the lengths and angles cached from them, are those they were computed
  // from). Settled otherwise: it computes and keeps them.
  replaying_ = settled && backboneKept_;
  // This yields one of three modes. Not settled: compute without keeping. Settled with kept
  // values: replay them. Settled without them: compute and keep.
  keepingTotal_ = settled && !replaying_;
  double sum = 0.0;
  for (int c = 0; c < rna_.numberOfChains; c++) {
    Range r;
    r.first = rna_.chains[c].first;
    r.last = rna_.chains[c].last;
    sum += rangeEnergy<false>(r);
  }
  // backboneKept_ is set only after the whole pass, so every record's Backbone entry is filled
  // before a later pass reads them.
  if (keepingTotal_) backboneKept_ = true;
  keepingTotal_ = replaying_ = false;
  trial_ = sum;
}

void RnaLocalGeometryTerm::computeChange(const Move& move) {
  // The side before reads kept values where they are known. addEtaThetaEnergy keeps those it
  // computes on accepted coordinates, so a later move over the same records can read them.
  const double before = rangeEnergy<true>(move.range);
  recording_ = true;
  // Cleared so that, if the side after records no eta-theta pairs, accept() copies no stale range.
  pendingLast_ = -1;
  const double after = rangeEnergy<false>(move.range);
  recording_ = false;
  // Only the moved range's difference is applied. For example, accepted_ 10.0, before 2.0 and
  // after 3.5 give trial_ 11.5.
  trial_ = accepted_ - before + after;
}

void RnaLocalGeometryTerm::report() const {
  ::report("\t\tlocal  terms  energy %lf\n\t\twhere:\n", trial_);
  // The breakdown is measured afresh from current coordinates, without kept values or cached
  // lengths. Each weight is applied to its summed component, and position restraints are not
  // listed.
  const Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  double bondsCP = 0.0, bondsPC = 0.0, anglesCPC = 0.0, anglesPCP = 0.0, etaTheta = 0.0;
  for (int c = 0; c < rna_.numberOfChains; c++) {
    const int first = rna_.chains[c].first, last = rna_.chains[c].last;
    for (int k = first; k <= last; k++)
      bondsCP += tables_.distCP.get_value_linear_extrapol((float)nt[k].vecCP.length());
    for (int k = first; k <= last; k++)
      bondsPC += tables_.distPC.get_value_linear_extrapol((float)nt[k].vecPC.length());
    // The C4'-P-C4' angle needs the next record, so this loop stops before the chain's last
    // record, while the bond loops include it.
    for (int k = first; k < last; k++) {
      const Point3D& w = nt[k + 1].vecPC;
      anglesCPC += tables_.angleCPC.get_value_linear_extrapol(
          (float)flatAngle(nt[k].vecCP, w, nt[k].vecCP.length(), w.length()));
    }
    for (int k = first; k <= last; k++) {
      const Nucleotide_Base3Atoms& n = nt[k];
      anglesPCP += tables_.anglePCP.get_value_linear_extrapol(
          (float)flatAngle(n.vecPC, n.vecCP, n.vecPC.length(), n.vecCP.length()));
    }
    for (int k = first; k < last; k++) {
      const Nucleotide_Base3Atoms* n0 = &nt[k];
      const Nucleotide_Base3Atoms* n1 = n0 + 1;
      const Nucleotide_Base3Atoms* n2 = n0 + 2;
      double eta = n0->atomC4.coords.torsionalAngle(n1->atomP.coords, n1->atomC4.coords, n2->atomP.coords);
      double theta = n1->atomP.coords.torsionalAngle(n1->atomC4.coords, n2->atomP.coords, n2->atomC4.coords);
      etaTheta += tables_.etaTheta.get_value((float)eta, (float)theta);
    }
  }
  ::report("\t\t\tbonds (distance)  C4'-P  energy: %8.3lf\n", weights_.bonds * bondsCP);
  ::report("\t\t\tbonds (distance)  P-C4'  energy: %8.3lf\n", weights_.bonds * bondsPC);
  ::report("\t\t\tflat angles   C4'-P-C4'  energy: %8.3lf\n", weights_.angles * anglesCPC);
  ::report("\t\t\tflat angles    P-C4'-P   energy: %8.3lf\n", weights_.angles * anglesPCP);
  ::report("\t\t\ttors. eta vs tors. theta energy: %8.3lf\n", weights_.etaTheta * etaTheta);
}
