#ifndef QUILLON_POSITIONRESTRAINTS_HPP
#define QUILLON_POSITIONRESTRAINTS_HPP

#include "core/Range.hpp"
#include "state/Atom.hpp"
#include "state/ProteinStructure.hpp"
#include "state/RNAStructure.hpp"

// Position restraints (-P): an atom with an anchor pays (r - radius)^2 kT
// when it is r Å from its anchor, beyond the radius (its B-factor); a frozen
// atom never moves. Of a nucleotide the P, C4' and glycosidic nitrogen are
// restrained, of a protein residue the C-alpha.
//
// The penalties are part of the local terms of their part (RnaLocalGeometryTerm,
// ProteinTorsionTerm) and are summed in the same accumulator, in the order
// the local terms have always summed them, so that a restrained run's
// energies keep every bit.
class PositionRestraints {
 public:
  // The penalty of the P, C4' and nitrogen of nucleotides first .. last, as
  // one sum; Old reads the accepted positions.
  template <bool Old>
  static double rnaRange(const RNAStructure& rna, int first, int last) {
    double restraints = 0.0;
    for (int k = first; k <= last; k++) {
      const Nucleotide_Base3Atoms& n = rna.nucleotides[k];
      restraints += penalty<Old>(n.atomP);
      restraints += penalty<Old>(n.atomC4);
      restraints += penalty<Old>(n.atomNitrogen);
    }
    return restraints;
  }

  // Adds to *e, one after the other, the penalties of the C-alphas of
  // residues first .. last; Old reads the accepted positions.
  template <bool Old>
  static void addProteinRange(const ProteinStructure& protein, int first, int last, double* e) {
    for (int i = first; i <= last; ++i) *e += penalty<Old>(protein.residues[i].atomCA);
  }

 private:
  template <bool Old>
  static double penalty(const Atom& a) {
    return Old ? a.calcPositionConstraintsEnergyBefore() : a.calcPositionConstraintsEnergyAfter();
  }
};

#endif
