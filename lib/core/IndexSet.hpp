#ifndef QUILLON_INDEXSET_HPP
#define QUILLON_INDEXSET_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

// A set of indices 0 .. capacity-1, one bit each, that hands its members
// back in increasing order and empties itself on the way. The pair searches
// collect a record's partners from the cells of a neighbour grid in no
// particular order and must visit them in increasing order: marking a bit
// per partner and reading the words between the lowest and the highest one
// costs less than sorting the list. Nothing is allocated after allocate().
class IndexSet {
 public:
  // Room for indices 0 .. capacity-1; the set is empty.
  void allocate(int capacity) {
    words_.assign(((size_t)capacity + 63) / 64, 0);
    low_ = words_.size();
    high_ = 0;
  }
  void add(int k) {
    const size_t w = (size_t)k >> 6;
    words_[w] |= uint64_t{1} << (k & 63);
    if (w < low_) low_ = w;
    if (w > high_) high_ = w;
  }
  // Calls visit(k) for every member in increasing order; the set is empty
  // afterwards (also for what visit adds, which it must not).
  template <class Visit>
  void drain(Visit visit) {
    for (size_t w = low_; w <= high_ && w < words_.size(); ++w) {
      uint64_t bits = words_[w];
      words_[w] = 0;
      while (bits != 0) {
        visit((int)(w * 64 + (size_t)__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
    low_ = words_.size();
    high_ = 0;
  }

 private:
  std::vector<uint64_t> words_;
  size_t low_ = 0, high_ = 0;  // the words that may hold members; low_ > high_ when empty
};

#endif
