#ifndef QUILLON_PROTEINMOVES_HPP
#define QUILLON_PROTEINMOVES_HPP

// The Monte Carlo move of the protein part: the C-alphas of residue a and of
// the next residue are displaced (displacements scale with kT) and their
// distances to the neighbouring C-alphas restored; the side chains follow
// their frames. Returns the range of residues whose geometry changed (first
// < 0: no move).

#include "core/Range.hpp"
#include "core/Rng48.hpp"
#include "state/ProteinStructure.hpp"

// A two-residue move at a random residue; numbers from rng, and from
// sideChoice the order of restoration when one of the two C-alphas is frozen.
Range moveChain(ProteinStructure& protein, double kT, Rng48& rng, Rng48& sideChoice);
Range twoAtomsMove(ProteinStructure& protein, int a, double kT, Rng48& rng, Rng48& sideChoice);

#endif
