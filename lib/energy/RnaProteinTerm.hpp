#ifndef QUILLON_RNAPROTEINTERM_HPP
#define QUILLON_RNAPROTEINTERM_HPP

#include "core/Range.hpp"
#include "energy/EnergyTerm.hpp"
#include "forcefield/ForceField.hpp"
#include "state/ProteinStructure.hpp"
#include "state/RNAStructure.hpp"

// The RNA-protein interface: every protein pseudo-atom within 10 Å of a
// phosphate of a real nucleotide, looked up in the grid of its type in the
// phosphate's frame, or a clash penalty within sqrt(13) Å.
class RnaProteinTerm : public EnergyTerm {
 public:
  RnaProteinTerm(RNAStructure& rna, ProteinStructure& protein, const RnaProteinTables& tables);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void report() const override;

  // The pairs of nucleotides rnaRange.firstMoved .. lastMoved and residues
  // proteinRange.firstMoved .. lastMoved; Old reads the accepted state.
  template <bool Old>
  double rangeEnergy(Range proteinRange, Range rnaRange) const;

 private:
  // Each part's whole span (firstMoved .. lastMoved): the range of the part
  // that does not move.
  Range rnaWhole() const;
  Range proteinWhole() const;

  RNAStructure& rna_;
  ProteinStructure& protein_;
  const RnaProteinTables& tables_;
};

#endif
