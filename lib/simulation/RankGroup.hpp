#ifndef QUILLON_RANKGROUP_HPP
#define QUILLON_RANKGROUP_HPP

#include <cstdint>

// The processes of one run (MPI ranks) as the replica-exchange driver sees
// them: its rank, how many there are, and an element-wise sum that leaves
// the same result on every rank. A rank fills the entries of its own
// replicas and leaves the others 0, so that the sum gathers every rank's
// values everywhere. The default is the one process of a run without MPI,
// whose sums change nothing.
class RankGroup {
 public:
  virtual ~RankGroup() = default;
  virtual int rank() const { return 0; }
  virtual int size() const { return 1; }
  // Processes of the run on this machine (they share its cores).
  virtual int sizeOnThisMachine() const { return 1; }
  virtual void sum(double* /*values*/, int /*count*/) {}
  virtual void sum(int64_t* /*values*/, int /*count*/) {}
};

#endif
