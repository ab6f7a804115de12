#include "CommandLine.hpp"
#include "core/Error.hpp"
#ifdef QUILLON_WITH_MPI
#include "MpiRanks.hpp"
#endif

static int programMain(int argc, char** argv, RankGroup& ranks) {
  report("\nQuillon + PROTEIN ver. 0.60\n\n");
  report(" module Quillon compiled as Quillon3: 3 atoms per base\n\n");

  runQuillon(argc, argv, ranks);
  return 0;
}

int main(int argc, char** argv) {
#ifdef QUILLON_WITH_MPI
  // Under an MPI launcher the replicas are spread over its processes; an
  // error on one of them, printed there, stops them all.
  MpiRanks ranks(&argc, &argv);
  const int status = runMain([&] { return programMain(argc, argv, ranks); });
  if (status != 0) ranks.abortAll(status);
  return status;
#else
  RankGroup ranks;
  return runMain([&] { return programMain(argc, argv, ranks); });
#endif
}
