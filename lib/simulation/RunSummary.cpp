/*
 * Builds the end-of-run summary from the counters a RunSummary gathers and writes it to standard
 * error and to "<run>.summary". text() writes the key lines first, then the [moves], [exchanges],
 * [replicas], [lowest] and [hints] sections in that order, each opened by a tab-separated header
 * row. hints() draws the [hints] rows from the same exchange counters and levels.
 * ladderTemperatures places the replica-exchange levels, and MoveStatistics::add sums one
 * replica's move counts into a total.
 */
#include "simulation/RunSummary.hpp"

#include <cmath>
#include <cstdio>

#include "core/Error.hpp"
#include "io/OutputFiles.hpp"
#include "io/RunRecord.hpp"

// The order is the index of tried and accepted, and parseRunSummary finds a kind by these names,
// so a summary holding a name not listed here fails to parse.
const char* const MoveStatistics::kNames[MoveStatistics::kKinds] = {"base", "one-atom", "two-atom",
                                                                     "fragment", "protein"};

void MoveStatistics::add(const MoveStatistics& other) {
  for (int k = 0; k < kKinds; ++k) {
    tried[k] += other.tried[k];
    accepted[k] += other.accepted[k];
  }
}

// n must be at least 2, since both formulas divide by n - 1. Example with n = 3, lowest 1, highest
// 4: Linear gives 1, 2.5, 4; Geometric gives 1, 2, 4 (ratio 2).
std::vector<double> ladderTemperatures(int n, double lowest, double highest, LadderSpacing spacing) {
  std::vector<double> levels((size_t)n);
  if (spacing == LadderSpacing::Linear) {
    // The arithmetic replica exchange has always used, to the last bit.
    for (int k = 0; k < n; ++k) levels[(size_t)k] = k * (highest - lowest) / (n - 1) + lowest;
    return levels;
  }
  for (int k = 0; k < n; ++k)
    levels[(size_t)k] = lowest * std::pow(highest / lowest, (double)k / (double)(n - 1));
  // pow can round the last level slightly off highest; pinning both ends keeps them equal to the
  // configured values.
  levels.front() = lowest;  // the ends exactly as given
  levels.back() = highest;
  return levels;
}

namespace {

// Zero when nothing was tried, so a kind or pair with no attempts reports 0.0000 instead of a NaN.
double fraction(int64_t part, int64_t whole) { return whole > 0 ? (double)part / (double)whole : 0.0; }

// A hint's threshold: the pair was tried often enough to tell, and almost
// never swapped.
constexpr int64_t kHintMinimumTries = 10;
constexpr double kHintAcceptance = 0.02;

}  // namespace

std::vector<std::string> RunSummary::hints() const {
  std::vector<std::string> lines;
  char line[512];
  for (size_t i = 0; i < exchangesTried.size(); ++i) {
    const int64_t tried = exchangesTried[i], accepted = exchangesAccepted[i];
    // Example: 0 of 9 tries gives no hint (too few tries); 1 of 50 is exactly 0.02, not below the
    // threshold, so no hint either; 0 of 50 gives one.
    if (tried < kHintMinimumTries || fraction(accepted, tried) >= kHintAcceptance) continue;
    snprintf(line, sizeof(line),
             "levels %d and %d (kT %.3f and %.3f) swapped in %lld of %lld tries: the temperatures are too far "
             "apart; add levels between them (more replicas with -E), narrow the range (INIT_TEMP, FINAL_TEMP) "
             "or space the levels geometrically (REPLICA_SPACING geometric)",
             (int)i + 1, (int)i + 2, levels[i], levels[i + 1], (long long)accepted, (long long)tried);
    lines.push_back(line);
  }
  return lines;
}

std::string RunSummary::text() const {
  std::string out = "# Quillon run summary\n";
  // Appends one formatted line, whatever the length of the paths in it.
  auto add = [&out](const char* format, auto... values) {
    // A null buffer of size 0 makes snprintf return only the length; out grows by one more byte
    // for the terminator snprintf writes, which the last resize then drops.
    const int size = snprintf(nullptr, 0, format, values...);
    const size_t at = out.size();
    out.resize(at + (size_t)size + 1);
    snprintf(&out[at], (size_t)size + 1, format, values...);
    out.resize(at + (size_t)size);
  };
  // Paths go through recordEscaped so a tab or newline in them cannot split a field or a row; the
  // reader reverses it with recordUnescaped.
  add("run\t%s\n", recordEscaped(run).c_str());
  add("driver\t%s\n", driver.c_str());
  add("iterations\t%lld\n", (long long)iterations);
  add("replicas\t%d\n", (int)replicas.size());
  add("seed\t%lld\n", (long long)seed);
  add("exchange_interval\t%lld\n", (long long)exchangeInterval);

  out += "[moves]\nkind\ttried\taccepted\tacceptance\n";
  int64_t allTried = 0, allAccepted = 0;
  for (int k = 0; k < MoveStatistics::kKinds; ++k) {
    add("%s\t%lld\t%lld\t%.4f\n", MoveStatistics::kNames[k], (long long)moves.tried[k],
        (long long)moves.accepted[k], fraction(moves.accepted[k], moves.tried[k]));
    allTried += moves.tried[k];
    allAccepted += moves.accepted[k];
  }
  // The "all" row is derived from the rows above, and the reader skips it.
  add("all\t%lld\t%lld\t%.4f\n", (long long)allTried, (long long)allAccepted, fraction(allAccepted, allTried));

  out += "[exchanges]\nlower\tlower_kT\tupper\tupper_kT\ttried\taccepted\tacceptance\n";
  for (size_t i = 0; i < exchangesTried.size(); ++i)
    add("%d\t%.3f\t%d\t%.3f\t%lld\t%lld\t%.4f\n", (int)i + 1, levels[i], (int)i + 2, levels[i + 1],
        (long long)exchangesTried[i], (long long)exchangesAccepted[i],
        fraction(exchangesAccepted[i], exchangesTried[i]));

  out += "[replicas]\nreplica\ttrajectory\tfinal_level\tfinal_kT\tfinal_state\tlowest_energy\tlowest_frame\n";
  const ReplicaSummary* lowest = nullptr;
  for (const ReplicaSummary& r : replicas) {
    add("%d\t%s\t%d\t%.3f\t%s\t%.3f\t%d\n", r.replica, recordEscaped(r.trajectory).c_str(), r.finalLevel,
        r.finalKT, recordEscaped(r.finalState).c_str(), r.lowestEnergy, r.lowestFrame);
    // Only replicas that wrote a frame (lowestFrame > 0) compete; on a tie the earlier replica
    // stays. With none, [lowest] has only its header row.
    if (r.lowestFrame > 0 && (!lowest || r.lowestEnergy < lowest->lowestEnergy)) lowest = &r;
  }
  out += "[lowest]\nenergy\treplica\ttrajectory\tframe\n";
  if (lowest)
    add("%.3f\t%d\t%s\t%d\n", lowest->lowestEnergy, lowest->replica, recordEscaped(lowest->trajectory).c_str(),
        lowest->lowestFrame);

  out += "[hints]\nhint\n";
  for (const std::string& hint : hints()) out += hint + "\n";
  return out;
}

void writeRunSummary(const RunSummary& summary) {
  const std::string text = summary.text();
  const std::string path = summary.run + ".summary";
  // The text reaches standard error before the file is opened, so it is shown even when writing
  // the file ends the run.
  report("\nrun summary (also in %s):\n%s", path.c_str(), text.c_str());
  OutputFile file;
  file.open(path, OutputFile::Flush::WhenFull, "give this run another output name with -o");
  file.write(text);
  file.close();
}
