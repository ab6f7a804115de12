/*
 * Reads and writes the run record, a text file of key, tab and value lines, and checks that the
 * records of several trajectories agree on the entries that decide energies. A RunRecord keeps its
 * entries in a vector in the order they were first set, and set replaces a value in place.
 * writeRunRecord puts the format line first and escapes every value. readRunRecord undoes this,
 * refusing repeated keys, unknown escapes and a wrong or missing format. checkComparableRuns
 * derives each record's path from its trajectory, reads the records that exist and compares each
 * with the first one found.
 */
#include "io/RunRecord.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Error.hpp"
#include "io/OutputFiles.hpp"

const char* const RUN_RECORD_FORMAT = "quillon-run-record 1";

namespace {

const char* const kFormatKey = "format";

}  // namespace

// The backslash is escaped too, so the escaping can be undone: a real tab becomes \t, while a
// backslash followed by t in the value becomes \\t and reads back unchanged.
std::string recordEscaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

bool recordUnescaped(const std::string& text, std::string* value) {
  value->clear();
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      *value += text[k];
      continue;
    }
    // A backslash at the end of the text sees '\0' as its next character, so it fails the check
    // below instead of reading past the end.
    const char next = k + 1 < text.size() ? text[k + 1] : '\0';
    if (next != '\\' && next != 't' && next != 'n') return false;
    *value += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
    // Skipping the escape's second character makes \\n read back as a backslash and an n, not as a
    // line feed.
    ++k;
  }
  return true;
}

namespace {

// Keys are written without escaping, and on reading the first tab ends the key, so a key must hold
// no character at or below space and no backslash.
bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if ((unsigned char)c <= ' ' || c == '\\') return false;
  return true;
}

}  // namespace

// The search is linear, and a replaced key keeps the position it was first set at.
void RunRecord::set(const std::string& key, const std::string& value) {
  for (auto& entry : entries_)
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  entries_.emplace_back(key, value);
}

const std::string* RunRecord::find(const std::string& key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

std::string runRecordPath(const std::string& trajectoryPath) {
  const std::string extension = ".trafl";
  const size_t slash = trajectoryPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The name must be longer than the extension: "runs/run_01.trafl" gives "runs/run_01.record",
  // but "dir/.trafl" gives "dir/.trafl.record". The slash limits the test to the last path
  // component.
  if (trajectoryPath.size() > nameStart + extension.size() &&
      trajectoryPath.compare(trajectoryPath.size() - extension.size(), extension.size(), extension) == 0)
    return trajectoryPath.substr(0, trajectoryPath.size() - extension.size()) + ".record";
  return trajectoryPath + ".record";
}

std::string recordNumber(double value) {
  char text[40];
  // Tries 1 to 17 significant digits and keeps the first that reads back exactly, and 17 digits
  // always suffice for a double. For example, 0.4 stops at 1 digit and gives "0.4".
  for (int digits = 1; digits <= 17; ++digits) {
    snprintf(text, sizeof(text), "%.*g", digits, value);
    if (strtod(text, nullptr) == value) break;
  }
  return text;
}

void writeRunRecord(const std::string& path, const RunRecord& record) {
  OutputFile file;
  file.open(path);
  // The format line is always written first, and a "format" entry in the record is skipped below
  // so it does not appear twice, which readRunRecord would refuse.
  file.print("%s\t%s\n", kFormatKey, RUN_RECORD_FORMAT);
  for (const auto& entry : record.entries()) {
    if (entry.first == kFormatKey) continue;
    // Checking keys on writing means no file is written that readRunRecord would refuse.
    if (!validKey(entry.first))
      fatal("run record %s: the key '%s' is empty or holds a blank\n", path.c_str(), entry.first.c_str());
    file.write(entry.first + "\t" + recordEscaped(entry.second) + "\n");
  }
  file.close();
}

std::string readRunFile(const std::string& path, const char* what) {
  struct stat info;
  // A directory is caught first so that it gets its own message rather than a read error.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    fatal("cannot read %s %s: it is a directory\n", what, path.c_str());
  FILE* f = fopen(path.c_str(), "r");
  if (!f) fatal("cannot open %s %s: %s\n", what, path.c_str(), strerror(errno));
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  // ferror is read before fclose, while the stream still exists.
  const bool readError = ferror(f) != 0;
  fclose(f);
  if (readError) fatal("cannot read %s %s: %s\n", what, path.c_str(), strerror(EIO));
  return text;
}

RunRecord readRunRecord(const std::string& path) {
  RunRecord record;
  record.path = path;
  const std::string text = readRunFile(path, "run record");

  // The format entry may stand on any line, but it must be present.
  bool sawFormat = false;
  const char* const fix = "each line of a run record is a key, a tab and its value (docs/run-record.md)";
  TextLines lines(text);
  std::string line;
  while (lines.next(&line)) {
    const int lineNumber = lines.number();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
      fatal("run record %s, line %d: no tab between key and value: %s\n", path.c_str(), lineNumber, fix);
    const std::string key = line.substr(0, tab);
    if (!validKey(key))
      fatal("run record %s, line %d: the key '%s' is empty or holds a blank: %s\n", path.c_str(), lineNumber,
            key.c_str(), fix);
    // The check uses the record built so far, so a key repeated from any earlier line is refused,
    // the format key included.
    if (record.find(key))
      fatal("run record %s, line %d: the key %s comes a second time: %s once\n", path.c_str(), lineNumber,
            key.c_str(), fix);
    std::string value;
    if (!recordUnescaped(line.substr(tab + 1), &value))
      fatal("run record %s, line %d: the value of %s holds a backslash that is not \\\\, \\t or \\n\n",
            path.c_str(), lineNumber, key.c_str());
    if (key == kFormatKey) {
      if (value != RUN_RECORD_FORMAT)
        fatal(
            "run record %s, line %d: format '%s' is not '%s', the one this version reads: read it with the "
            "version of Quillon that wrote it\n",
            path.c_str(), lineNumber, value.c_str(), RUN_RECORD_FORMAT);
      sawFormat = true;
    }
    record.set(key, value);
  }
  if (!sawFormat)
    fatal("run record %s has no format line ('format', a tab, '%s'): it is no run record of Quillon\n",
          path.c_str(), RUN_RECORD_FORMAT);
  return record;
}

bool decidesEnergies(const std::string& key) {
  // compare against a prefix matches only keys that begin with it: "weight.hbond" counts,
  // "weights" does not.
  return key == "data.manifest" || key.compare(0, 7, "weight.") == 0 || key.compare(0, 10, "restraint.") == 0;
}

std::string firstEnergyDifference(const RunRecord& a, const RunRecord& b) {
  // Both directions are checked so that an entry present only in b is found. Differences in a's
  // order are reported before those in b's.
  for (const RunRecord* one : {&a, &b}) {
    const RunRecord* other = one == &a ? &b : &a;
    for (const auto& entry : one->entries()) {
      if (!decidesEnergies(entry.first)) continue;
      const std::string* value = other->find(entry.first);
      if (!value || *value != entry.second) return entry.first;
    }
  }
  return "";
}

std::vector<RunRecord> checkComparableRuns(const std::vector<std::string>& trajectories) {
  std::vector<RunRecord> records(trajectories.size());
  int first = -1;  // the first trajectory with a record
  for (size_t k = 0; k < trajectories.size(); ++k) {
    const std::string path = runRecordPath(trajectories[k]);
    struct stat info;
    // Only a missing file counts as absent; any other stat failure falls through to readRunRecord,
    // which ends with its own reason.
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      if (trajectories.size() > 1)
        report(
            "warning: trajectory %s has no run record (%s), as a run of an older version: whether its frames "
            "were made with the same potentials, weights and restraints as the others cannot be checked\n",
            trajectories[k].c_str(), path.c_str());
      continue;
    }
    records[k] = readRunRecord(path);
    // Every later record is compared with the first one found. Agreeing with the first means
    // agreeing with all, since equality carries over.
    if (first < 0) {
      first = (int)k;
      continue;
    }
    const RunRecord& a = records[(size_t)first];
    const RunRecord& b = records[k];
    const std::string key = firstEnergyDifference(a, b);
    if (key.empty()) continue;
    // A difference may be a key present in only one record, hence "absent".
    auto shown = [&key](const RunRecord& r) {
      const std::string* value = r.find(key);
      return value ? "'" + *value + "'" : std::string("absent");
    };
    fatal(
        "trajectories %s and %s come from runs with different energy functions: %s is %s in %s and %s in %s; "
        "energies of different potentials, weights or restraints do not compare, so their frames are not "
        "mixed: give the trajectories of each kind of run to a call of their own\n",
        trajectories[(size_t)first].c_str(), trajectories[k].c_str(), key.c_str(), shown(a).c_str(),
        a.path.c_str(), shown(b).c_str(), b.path.c_str());
  }
  // Trajectories without a record keep a default RunRecord, with an empty path and no entries.
  return records;
}
