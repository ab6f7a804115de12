#ifndef QUILLON_MPIRANKS_HPP
#define QUILLON_MPIRANKS_HPP

#include "simulation/RankGroup.hpp"

// The processes of a run started by an MPI launcher (mpirun, mpiexec, srun):
// MPI is initialised only when the environment shows such a launcher, so that
// a plain start of the program stays one process without MPI. Only the main
// thread calls MPI.
class MpiRanks : public RankGroup {
 public:
  MpiRanks(int* argc, char*** argv);
  // Finalises MPI after a completed run.
  ~MpiRanks() override;
  MpiRanks(const MpiRanks&) = delete;
  MpiRanks& operator=(const MpiRanks&) = delete;

  int rank() const override { return rank_; }
  int size() const override { return size_; }
  int sizeOnThisMachine() const override { return sizeHere_; }
  void sum(double* values, int count) override;
  void sum(int64_t* values, int count) override;

  // Ends every process of the run with status (after this process printed
  // its message): the others may be waiting for it in an exchange.
  [[noreturn]] void abortAll(int status);
  bool active() const { return active_; }

 private:
  bool active_ = false;
  int rank_ = 0;
  int size_ = 1;
  int sizeHere_ = 1;
};

#endif
