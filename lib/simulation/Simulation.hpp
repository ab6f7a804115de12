#ifndef QUILLON_SIMULATION_HPP
#define QUILLON_SIMULATION_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Rng48.hpp"
#include "forcefield/ForceField.hpp"
#include "simulation/InputParam.hpp"
#include "simulation/Replica.hpp"
#include "simulation/RunSummary.hpp"

// Called with a replica just before each of its trajectory frames is written
// (a caller that records a run, such as the regression test).
using FrameObserver = std::function<void(const Replica& replica)>;

// More replicas than this are refused.
constexpr int N_REPLICAS_LIMIT_WARNING = 40;

// The run seed: randomSeed (-R), or, when it is 0, a fresh one from the
// system's entropy source; from 1 to 2^31 - 1 then, so that -R takes it back
// as it is printed.
int64_t runSeedFrom(int64_t randomSeed);

// The opening lines of a replica-exchange run; more replicas than
// N_REPLICAS_LIMIT_WARNING are refused here, before any is built.
void announceReplicaExchange(int numberOfReplicas);

// When replica exchange writes frames and tries exchanges: every replica
// runs to the next iteration that is a multiple of the write interval or of
// the exchange interval; there it writes its frame, then the exchanges are
// tried, between levels 2-3, 4-5, ... and 1-2, 3-4, ... in turn. The run
// ends with the first write at or after the last iteration.
class ExchangeSchedule {
 public:
  ExchangeSchedule(int64_t iterations, int64_t writeInterval, int64_t exchangeInterval)
      : iterations_(iterations), writeEvery_(writeInterval), exchangeEvery_(exchangeInterval) {}
  // Moves to the next event; false when the run is over.
  bool next();
  int steps() const { return (int)steps_; }  // iterations to run up to it
  bool writes() const { return writes_; }
  bool exchanges() const { return exchanges_; }
  int startLevel() const { return startLevel_; }  // 0-based lower level of the first pair

 private:
  int64_t iterations_, writeEvery_, exchangeEvery_;
  int64_t done_ = 0, nextWrite_ = 0, nextExchange_ = 0, steps_ = 0;
  bool writes_ = false, exchanges_ = false, over_ = false;
  int startLevel_ = 0;  // flipped before each exchange: 1 first
};

// The kT of the -E levels of replica exchange: REPLICA_TEMPERATURES when the
// configuration lists them (checked: one per replica, above 0, rising),
// otherwise REPLICA_SPACING between finalTemp and initTemp.
std::vector<double> replicaLadder(const InputParam& p, double finalTemp, double initTemp);

// The report of the exchange tests between each pair of neighbouring levels
// (kT of each level in levels): tried, accepted and the accepted fraction.
std::string exchangeStatistics(const std::vector<double>& levels, const std::vector<int64_t>& tried,
                               const std::vector<int64_t>& accepted);

// A simulation scheme over one system.
class Simulation {
 public:
  virtual void setSimulationParam(InputParam p) = 0;
  virtual int64_t getNumberOfIterations(InputParam p) = 0;
  virtual void makeSimulation() = 0;
  virtual ~Simulation() {}
};

// Monte Carlo of one system with a temperature that changes linearly from
// initTemp to finalTemp; also one replica of the replica-exchange scheme, at a
// fixed temperature.
class SimulatedAnnealing : public Simulation {
 public:
  SimulatedAnnealing() = default;
  ~SimulatedAnnealing() override;
  SimulatedAnnealing(const SimulatedAnnealing&) = delete;
  SimulatedAnnealing& operator=(const SimulatedAnnealing&) = delete;

  // Reads the configuration, seeds the step stream, builds the replica and
  // checks the schedule.
  void setSimulationParam(InputParam p) override;
  int64_t getNumberOfIterations(InputParam p) override;
  // Runs the annealing loop and the end-of-run report.
  void makeSimulation() override;

  // Creates the replica and builds its system from the record.
  void chooseTypeOfChain(InputParam p);
  // Reads the configuration file named in param into this driver and *param.
  void readConfigFile(InputParam* param);

  // Replica-exchange operations: set-up as replica k (0-based), n steps at a
  // fixed temperature, one trajectory write at a level, the ending report.
  void setSimulationParamAsReplica(InputParam p, int replicaIndex);
  void makeNSimulationSteps(int n);
  void writeTraflPdbData(int level, int forceSnapshot);
  void displayEndingInfo(int level);

  // Writes the run record beside the replica's trajectory (<base>.record):
  // what the set-up of p ended with (see io/RunRecord.hpp). replicas is the
  // number of replicas of replica exchange, 0 for annealing.
  void writeRunRecord(const InputParam& p, int replicas) const;
  // The run summary's lines of the whole run, and this replica's row when
  // it ends at level (0-based).
  RunSummary runSummaryBase() const;
  ReplicaSummary replicaSummary(int level) const;

  int64_t numberOfIterations = 0;
  Replica* replica = nullptr;
  // The tables the replica's system points to: set by the caller, or the
  // driver's own, found from the record's data directory at set-up.
  ForceField* forceField = nullptr;
  // The structure the replica starts from: set by the caller, or read from
  // the record's input file at set-up.
  const StructureModel* inputModel = nullptr;
  // The stream of the part choices and Metropolis tests: this driver's own,
  // or the one replica exchange shares between its replicas.
  Rng48* stepStream = &ownStepStream;
  int32_t writePdbListFlag = 0;
  double tempStep = 0.0;   // kT per iteration
  double initTemp = 0.95;  // kT
  double finalTemp = 0.5;  // kT
  int32_t traWriteInEveryNIterations = 10;
  // As a replica of replica exchange: the kT of every level, lowest first,
  // and the iterations between exchange attempts.
  std::vector<double> levels;
  int64_t exchangeInterval = 10;
  int64_t seedInUse = 0;        // the run seed given to the system (from -R or the clock)
  FrameObserver frameObserver;  // may be empty
  // How the run drives its replicas, for the run record: "annealing",
  // "replica exchange" (one shared step stream) or "parallel replica
  // exchange" (every replica on its own streams, -j and MPI).
  const char* driverName = "annealing";

 private:
  void setDefaults();
  Rng48 ownStepStream;
  std::unique_ptr<ForceField> ownForceField;
  std::unique_ptr<StructureModel> ownInputModel;
};

// Replica-exchange Monte Carlo: numberOfReplicas annealing drivers at fixed
// temperature levels from finalTemp (level 0) to initTemp, which swap levels
// by the replica-exchange Metropolis rule after every write interval.
class ReplicaExchangeMethod {
 public:
  explicit ReplicaExchangeMethod(int numberOfReplicas);
  ~ReplicaExchangeMethod();
  ReplicaExchangeMethod(const ReplicaExchangeMethod&) = delete;
  ReplicaExchangeMethod& operator=(const ReplicaExchangeMethod&) = delete;

  void setSimulationParam(InputParam p);
  void makeSimulation();
  // One exchange attempt between the levels i and i + 1.
  void tryExchange(int level);

  SimulatedAnnealing** replicas = nullptr;  // entry k: replica at level k
  int64_t numberOfIterations = 0;
  int32_t numberOfReplicas = 0;
  double* replicaTemperatures = nullptr;  // kT of each level
  // Exchange tests between levels i and i + 1, tried and accepted.
  std::vector<int64_t> exchangesTried;
  std::vector<int64_t> exchangesAccepted;
  // One stream for every replica's part choices and Metropolis tests, in
  // replica order, and for the exchange tests.
  Rng48 stepStream;
  // One set of tables for every replica: set by the caller, or found from
  // the record's data directory at set-up.
  ForceField* forceField = nullptr;
  // The structure every replica starts from: set by the caller, or read once
  // from the record's input file at set-up.
  const StructureModel* inputModel = nullptr;

 private:
  std::unique_ptr<ForceField> ownForceField;
  std::unique_ptr<StructureModel> ownInputModel;
};

// Wall clock with millisecond resolution.
struct WallClock {
  int64_t seconds = 0;
  int milliseconds = 0;
};
WallClock wallClockNow();
// Elapsed seconds: whole-second difference plus millisecond difference.
double elapsedSeconds(const WallClock& start, const WallClock& end);

#endif
