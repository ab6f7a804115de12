/*
 * Computes the RNA-protein interaction energy by pairing each nucleotide phosphate in an index
 * range with each pseudo-atom of the protein residues in another range. A pair closer than
 * sqrt(13) Å adds a fixed clash penalty, and a pair between that and 10 Å adds the value of the
 * pseudo-atom type's grid in the phosphate's local frame. computeTotal scores both parts whole
 * into trial_. computeChange rescores only the moved part against the whole other part, on old and
 * new coordinates, and shifts accepted_ by the difference.
 */
#include "energy/RnaProteinTerm.hpp"

#include "core/Error.hpp"

namespace {

// Clash penalty (kT) of a pseudo-atom within sqrt(13) Å of a phosphate, and
// the squared distances (Å^2) that bound the clash zone and the grid zone.
constexpr double P_PSATOM_CLASH_PENALTY = 6.0;
constexpr double P_PSATOM_CLASH_DIST_SQR = 13.0;
constexpr double P_PSATOM_CUTOFF_DIST_SQR = 100.0;

}  // namespace

RnaProteinTerm::RnaProteinTerm(RNAStructure& rna, ProteinStructure& protein, const RnaProteinTables& tables)
    : EnergyTerm("RNA-protein", Part::RnaProtein), rna_(rna), protein_(protein), tables_(tables) {}

Range RnaProteinTerm::rnaWhole() const {
  Range r;
  // The span runs from the first chain's first index to the last chain's last index, so it needs
  // at least one chain.
  r.firstMoved = rna_.chains[0].first;
  r.lastMoved = rna_.chains[rna_.numberOfChains - 1].last;
  return r;
}

Range RnaProteinTerm::proteinWhole() const {
  Range r;
  r.firstMoved = protein_.chains[0].first;
  r.lastMoved = protein_.chains[protein_.numberOfChains - 1].last;
  return r;
}

template <bool Old>
double RnaProteinTerm::rangeEnergy(Range proteinRange, Range rnaRange) const {
  double energy = 0.0;
  for (int i = rnaRange.firstMoved; i <= rnaRange.lastMoved; i++) {
    const Nucleotide_Base3Atoms& nuc = rna_.nucleotides[i];
    // A nucleotide with baseType -1 adds nothing.
    if (nuc.baseType == -1) continue;
    const Point3D& p = Old ? nuc.atomP.coordsOld : nuc.atomP.coords;
    for (int j = proteinRange.firstMoved; j <= proteinRange.lastMoved; j++) {
      const AAResidue& res = protein_.residues[j];
      if (res.residue_type == -1) continue;
      for (int a = 0; a < res.numberOfPsAtoms; a++) {
        const Atom& ps = res.psAtoms[a];
        const Point3D& at = Old ? ps.coordsOld : ps.coords;
        const double d2 = p.squaredDistance(at);
        // For example, d2 = 50 (about 7.07 Å) takes the grid value, d2 = 12 takes the 6 kT
        // penalty, and d2 = 100 adds nothing.
        if (d2 >= P_PSATOM_CUTOFF_DIST_SQR) continue;
        if (d2 <= P_PSATOM_CLASH_DIST_SQR) {
          energy += P_PSATOM_CLASH_PENALTY;
        } else {
          // The grid is indexed in the phosphate's frame, so the same Old flag picks the frame of
          // the matching state.
          const Point3D local = Old ? nuc.transfPointToLocalUsingPhosVectorsOld(at)
                                    : nuc.transfPointToLocalUsingPhosVectors(at);
          energy += tables_.grids[ps.psAtomType].get_value((float)local.x, (float)local.y, (float)local.z);
        }
      }
    }
  }
  return energy;
}

// Both variants are instantiated here, because callers see only the declaration in the header.
template double RnaProteinTerm::rangeEnergy<true>(Range, Range) const;
template double RnaProteinTerm::rangeEnergy<false>(Range, Range) const;

void RnaProteinTerm::computeTotal() { trial_ = rangeEnergy<false>(proteinWhole(), rnaWhole()); }

void RnaProteinTerm::computeChange(const Move& move) {
  const Range proteinRange = move.part == Part::Protein ? move.range : proteinWhole();
  const Range rnaRange = move.part == Part::Rna ? move.range : rnaWhole();
  const double before = rangeEnergy<true>(proteinRange, rnaRange);
  const double after = rangeEnergy<false>(proteinRange, rnaRange);
  // Pairs with neither member in the moved range keep their energy, so swapping the old sum of the
  // affected pairs for the new one gives the total. This requires accepted_ to hold the total of
  // the accepted state.
  trial_ = accepted_ - before + after;
}

void RnaProteinTerm::report() const {
  ::report("\n\tPROTEIN-RNA energy: %lf\n", trial_);
  ::report("=====================================\n");
}
