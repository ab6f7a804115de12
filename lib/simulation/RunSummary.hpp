#ifndef QUILLON_RUNSUMMARY_HPP
#define QUILLON_RUNSUMMARY_HPP

// What a run did, told once at its end: the acceptance of each kind of move,
// the exchanges between neighbouring temperature levels, the lowest energy
// and the frame that holds it, and where each replica's last state is. The
// same text goes to standard error and to "<run>.summary" beside the
// trajectories (docs/run-summary.md), which the report page reads.
//
// Also the temperature ladder of replica exchange: evenly spaced levels
// (the default), geometric ones, or a list given in the configuration.

#include <cstdint>
#include <string>
#include <vector>

// Attempts and accepted moves of each kind: the RNA move codes of
// RnaMoveFractions::choose (0 base, 1 one-atom, 2 two-atom, 3 fragment),
// then the protein moves. An attempt the move itself refused (a frozen
// atom) counts as tried and not accepted.
struct MoveStatistics {
  static constexpr int kKinds = 5;
  static constexpr int kProtein = 4;
  static const char* const kNames[kKinds];
  int64_t tried[kKinds] = {};
  int64_t accepted[kKinds] = {};

  void add(const MoveStatistics& other);
};

// How the levels of a ladder lie between the lowest and highest kT.
enum class LadderSpacing { Linear, Geometric };

// The kT of each of n >= 2 levels, lowest first. Linear: evenly spaced
// (level k at k (highest - lowest) / (n - 1) + lowest, as replica exchange
// always placed them). Geometric: a constant ratio between neighbours, which
// gives neighbouring levels overlapping energy distributions over the whole
// range when the heat capacity changes little.
std::vector<double> ladderTemperatures(int n, double lowest, double highest, LadderSpacing spacing);

// A replica's end of run.
struct ReplicaSummary {
  int replica = 1;          // 1-based, as in the file names
  std::string trajectory;   // as the run wrote it
  int finalLevel = 1;       // 1-based level at the end
  double finalKT = 0.0;     // its temperature at the end
  std::string finalState;   // the snapshot of the last state
  double lowestEnergy = 0;  // the lowest energy of its frames
  int lowestFrame = 0;      // the frame that has it (from 1)
};

struct RunSummary {
  std::string run;     // the output base name ("./hairpin")
  std::string driver;  // "annealing", "replica exchange", "parallel replica exchange"
  int64_t iterations = 0;
  int64_t seed = 0;
  int64_t exchangeInterval = 0;  // 0 for annealing
  MoveStatistics moves;          // every replica's together
  std::vector<double> levels;    // kT of each level (replica exchange)
  std::vector<int64_t> exchangesTried;     // between levels i and i + 1
  std::vector<int64_t> exchangesAccepted;  // between levels i and i + 1
  std::vector<ReplicaSummary> replicas;

  // The pairs of levels whose exchanges fail: at least 10 tries and fewer
  // than 2 % accepted; one line each saying what to change.
  std::vector<std::string> hints() const;
  // The tab-separated text of the summary file (docs/run-summary.md).
  std::string text() const;
};

// Writes summary.text() to "<run>.summary" (checked, as every output) and
// to standard error.
void writeRunSummary(const RunSummary& summary);

#endif
