#ifndef QUILLON_KEPTPAIRS_HPP
#define QUILLON_KEPTPAIRS_HPP

// Values of pairs of records that a pair term keeps for the accepted state,
// listed per record: a pair is kept under each of its two records, each with
// the value as that record's visits read it, or under neither. Every record
// has room for a fixed number of partners, so nothing is allocated once it is
// sized; a pair that finds no room in either list is not kept, and whoever
// asks for it computes it. The pairs of a move's side after wait here until
// the move is accepted (they then replace the pairs of the records it moved)
// or rejected.
//
// Each list is in increasing order of partner, and the lists are complete()
// while they hold every pair their term would visit on the accepted state: a
// full pass can then read them record after record, in the order a search
// over every pair visits them, instead of searching.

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
    complete_ = false;
  }

  // The value kept in i's list for the pair (i, l), or null.
  const Value* find(int i, int l) const {
    const int32_t* list = &partners_[(size_t)i * (size_t)room_];
    const int n = count_[(size_t)i];
    for (int k = 0; k < n && list[k] <= l; ++k)
      if (list[k] == l) return &values_[(size_t)i * (size_t)room_ + (size_t)k];
    return nullptr;
  }

  // Keeps the pair (i, l) under both records, valueI in i's list and valueL
  // in l's, when both have room; otherwise under neither, and the lists are
  // no longer complete. The pair must not be kept yet.
  void add(int i, int l, const Value& valueI, const Value& valueL) {
    if (count_[(size_t)i] == room_ || count_[(size_t)l] == room_) {
      complete_ = false;
      return;
    }
    insert(i, l, valueI);
    insert(l, i, valueL);
  }

  // Calls visit(i, l, value) for every kept pair with i in first .. last, in
  // increasing order of i and then of l, a pair of two records of the
  // interval once, from its lower one: the order in which the pair search of
  // a move that changed first .. last visits them (over every record: the
  // order of a full pass).
  template <class Visit>
  void forEachPairOf(int first, int last, Visit visit) const {
    for (int i = first; i <= last; ++i) {
      const int32_t* list = &partners_[(size_t)i * (size_t)room_];
      const Value* values = &values_[(size_t)i * (size_t)room_];
      const int n = count_[(size_t)i];
      for (int k = 0; k < n; ++k) {
        const int l = list[k];
        if (l < first || l > i) visit(i, l, values[k]);
      }
    }
  }

  // Whether the lists hold every pair of the accepted state that their term
  // visits (see above). A term sets it before a full pass that keeps every
  // pair it visits; a pair left out for want of room clears it again.
  bool complete() const { return complete_; }
  void setComplete() { complete_ = true; }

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

  void clear() {
    std::fill(count_.begin(), count_.end(), 0);
    complete_ = false;
  }

  // A move of the records first .. last: its side after comes next.
  void startMove(int first, int last) {
    movedFirst_ = first;
    movedLast_ = last;
    pendingCount_ = 0;
    pendingFull_ = false;
    moving_ = true;
  }
  // The slot of the next pair of the side after, or null when they are full
  // (that pair is then not kept).
  Pending* nextPending() {
    if ((size_t)pendingCount_ < pending_.size()) return &pending_[(size_t)pendingCount_++];
    pendingFull_ = true;
    return nullptr;
  }
  // The move is accepted: the pairs of its records are dropped and keep is
  // handed each pair of its side after. Nothing without a move under way.
  template <class Keep>
  void acceptMove(Keep keep) {
    if (!moving_) return;
    moving_ = false;
    dropRecords(movedFirst_, movedLast_);
    if (pendingFull_) complete_ = false;  // pairs of the side after went unkept
    for (int k = 0; k < pendingCount_; ++k) keep(pending_[(size_t)k]);
  }
  void rejectMove() { moving_ = false; }

 private:
  // Puts the pair (i, l) into i's list, which has room, at its place.
  void insert(int i, int l, const Value& value) {
    int& n = count_[(size_t)i];
    int32_t* list = &partners_[(size_t)i * (size_t)room_];
    Value* values = &values_[(size_t)i * (size_t)room_];
    int k = n;
    for (; k > 0 && list[k - 1] > l; --k) {
      list[k] = list[k - 1];
      values[k] = values[k - 1];
    }
    list[k] = l;
    values[k] = value;
    ++n;
  }

  // Drops the pair (i, l) from i's list.
  void remove(int i, int l) {
    int& n = count_[(size_t)i];
    int32_t* list = &partners_[(size_t)i * (size_t)room_];
    Value* values = &values_[(size_t)i * (size_t)room_];
    int k = 0;
    while (k < n && list[k] != l) ++k;
    if (k == n) return;
    for (--n; k < n; ++k) {
      list[k] = list[k + 1];
      values[k] = values[k + 1];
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
  bool pendingFull_ = false;  // the move under way had more pairs than slots
  bool complete_ = false;
};

#endif
