#ifndef QUILLON_RNALOCALGEOMETRY_HPP
#define QUILLON_RNALOCALGEOMETRY_HPP

#include "core/Range.hpp"
#include "energy/EnergyTerm.hpp"
#include "state/RNAStructure.hpp"

// The local geometry of the RNA backbone: the P-C4' and C4'-P(next) bond
// lengths, the P-C4'-P and C4'-P-C4' flat angles and the eta-theta
// pseudo-torsions of consecutive nucleotides, each looked up in its table,
// with the position restraints of the nucleotides (PositionRestraints).
// The computation of the trial state caches each nucleotide's bond lengths
// and angles, which the accepted state reads back.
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

  void setWeights(const Weights& weights) { weights_ = weights; }

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void report() const override;

  // The terms of the records range.first .. range.last: their own bonds and
  // angles, the C4'-P-C4' angles to the next record, the eta-theta pairs
  // that reach into the range and the restraint penalties; Old reads the
  // accepted state.
  template <bool Old>
  double rangeEnergy(Range range);

 private:
  RNAStructure& rna_;
  const RnaTables& tables_;
  Weights weights_;
};

#endif
