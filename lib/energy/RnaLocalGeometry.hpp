#ifndef QUILLON_RNALOCALGEOMETRY_HPP
#define QUILLON_RNALOCALGEOMETRY_HPP

#include <vector>

#include "core/Range.hpp"
#include "energy/EnergyTerm.hpp"
#include "state/RNAStructure.hpp"

// The local geometry of the RNA backbone: the P-C4' and C4'-P(next) bond
// lengths, the P-C4'-P and C4'-P-C4' flat angles and the eta-theta
// pseudo-torsions of consecutive nucleotides, each looked up in its table,
// with the position restraints of the nucleotides (PositionRestraints).
// The computation of the trial state caches each nucleotide's bond lengths
// and angles, which the accepted state reads back, and the term keeps the
// energy of every bond, angle and eta-theta pair of the accepted state: a
// move's side before and the full pass at the start of an iteration read
// them instead of looking them up again (the same numbers in the same order,
// so the sums do not change by a bit).
class RnaLocalGeometryTerm : public EnergyTerm {
 public:
  // Factors on the table values (the configuration's BONDS_WEIGHT,
  // ANGLES_WEIGHT and ETA_THETA_WEIGHT): the bonds P-C4' and C4'-P, the
  // two flat angles, and the eta-theta map on top of the scale it was
  // loaded with. A factor of 1 leaves every value as it is, bit for bit.
  struct Weights {
    double bonds = 1.0;
    double angles = 1.0;
    double etaTheta = 1.0;
  };

  RnaLocalGeometryTerm(RNAStructure& rna, const RnaTables& tables);

  void setWeights(const Weights& weights) {
    weights_ = weights;
    forgetKeptValues();
  }

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void accept() override;
  void reject() override;
  void forgetKeptValues() override;
  void report() const override;

  // The terms of the records range.first .. range.last: their own bonds and
  // angles, the C4'-P-C4' angles to the next record, the eta-theta pairs
  // that reach into the range and the restraint penalties; Old reads the
  // accepted state.
  template <bool Old>
  double rangeEnergy(Range range);

 private:
  // The eta-theta energy of the pairs k .. T (nucleotides k, k + 1, k + 2),
  // added to *e in that order. Old reads the value kept for the accepted
  // state where there is one (the same number the torsions would give, so
  // sums do not change by a bit) and keeps what it computes; the side after
  // of a move records its values, which accept() keeps.
  template <bool Old>
  void addEtaThetaEnergy(double* e, int s, int T);

  // The energies of record k's bonds P-C4' and C4'-P(next) and of its flat
  // angles P-C4'-P and C4'-P(next)-C4'(next), as rangeEnergy adds them.
  struct Backbone {
    double pc = 0.0, cp = 0.0, pcp = 0.0, cpc = 0.0;
  };

  RNAStructure& rna_;
  const RnaTables& tables_;
  Weights weights_;
  std::vector<double> kept_;     // per k: the eta-theta energy at the accepted coordinates
  std::vector<char> known_;      // per k: whether kept_ holds it
  std::vector<double> pending_;  // per k: the side after of the move under way
  int pendingFirst_ = 0, pendingLast_ = -1;
  // The accepted state's bond and angle energies of every record, valid
  // (with every eta-theta value known) from a full pass over settled
  // coordinates until forgetKeptValues; the side after of the move under way
  // for records pendingBackboneFirst_ .. Last_ (the C4'-P-C4' angle up to
  // pendingAngleLast_).
  std::vector<Backbone> keptBackbone_, pendingBackbone_;
  bool backboneKept_ = false;
  int pendingBackboneFirst_ = 0, pendingBackboneLast_ = -1, pendingAngleLast_ = -1;
  bool recording_ = false;     // a move's side after is being computed
  bool keepingTotal_ = false;  // a full pass over settled coordinates
  bool replaying_ = false;     // a full pass that reads every kept value
};

#endif
