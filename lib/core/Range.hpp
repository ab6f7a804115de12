#ifndef QUILLON_RANGE_HPP
#define QUILLON_RANGE_HPP

#include <cstdint>

// The result of every move and the entry type of the chain tables: residue
// indices into a part's array (dummies included). first < 0 means no move.
struct Range {
  int32_t first = -1;
  int32_t last = -1;
  int32_t spare = -1;
  int32_t firstMoved = -1;
  int32_t lastMoved = -1;
};

#endif
