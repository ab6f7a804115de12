#include "simulation/ParallelExchange.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Error.hpp"
#include "simulation/ProgressLine.hpp"

int64_t replicaStreamSeed(int64_t runSeed, int index, int stream) {
  uint64_t x = (uint64_t)runSeed;
  x ^= ((uint64_t)(uint32_t)(index + 1) << 32) | (uint32_t)stream;
  // splitmix64's finaliser: every input bit reaches every output bit.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  return (int64_t)(x & 0xFFFFFFFFull);
}

namespace {

// The streams of a replica, numbered for replicaStreamSeed.
enum ReplicaStream { kRnaMoves = 0, kProteinMoves = 1, kSteps = 2, kExchange = 3 };

}  // namespace

ParallelReplicaExchange::ParallelReplicaExchange(int replicaCount, int threads, RankGroup& ranks)
    : numberOfReplicas(replicaCount), requestedThreads_(threads), ranks_(ranks) {
  announceReplicaExchange(numberOfReplicas);
  if (ranks_.size() > numberOfReplicas)
    fatal(
        "%d processes for %d replicas: every process needs at least one replica; start at most %d "
        "processes (mpirun -np %d) or order more replicas with -E\n",
        ranks_.size(), numberOfReplicas, numberOfReplicas, numberOfReplicas);
  // Blocks of consecutive replicas, the first ranks taking one more when
  // the replicas do not divide evenly.
  const int base = numberOfReplicas / ranks_.size();
  const int extra = numberOfReplicas % ranks_.size();
  const int r = ranks_.rank();
  localCount = base + (r < extra ? 1 : 0);
  firstLocal = r * base + (r < extra ? r : extra);
}

void ParallelReplicaExchange::setSimulationParam(InputParam p) {
  if (!forceField) {
    ownForceField_ = std::make_unique<ForceField>(DataDir::locate(p.dataDirectory));
    forceField = ownForceField_.get();
  }
  inputModel_ = std::make_unique<StructureModel>(loadInputStructure(p, forceField->dataDir()));

  // Rank 0 fixes the run seed (drawing one when -R is absent) and passes it
  // on: the sum of its seed and the others' zeros.
  int64_t seed = ranks_.rank() == 0 ? runSeedFrom(p.randomSeed) : 0;
  ranks_.sum(&seed, 1);
  p.randomSeed = seed;
  seedInUse = seed;

  // The ranks set up their replicas in turn, in rank order, as one process
  // sets up all of them in replica order: a replica checks that no other run
  // holds the trajectories of the replicas after it, and those of a later
  // rank must not be open yet (the set-up reports come in order too).
  for (int turn = 0; turn < ranks_.size(); ++turn) {
    if (turn == ranks_.rank()) {
      for (int k = firstLocal; k < firstLocal + localCount; ++k) {
        auto replica = std::make_unique<SimulatedAnnealing>();
        replica->inputModel = inputModel_.get();
        replica->forceField = forceField;
        replica->driverName = "parallel replica exchange";
        replica->setSimulationParamAsReplica(p, k);
        Replica& r = *replica->replica;
        r.rnaStreams.reseed(replicaStreamSeed(seed, k, kRnaMoves));
        r.proteinStream.reseed(replicaStreamSeed(seed, k, kProteinMoves));
        replica->stepStream->reseed(replicaStreamSeed(seed, k, kSteps));
        local_.push_back(std::move(replica));
      }
      fflush(stderr);
    }
    int64_t turnDone = 0;
    ranks_.sum(&turnDone, 1);
  }
  exchangeStream_.reseed(replicaStreamSeed(seed, -1, kExchange));

  const SimulatedAnnealing& any = *local_.front();
  numberOfIterations = any.numberOfIterations;
  writeInterval = any.traWriteInEveryNIterations;
  exchangeInterval = any.exchangeInterval;
  // The levels as each replica computed its own.
  levelTemperatures = any.levels;
  replicaAtLevel.resize((size_t)numberOfReplicas);
  levelOfReplica.resize((size_t)numberOfReplicas);
  for (int k = 0; k < numberOfReplicas; ++k) replicaAtLevel[(size_t)k] = levelOfReplica[(size_t)k] = k;
  exchangesTried.assign((size_t)std::max(0, numberOfReplicas - 1), 0);
  exchangesAccepted.assign((size_t)std::max(0, numberOfReplicas - 1), 0);
  energies_.assign((size_t)numberOfReplicas, 0.0);
  writeOrder_.reserve((size_t)localCount);
  reports_.assign((size_t)localCount, std::string());

  threadsInUse = resolveThreadCount(requestedThreads_, localCount, ranks_.sizeOnThisMachine());
  pool_ = std::make_unique<WorkerPool>(threadsInUse);
  if (ranks_.size() > 1)
    report("process %d of %d: replicas %d to %d on %d thread%s\n\n", ranks_.rank() + 1, ranks_.size(),
           firstLocal + 1, firstLocal + localCount, threadsInUse, threadsInUse == 1 ? "" : "s");
  else
    report("replicas 1 to %d on %d thread%s\n\n", numberOfReplicas, threadsInUse,
           threadsInUse == 1 ? "" : "s");
}

void ParallelReplicaExchange::writeFrames(int forceSnapshot) {
  writeOrder_.clear();
  for (int level = 0; level < numberOfReplicas; ++level)
    if (isLocal(replicaAtLevel[(size_t)level])) writeOrder_.push_back(level);
  const std::function<void(int)> write = [this, forceSnapshot](int i) {
    const int level = writeOrder_[(size_t)i];
    std::string& text = reports_[(size_t)i];
    text.clear();
    ReportCapture capture(&text);
    local(replicaAtLevel[(size_t)level]).writeTraflPdbData(level, forceSnapshot);
  };
  try {
    pool_->run((int)writeOrder_.size(), write);
  } catch (...) {
    printReports();  // what every replica reported up to the error
    throw;
  }
  printReports();
}

void ParallelReplicaExchange::printReports() {
  for (size_t i = 0; i < writeOrder_.size(); ++i) {
    fputs(reports_[i].c_str(), stderr);
    reports_[i].clear();
  }
}

void ParallelReplicaExchange::tryExchanges(int startLevel) {
  for (double& e : energies_) e = 0.0;
  for (int k = firstLocal; k < firstLocal + localCount; ++k)
    energies_[(size_t)k] = local(k).replica->totalEnergy;
  ranks_.sum(energies_.data(), numberOfReplicas);

  // The serial driver's rule, on every rank alike.
  for (int i = startLevel; i < numberOfReplicas - 1; i += 2) {
    const int lower = replicaAtLevel[(size_t)i];
    const int upper = replicaAtLevel[(size_t)i + 1];
    const double delta = (1.0 / levelTemperatures[(size_t)i] - 1.0 / levelTemperatures[(size_t)i + 1]) *
                         (energies_[(size_t)upper] - energies_[(size_t)lower]);
    bool swap = delta <= 0.0;
    if (!swap) swap = std::exp(-delta) > exchangeStream_.uniform();
    ++exchangesTried[(size_t)i];
    if (!swap) continue;
    ++exchangesAccepted[(size_t)i];
    replicaAtLevel[(size_t)i] = upper;
    replicaAtLevel[(size_t)i + 1] = lower;
    levelOfReplica[(size_t)upper] = i;
    levelOfReplica[(size_t)lower] = i + 1;
    if (isLocal(upper)) local(upper).replica->temperature = levelTemperatures[(size_t)i];
    if (isLocal(lower)) local(lower).replica->temperature = levelTemperatures[(size_t)i + 1];
  }
}

void ParallelReplicaExchange::makeSimulation() {
  if (ranks_.rank() == 0) report(".calculating\n\n");
  WallClock start = wallClockNow();

  writeFrames(1);
  ExchangeSchedule schedule(numberOfIterations, writeInterval, exchangeInterval);
  const std::function<void(int)> sweep = [this, &schedule](int i) {
    local_[(size_t)i]->makeNSimulationSteps(schedule.steps());
  };
  // Rank 0 shows the progress: the level-1 replica's energy when it is one
  // of its own, and the lowest energy its replicas wrote.
  ProgressLine progress(
      stderr, ranks_.rank() == 0 && ProgressLine::wanted(local_[0]->replica->reportFramesOnStderr),
      numberOfIterations);
  int64_t done = 0;
  while (schedule.next()) {
    pool_->run(localCount, sweep);
    done += schedule.steps();
    if (schedule.writes()) {
      writeFrames(0);
      const int first = replicaAtLevel[0];
      double lowest = DBL_MAX;
      for (int k = firstLocal; k < firstLocal + localCount; ++k)
        lowest = std::min(lowest, local(k).replica->lowestFrameEnergy);
      progress.update(done, levelTemperatures[0], isLocal(first) ? local(first).replica->totalEnergy : NAN,
                      lowest, elapsedSeconds(start, wallClockNow()));
    }
    if (schedule.exchanges()) tryExchanges(schedule.startLevel());
  }
  progress.finish();
  reportSummary();

  WallClock end = wallClockNow();
  if (ranks_.rank() == 0) {
    fflush(stderr);
    printf("\n Time of doing %ld iterations:  %.3lf seconds\n\n", static_cast<long>(numberOfIterations),
           elapsedSeconds(start, end));
    fflush(stdout);
  }
}

void ParallelReplicaExchange::reportSummary() {
  // Per replica: moves confirmed at first and later, then the running and
  // the recomputed total energy; gathered on rank 0.
  // Also each replica's moves of each kind, tried and accepted, and the
  // lowest energy of its frames with the frame; its last state is written
  // where it runs.
  const size_t n = (size_t)numberOfReplicas;
  const size_t kinds = MoveStatistics::kKinds;
  std::vector<int64_t> counts(2 * n, 0);
  std::vector<double> totals(2 * n, 0.0);
  std::vector<int64_t> moves(2 * kinds * n, 0);
  std::vector<double> lowestEnergies(n, 0.0);
  std::vector<int64_t> lowestFrames(n, 0);
  for (int k = firstLocal; k < firstLocal + localCount; ++k) {
    Replica& r = *local(k).replica;
    counts[2 * (size_t)k] = r.movesConfirmedAtFirst;
    counts[2 * (size_t)k + 1] = r.movesConfirmedLater;
    totals[2 * (size_t)k] = r.totalEnergy;
    r.totalEnergy = r.system.recalcTotalEnergy();
    totals[2 * (size_t)k + 1] = r.totalEnergy;
    for (size_t m = 0; m < kinds; ++m) {
      moves[2 * kinds * (size_t)k + m] = r.moves.tried[m];
      moves[2 * kinds * (size_t)k + kinds + m] = r.moves.accepted[m];
    }
    lowestEnergies[(size_t)k] = r.lowestFrameEnergy;
    lowestFrames[(size_t)k] = r.lowestFrame;
    r.saveFinalState();
  }
  ranks_.sum(counts.data(), (int)counts.size());
  ranks_.sum(totals.data(), (int)totals.size());
  ranks_.sum(moves.data(), (int)moves.size());
  ranks_.sum(lowestEnergies.data(), (int)lowestEnergies.size());
  ranks_.sum(lowestFrames.data(), (int)lowestFrames.size());
  if (ranks_.rank() != 0) return;

  // One write, so that the lines of other ranks do not cut into it.
  std::string text;
  char line[512];
  if (numberOfIterations != 0) {
    for (int level = 0; level < numberOfReplicas; ++level) {
      const size_t k = (size_t)replicaAtLevel[(size_t)level];
      const int64_t atFirst = counts[2 * k], later = counts[2 * k + 1];
      snprintf(
          line, sizeof(line),
          "\nreplica %2d ended at temp. level: %d, temp: %lf\nfor this replica:\nmoves confirmed at first:  "
          "%ld\nmoves confirmed later: %ld\nall moves confirmed: %ld\npercent of confirmed moves: %lf\n"
          "current total energy: %lf\nrecalc. total energy: %lf\n",
          (int)k + 1, level + 1, levelTemperatures[(size_t)level], static_cast<long>(atFirst),
          static_cast<long>(later), static_cast<long>(atFirst + later),
          static_cast<double>(atFirst + later) / static_cast<double>(numberOfIterations), totals[2 * k],
          totals[2 * k + 1]);
      text += line;
    }
  }
  text += exchangeStatistics(levelTemperatures, exchangesTried, exchangesAccepted);
  report("%s", text.c_str());

  // Every replica's files are named as this rank's first replica's are.
  const SimulatedAnnealing& any = *local_.front();
  RunSummary summary = any.runSummaryBase();
  summary.exchangeInterval = exchangeInterval;
  summary.levels = levelTemperatures;
  summary.exchangesTried = exchangesTried;
  summary.exchangesAccepted = exchangesAccepted;
  const std::string& runBase = any.replica->runBaseName;
  const char* extension = snapshotExtension(any.replica->snapshotFormat);
  for (size_t k = 0; k < n; ++k) {
    MoveStatistics m;
    for (size_t i = 0; i < kinds; ++i) {
      m.tried[i] = moves[2 * kinds * k + i];
      m.accepted[i] = moves[2 * kinds * k + kinds + i];
    }
    summary.moves.add(m);
    ReplicaSummary r;
    r.replica = (int)k + 1;
    const std::string base = runBase + Replica::replicaSuffix((int)k);
    r.trajectory = base + ".trafl";
    r.finalLevel = levelOfReplica[k] + 1;
    r.finalKT = levelTemperatures[(size_t)levelOfReplica[k]];
    r.finalState = base + "-final" + extension;
    r.lowestEnergy = lowestEnergies[k];
    r.lowestFrame = (int)lowestFrames[k];
    summary.replicas.push_back(r);
  }
  writeRunSummary(summary);
}
