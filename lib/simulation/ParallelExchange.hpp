#ifndef QUILLON_PARALLELEXCHANGE_HPP
#define QUILLON_PARALLELEXCHANGE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Rng48.hpp"
#include "simulation/RankGroup.hpp"
#include "simulation/Simulation.hpp"
#include "simulation/WorkerPool.hpp"

// The seed of stream `stream` of replica `index` (index -1: the exchange
// tests) of a run seeded with runSeed: the run seed and both numbers mixed
// (splitmix64), reduced to the 32 bits an Rng48 keeps. Different replicas
// and streams get unrelated sequences; the same run seed always the same.
int64_t replicaStreamSeed(int64_t runSeed, int index, int stream);

// Replica exchange whose replicas run in parallel: on the threads of a
// WorkerPool and, under MPI, spread over the ranks of a RankGroup (a block of
// consecutive replicas per rank, threads within each).
//
// Every replica owns all its streams (move, conformer, protein, part choice
// and Metropolis test), seeded by replicaStreamSeed from the run seed and its
// index, and the exchange tests draw from a stream of their own. A replica's
// sweeps therefore depend on nothing but its own state and temperature, and
// the trajectories are the same for every number of threads and ranks.
//
// A cycle: every replica runs one write interval, then writes its frame (in
// parallel, each replica's report lines kept apart and printed in level
// order, so that standard error reads as a serial run's), the ranks share
// the replicas' energies (the only values that travel), and every rank makes
// the same exchange tests from its own copy of the exchange stream, so all
// agree on which replica sits at which level (and so at which temperature).
class ParallelReplicaExchange {
 public:
  // threads: -j as given (0: one per core of the machine, shared among the
  // ranks on it). ranks must outlive the driver.
  ParallelReplicaExchange(int numberOfReplicas, int threads, RankGroup& ranks);

  // Sets up this rank's replicas as the serial driver sets up each of its
  // replicas (same messages and checks), then seeds their streams.
  void setSimulationParam(InputParam p);
  // The cycles and, on rank 0, the summary of every replica and every pair
  // of neighbouring levels.
  void makeSimulation();

  // The tables of this process's replicas: set by the caller, or found from
  // the record's data directory at set-up.
  ForceField* forceField = nullptr;

  int32_t numberOfReplicas = 0;
  int64_t numberOfIterations = 0;
  int32_t writeInterval = 10;
  int64_t exchangeInterval = 10;
  int64_t seedInUse = 0;
  int threadsInUse = 1;

  // Replicas first .. first + count - 1 (0-based) are this rank's.
  int firstLocal = 0;
  int localCount = 0;
  // The replica (0-based) at each level, and the level of each replica.
  std::vector<int> replicaAtLevel;
  std::vector<int> levelOfReplica;
  std::vector<double> levelTemperatures;  // kT
  // Exchange tests between levels i and i + 1, tried and accepted.
  std::vector<int64_t> exchangesTried;
  std::vector<int64_t> exchangesAccepted;

 private:
  bool isLocal(int replica) const { return replica >= firstLocal && replica < firstLocal + localCount; }
  SimulatedAnnealing& local(int replica) { return *local_[(size_t)(replica - firstLocal)]; }
  void writeFrames(int forceSnapshot);
  void printReports();
  void tryExchanges(int startLevel);
  void reportSummary();

  int requestedThreads_;
  RankGroup& ranks_;
  std::vector<std::unique_ptr<SimulatedAnnealing>> local_;
  std::unique_ptr<WorkerPool> pool_;
  Rng48 exchangeStream_;
  std::vector<double> energies_;      // per replica, filled at each exchange
  std::vector<int> writeOrder_;       // this rank's levels, in order, at a write
  std::vector<std::string> reports_;  // the report lines of each write of writeOrder_
  std::unique_ptr<ForceField> ownForceField_;
  std::unique_ptr<StructureModel> inputModel_;
};

#endif
