#ifndef QUILLON_KEPTPAIRS_HPP
#define QUILLON_KEPTPAIRS_HPP

// Values of pairs of records that a pair term keeps for the accepted state,
// listed per record: a pair is kept under each of its two records, each with
// the value as that record's visits read it. Every record has room for a
// fixed number of partners, so nothing is allocated once it is sized; a pair
// that finds no room is simply not kept there, and whoever asks for it
// computes it. The pairs of a move's side after wait here until the move is
// accepted (they then replace the pairs of the records it moved) or rejected.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Value>
class KeptPairs {
 public:
  struct Pending {
    int32_t i, l;
    Value value;
  };

  // Room for partnersPerRecord partners of each record and for the pairs of
  // a move's side after.
  void resize(int records, int partnersPerRecord, int pendingPairs) {
    room_ = partnersPerRecord;
    count_.assign((size_t)records, 0);
    partners_.resize((size_t)records * (size_t)room_);
    values_.resize((size_t)records * (size_t)room_);
    pending_.resize((size_t)pendingPairs);
  }

  // The value kept in i's list for the pair (i, l), or null.
  const Value* find(int i, int l) const {
    const int32_t* list = &partners_[(size_t)i * (size_t)room_];
    const int n = count_[(size_t)i];
    for (int k = 0; k < n; ++k)
      if (list[k] == l) return &values_[(size_t)i * (size_t)room_ + (size_t)k];
    return nullptr;
  }

  // Keeps value for the pair (i, l) in i's list when it has room.
  void add(int i, int l, const Value& value) {
    int& n = count_[(size_t)i];
    if (n == room_) return;
    partners_[(size_t)i * (size_t)room_ + (size_t)n] = l;
    values_[(size_t)i * (size_t)room_ + (size_t)n] = value;
    ++n;
  }

  // Drops every pair of the records first .. last, from their own lists and
  // from their partners'.
  void dropRecords(int first, int last) {
    for (int i = first; i <= last; ++i) {
      const int32_t* list = &partners_[(size_t)i * (size_t)room_];
      for (int k = 0; k < count_[(size_t)i]; ++k) {
        const int l = list[k];
        if (l < first || l > last) remove(l, i);
      }
      count_[(size_t)i] = 0;
    }
  }

  void clear() { std::fill(count_.begin(), count_.end(), 0); }

  // A move of the records first .. last: its side after comes next.
  void startMove(int first, int last) {
    movedFirst_ = first;
    movedLast_ = last;
    pendingCount_ = 0;
    moving_ = true;
  }
  // The slot of the next pair of the side after, or null when they are full
  // (that pair is then not kept).
  Pending* nextPending() {
    return (size_t)pendingCount_ < pending_.size() ? &pending_[(size_t)pendingCount_++] : nullptr;
  }
  // The move is accepted: the pairs of its records are dropped and keep is
  // handed each pair of its side after. Nothing without a move under way.
  template <class Keep>
  void acceptMove(Keep keep) {
    if (!moving_) return;
    moving_ = false;
    dropRecords(movedFirst_, movedLast_);
    for (int k = 0; k < pendingCount_; ++k) keep(pending_[(size_t)k]);
  }
  void rejectMove() { moving_ = false; }

 private:
  // Drops the pair (i, l) from i's list.
  void remove(int i, int l) {
    int& n = count_[(size_t)i];
    int32_t* list = &partners_[(size_t)i * (size_t)room_];
    Value* values = &values_[(size_t)i * (size_t)room_];
    for (int k = 0; k < n; ++k)
      if (list[k] == l) {
        --n;
        list[k] = list[n];
        values[k] = values[n];
        return;
      }
  }

  int room_ = 0;
  std::vector<int> count_;         // per record
  std::vector<int32_t> partners_;  // room_ per record
  std::vector<Value> values_;      // room_ per record
  std::vector<Pending> pending_;   // the side after of the move under way
  int pendingCount_ = 0;
  int movedFirst_ = 0, movedLast_ = -1;
  bool moving_ = false;
};

#endif
