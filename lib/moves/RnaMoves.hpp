#ifndef QUILLON_RNAMOVES_HPP
#define QUILLON_RNAMOVES_HPP

// The Monte Carlo moves of the RNA part. Each move changes the trial
// coordinates of the state (coords) and rebuilds the frames it touched, and
// returns the range of records whose geometry changed; first < 0 means that
// the move was refused and nothing changed. Displacements scale with the
// temperature kT; every random number comes from the stream handed in.

#include <cstdint>

#include "core/Range.hpp"
#include "core/Rng48.hpp"
#include "state/RNAStructure.hpp"

// How the RNA moves are chosen: the fractions of two-atom, one-atom and base
// (conformer) moves; the rest are fragment moves. And how far they go: an
// atom the move displaces goes up to moveSize x kT (Å) in any direction.
struct RnaMoveFractions {
  static constexpr double kDefaultMoveSize = 0.9;
  double twoAtoms = 0.44;
  double oneAtom = 0.45;
  double nitrogen = 0.1;
  double moveSize = kDefaultMoveSize;

  // The rest are fragment moves.
  double fragment() const { return 1.0 - twoAtoms - oneAtom - nitrogen; }

  // The move code (0 base, 1 one-atom, 2 two-atom, 3 fragment) for a draw u.
  int choose(double u) const;
};

// The streams the RNA moves draw from: one for the moves, and one per base
// type (A, C, G, U) for the conformer draws of the base move.
struct RnaStreams {
  Rng48 moves;
  Rng48 conformers[4];

  // Every stream starts from the same seed.
  void reseed(int64_t seed);
};

// One move of the kind the fractions choose, drawn from streams.moves; the
// records it touched are marked for the next save of the best coordinates.
// kind (when given) receives the move code of RnaMoveFractions::choose.
Range moveChain(RNAStructure& rna, const RnaMoveFractions& fractions, double kT, RnaStreams& streams,
                int* kind = nullptr);

// A new base conformer for a random real nucleotide, drawn from its base
// type's library (by the eta-theta class of the nucleotide when it has both
// neighbours).
Range sampleNitrogenLocation(RNAStructure& rna, RnaStreams& streams);

// Moves the P or the C4' of record i (a random one without i).
Range oneAtomMove(RNAStructure& rna, double kT, Rng48& rng);
Range oneAtomMove(RNAStructure& rna, int i, double kT, Rng48& rng);

// Moves two bonded backbone atoms of a random record and restores their bond
// lengths: its P and C4', or its C4' and the next P.
Range twoAtomsMove(RNAStructure& rna, double kT, Rng48& rng);
Range twoAtomsMove_P_C4(RNAStructure& rna, int i, double kT, Rng48& rng);
Range twoAtomsMove_C4_P(RNAStructure& rna, int i, double kT, Rng48& rng);

// Moves the backbone between two records of one chain as a rigid body whose
// ends follow displaced end atoms.
Range fragmentMove(RNAStructure& rna, double kT, Rng48& rng);
// The fragment move on records s < e of one chain (e may be its dummy), from
// the frozen-atom check on.
Range fragmentMove(RNAStructure& rna, int s, int e, double kT, Rng48& rng);

#endif
