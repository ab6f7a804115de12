#ifndef QUILLON_MOVE_HPP
#define QUILLON_MOVE_HPP

#include "core/Range.hpp"

// The parts of a system that a move can change.
enum class Part { Rna, Protein };

// What a move changed: the part it moved and the range of records whose
// geometry changed (indices into that part's array).
struct Move {
  Part part = Part::Rna;
  Range range;
};

#endif
