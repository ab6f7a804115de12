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
  RnaLocalGeometryTerm(RNAStructure& rna, const RnaTables& tables);

  void computeTotal() override;
  void computeChange(const Move& move) override;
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
};

#endif
