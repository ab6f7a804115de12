/*
 * Starts MPI only when a launcher's environment variables are present, so a plain start keeps the
 * defaults of one process of rank 0 and makes no MPI calls. The constructor records rank, world
 * size and the number of processes sharing this machine's memory. sum adds arrays across all
 * processes in place, and the destructor and abortAll finalise only when MPI was started.
 */
#include "MpiRanks.hpp"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>

#include "core/Error.hpp"

namespace {

// Variables that Open MPI's mpirun, PMIx launchers (Slurm's srun among them)
// and PMI launchers (MPICH's hydra, Slurm with PMI-2) give their processes.
bool startedByALauncher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (getenv(name)) return true;
  return false;
}

}  // namespace

MpiRanks::MpiRanks(int* argc, char*** argv) {
  if (!startedByALauncher()) return;
  int provided = 0;
  if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    fprintf(stderr,
            "MPI could not be initialised: start the program with mpirun, or without it for one process\n");
    exit(1);
  }
  active_ = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Comm here;
  // Splitting by shared memory groups the processes of one machine; only the group's size is kept,
  // so the communicator is freed at once.
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &here);
  MPI_Comm_size(here, &sizeHere_);
  MPI_Comm_free(&here);
}

MpiRanks::~MpiRanks() {
  if (active_) MPI_Finalize();
}

void MpiRanks::sum(double* values, int count) {
  // With one process the values already are the total, so no MPI call is made.
  if (size_ > 1) MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
}

void MpiRanks::sum(int64_t* values, int count) {
  if (size_ > 1) MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
}

void MpiRanks::abortAll(int status) {
  fflush(stdout);
  fflush(stderr);
  if (active_ && size_ > 1) {
    fprintf(stderr, "process %d of %d ended with the error above: stopping every process of the run\n",
            rank_ + 1, size_);
    fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, status);
  }
  if (active_) MPI_Finalize();
  exit(status);
}
