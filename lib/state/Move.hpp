#ifndef QUILLON_MOVE_HPP
#define QUILLON_MOVE_HPP

#include "core/Range.hpp"

// The parts of a system: a move changes the RNA or the protein part; an
// energy term belongs to one of them or to the RNA-protein interface.
enum class Part { Rna, Protein, RnaProtein };

// What a move changed: the part it moved and the range of records whose
// geometry changed (indices into that part's array).
struct Move {
  Part part = Part::Rna;
  Range range;
};

#endif
