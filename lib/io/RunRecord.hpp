#ifndef QUILLON_RUNRECORD_HPP
#define QUILLON_RUNRECORD_HPP

// The run record: a small text file beside each trajectory (run_01.trafl ->
// run_01.record) that says what made it: the command line, the seed, the
// program version, the digest of the potentials' MANIFEST, and the weights,
// restraints and configuration keys in force. The trajectory itself is not
// touched, so that a seed still gives the same trajectory bytes.
//
// Format (docs/run-record.md): one entry a line, a key, one tab, the value;
// the first entry is "format<TAB>quillon-run-record 1". Keys are words
// without blanks; a value is the rest of the line, in which a backslash, a
// tab and a line feed are written \\, \t and \n. Lines starting with '#'
// and empty lines are skipped.
//
// The energies of two runs compare only when they were made with the same
// energy function: the same tables (data.manifest), the same weights
// (weight.*) and the same restraints (restraint.*). The tools that rank or
// pool the frames of several trajectories check these entries
// (checkComparableRuns).

#include <string>
#include <utility>
#include <vector>

// The value of the format entry this version writes and reads.
extern const char* const RUN_RECORD_FORMAT;

class RunRecord {
 public:
  // Sets key to value: appended the first time, replaced afterwards.
  void set(const std::string& key, const std::string& value);
  // The value of key, or null.
  const std::string* find(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  std::string path;  // the file it was read from ("" for one made in memory)

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The record of a trajectory: its name with ".trafl" replaced by ".record",
// or with ".record" appended when it does not end in ".trafl".
std::string runRecordPath(const std::string& trajectoryPath);

// A value as a record writes it: a backslash, a tab and a line feed as \\,
// \t and \n (the run summary writes its paths so too).
std::string recordEscaped(const std::string& value);
// The value of text written so: false when text holds a backslash that is
// not one of those three escapes.
bool recordUnescaped(const std::string& text, std::string* value);

// A number as a record writes it: the shortest decimal form that reads back
// as the same double ("1", "0.4", "2.5e-05").
std::string recordNumber(double value);

// Writes the record, format entry first (every write checked: a failure ends
// the program with the file and the reason; see OutputFile).
void writeRunRecord(const std::string& path, const RunRecord& record);

// Reads a record; a line without a tab, an empty or repeated key, an unknown
// escape, or a missing or unknown format ends the program with the file and
// the line.
RunRecord readRunRecord(const std::string& path);

// The whole text of a run's file (what names it in messages: "run record",
// "run summary"); a directory, a file that cannot be opened or read ends
// with the file and the reason.
std::string readRunFile(const std::string& path, const char* what);

// The lines of a run file's text one after the other, without their line
// feeds, and the number of the line last given (from 1).
class TextLines {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}
  bool next(std::string* line) {
    if (at_ >= text_.size()) return false;
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    *line = text_.substr(at_, end - at_);
    at_ = end + 1;
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  const std::string& text_;
  size_t at_ = 0;
  int number_ = 0;
};

// Whether an entry decides the energies of the frames: data.manifest, and
// every weight.* and restraint.* entry.
bool decidesEnergies(const std::string& key);

// The first entry that decides energies on which a and b differ (present in
// one only counts), or "" when they agree.
std::string firstEnergyDifference(const RunRecord& a, const RunRecord& b);

// Reads the record of every trajectory and ends the program, naming both
// trajectories, both records and the entry, when two of them were made with
// different tables, weights or restraints. A trajectory without a record
// (one of an older version) is accepted with a warning, when there are
// several trajectories, that its mixing with the others cannot be checked.
// Returns the records (path "" for the missing ones), in the order given.
std::vector<RunRecord> checkComparableRuns(const std::vector<std::string>& trajectories);

#endif
