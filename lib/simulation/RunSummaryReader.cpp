/*
 * Reads the text RunSummary::text writes back into a RunSummary, ending the program through fatal
 * on any line that does not fit, with the file, line and section named. parseRunSummary walks the
 * lines once: the first must be the heading, a line starting with '[' switches section and, for a
 * known section, requires that section's header row next, and every other non-empty line is split
 * on tabs and read by the current section's columns. Key lines before any section fill the scalar
 * fields; [moves], [exchanges] and [replicas] rows fill the counters; [lowest], [hints] and
 * unknown sections are skipped. readRunSummary feeds it a file's text.
 */
#include "simulation/RunSummaryReader.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"
#include "io/RunRecord.hpp"

namespace {

const char* const kHeading = "# Quillon run summary";

// The header row each known section starts with.
struct Section {
  const char* name;
  const char* header;
};
// These header rows must match, byte for byte, the ones text() writes, since a different header
// row is fatal.
const Section kSections[] = {
    {"[moves]", "kind\ttried\taccepted\tacceptance"},
    {"[exchanges]", "lower\tlower_kT\tupper\tupper_kT\ttried\taccepted\tacceptance"},
    {"[replicas]", "replica\ttrajectory\tfinal_level\tfinal_kT\tfinal_state\tlowest_energy\tlowest_frame"},
    {"[lowest]", "energy\treplica\ttrajectory\tframe"},
    {"[hints]", "hint"},
};

// Empty fields are kept: "a\t\tb" gives three fields, a trailing tab gives a last empty one, and
// "" gives one empty field, so a stray tab changes the column count that expectColumns checks.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// Reads the fields of one line, naming the file and the line in every
// failure.
class LineReader {
 public:
  LineReader(const std::string& path, int line, const std::string& section)
      : path_(path), line_(line), section_(section) {}

  [[noreturn]] void fail(const std::string& what) const {
    fatal("run summary %s, line %d%s%s: %s (docs/run-summary.md)\n", path_.c_str(), line_,
          section_.empty() ? "" : ", section ", section_.c_str(), what.c_str());
  }
  // Exact count, not a minimum: an extra column is refused as well as a missing one.
  void expectColumns(const std::vector<std::string>& fields, size_t count) const {
    if (fields.size() != count)
      fail(std::to_string(fields.size()) + " tab-separated column(s), expected " + std::to_string(count));
  }
  int64_t count(const std::string& text, const char* column) const {
    long long value = 0;
    // Counts are whole non-negative integers up to INT64_MAX; a sign below 0 or trailing text is
    // refused.
    if (!parseWholeInteger(text.c_str(), 0, INT64_MAX, &value))
      fail(std::string(column) + " '" + text + "' is not a count");
    return (int64_t)value;
  }
  double number(const std::string& text, const char* column) const {
    double value = 0.0;
    // Infinity and NaN are refused even when parsed, so every kT and energy read is finite.
    if (!parseWholeDouble(text.c_str(), &value) || !std::isfinite(value))
      fail(std::string(column) + " '" + text + "' is not a number");
    return value;
  }
  std::string path(const std::string& text, const char* column) const {
    std::string value;
    if (!recordUnescaped(text, &value))
      fail(std::string(column) + " holds a backslash that is not \\\\, \\t or \\n");
    return value;
  }

 private:
  // Held by reference: a LineReader must not outlive the path string it was given; each one here
  // lives for a single line of the loop.
  const std::string& path_;
  int line_;
  std::string section_;
};

}  // namespace

RunSummary parseRunSummary(const std::string& text, const std::string& path) {
  RunSummary summary;
  std::string section;        // "" among the keys; the section of the lines that follow
  bool expectHeader = false;  // the next line is the section's header row
  const char* header = nullptr;
  TextLines lines(text);
  std::string line;
  while (lines.next(&line)) {
    const int lineNumber = lines.number();
    LineReader reader(path, lineNumber, section);
    // TextLines numbers lines from 1, so this is the file's first line, which must be the heading
    // exactly.
    if (lineNumber == 1) {
      if (line != kHeading)
        reader.fail("the first line is not '" + std::string(kHeading) + "': no run summary");
      continue;
    }
    if (line.empty()) continue;
    // Any line opening with '[' starts a section. An unknown one leaves header null, so no header
    // row is expected and its rows match no branch below and are ignored.
    if (line[0] == '[') {
      section = line;
      header = nullptr;
      for (const Section& s : kSections)
        if (line == s.name) header = s.header;
      expectHeader = header != nullptr;
      continue;
    }
    // Example: after "[moves]" the next non-empty line must be
    // "kind\ttried\taccepted\tacceptance"; anything else ends the run.
    if (expectHeader) {
      if (line != header) reader.fail("the header row is not '" + std::string(header) + "'");
      expectHeader = false;
      continue;
    }
    const std::vector<std::string> fields = splitTabs(line);
    // Before any section every line must be exactly key and value; unknown keys pass without
    // effect.
    if (section.empty()) {
      reader.expectColumns(fields, 2);
      const std::string& key = fields[0];
      if (key == "run")
        summary.run = reader.path(fields[1], "run");
      else if (key == "driver")
        summary.driver = fields[1];
      else if (key == "iterations")
        summary.iterations = reader.count(fields[1], "iterations");
      else if (key == "seed")
        summary.seed = reader.count(fields[1], "seed");
      else if (key == "exchange_interval")
        summary.exchangeInterval = reader.count(fields[1], "exchange_interval");
      // "replicas" is the count of the [replicas] rows; other keys are a later version's.
    } else if (section == "[moves]") {
      reader.expectColumns(fields, 4);
      if (fields[0] == "all") continue;  // the sum of the others
      int kind = 0;
      while (kind < MoveStatistics::kKinds && fields[0] != MoveStatistics::kNames[kind]) ++kind;
      if (kind == MoveStatistics::kKinds) reader.fail("unknown kind of move '" + fields[0] + "'");
      summary.moves.tried[kind] = reader.count(fields[1], "tried");
      summary.moves.accepted[kind] = reader.count(fields[2], "accepted");
    } else if (section == "[exchanges]") {
      reader.expectColumns(fields, 7);
      const int64_t lower = reader.count(fields[0], "lower");
      // Rows must come as 1-2, 2-3 and so on. The first row adds both lower_kT and upper_kT to
      // levels, later ones only upper_kT, so levels ends one longer than exchangesTried, as
      // hints() and text() need; a later row's lower_kT is checked as a number but not compared
      // with the previous upper_kT.
      if (lower != (int64_t)summary.exchangesTried.size() + 1 ||
          reader.count(fields[2], "upper") != lower + 1)
        reader.fail("the levels are not " + std::to_string(summary.exchangesTried.size() + 1) + " and " +
                    std::to_string(summary.exchangesTried.size() + 2) + ", the pair after the row before");
      const double lowerKT = reader.number(fields[1], "lower_kT");
      if (summary.levels.empty()) summary.levels.push_back(lowerKT);
      summary.levels.push_back(reader.number(fields[3], "upper_kT"));
      summary.exchangesTried.push_back(reader.count(fields[4], "tried"));
      summary.exchangesAccepted.push_back(reader.count(fields[5], "accepted"));
    } else if (section == "[replicas]") {
      reader.expectColumns(fields, 7);
      ReplicaSummary r;
      r.replica = (int)reader.count(fields[0], "replica");
      r.trajectory = reader.path(fields[1], "trajectory");
      r.finalLevel = (int)reader.count(fields[2], "final_level");
      r.finalKT = reader.number(fields[3], "final_kT");
      r.finalState = reader.path(fields[4], "final_state");
      r.lowestEnergy = reader.number(fields[5], "lowest_energy");
      r.lowestFrame = (int)reader.count(fields[6], "lowest_frame");
      summary.replicas.push_back(r);
    }
    // [lowest] and [hints] follow from the rows above; unknown sections are skipped.
  }
  // number() stays 0 only when no line was read; a file holding just the heading passes and yields
  // a summary of defaults.
  if (lines.number() == 0) fatal("run summary %s is empty: no run summary (docs/run-summary.md)\n", path.c_str());
  return summary;
}

RunSummary readRunSummary(const std::string& path) {
  // The path is passed on so every failure in the parse names this file.
  return parseRunSummary(readRunFile(path, "run summary"), path);
}
