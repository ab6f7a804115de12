#ifndef QUILLON_PROTEINTERMS_HPP
#define QUILLON_PROTEINTERMS_HPP

// The terms of the protein part: the C-alpha torsions against distances, and
// the contacts of side-chain pseudo-atoms.

#include "core/Range.hpp"
#include "energy/EnergyTerm.hpp"
#include "state/ProteinStructure.hpp"

// The local terms of the protein: for every four consecutive residues the
// C-alpha pseudo-torsion against the 1-3 distances (forward and backward
// maps, averaged) and, for four real residues, against the 1-4 distance;
// with the position restraints of the C-alphas (PositionRestraints).
class ProteinTorsionTerm : public EnergyTerm {
 public:
  ProteinTorsionTerm(ProteinStructure& protein, const ProteinTables& tables);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void report() const override;

  // The 1-3 and the 1-4 terms of the quadruples in range.first .. range.last;
  // Old reads the accepted state.
  template <bool Old>
  double torsR13(Range range) const;
  template <bool Old>
  double torsR14(Range range) const;
  // The torsions of range.first .. range.last and the restraint penalties
  // of its residues.
  template <bool Old>
  double rangeEnergy(Range range) const;

 private:
  ProteinStructure& protein_;
  const ProteinTables& tables_;
};

// Contacts of pseudo-atoms of residues whose C-alphas are closer than 20 Å:
// the contact energy of their types within the contact distance, a clash
// penalty below 0.9 of the minimum distance.
class ProteinPairTerm : public EnergyTerm {
 public:
  ProteinPairTerm(ProteinStructure& protein, const ProteinTables& tables);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void report() const override;

  // The contacts of one pair of residues, r1's pseudo-atoms first.
  template <bool Old>
  double residuePairEnergy(const AAResidue* r1, const AAResidue* r2) const;
  // Every residue of range.firstMoved .. range.lastMoved with every real
  // residue that is unmoved or a later moved one, each pair once, the lower
  // index first.
  template <bool Old>
  double rangeEnergy(Range range) const;

 private:
  ProteinStructure& protein_;
  const ProteinTables& tables_;
};

#endif
