// The run record: its format read back as written, the defects a reader
// names, the refusal to mix runs of other tables, weights or restraints, and
// the record every kind of run writes beside each trajectory.
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "core/Sha256.hpp"
#include "io/RunRecord.hpp"

namespace {

// The message of the Error that body throws ("" when it throws none).
template <class Body>
std::string errorOf(Body body) {
  try {
    body();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The entries of a record file as a map-like lookup.
std::string entry(const RunRecord& record, const std::string& key) {
  const std::string* value = record.find(key);
  return value ? *value : "(absent)";
}

// A record as the simulator writes one, with the entries that decide energies.
RunRecord baseRecord(const std::string& seed) {
  RunRecord r;
  r.set("program", "Quillon 0.60");
  r.set("seed", seed);
  r.set("data.manifest", "48a1f61c");
  r.set("weight.BONDS_WEIGHT", "1");
  r.set("restraint.distance", "off");
  return r;
}

}  // namespace

// Each case writes the fields to run.record, checks the exact bytes on disk, and then reads them
// back, so this test covers the writer and the reader against each other.
TEST(RunRecordTest, ReadBackAsWritten) {
  TempDir dir;
  RunRecord record;
  record.set("program", "Quillon 0.60");
  // The tab and the backslashes in this command must be escaped on disk, or the reader would split
  // the line at the tab or read the backslash as an escape.
  record.set("command", "Quillon -p 'a\tb.pdb' -o 'x\\y'");
  record.set("note", "two\nlines");
  // An empty value is stored as a key and a tab with nothing after. The reader must give back an
  // empty value here, not report the key as absent.
  record.set("empty", "");
  record.set("seed", "1");
  record.set("seed", "7");  // replaced, not repeated
  writeRunRecord(dir.file("run.record"), record);
  const std::string text = readFile(dir.file("run.record"));
  EXPECT_EQ(text,
            "format\tquillon-run-record 1\nprogram\tQuillon 0.60\n"
            "command\tQuillon -p 'a\\tb.pdb' -o 'x\\\\y'\nnote\ttwo\\nlines\nempty\t\nseed\t7\n");
  const RunRecord back = readRunRecord(dir.file("run.record"));
  EXPECT_EQ(back.path, dir.file("run.record"));
  // The read-back record holds one more entry than was set: the format line is read as an ordinary
  // entry and comes first.
  ASSERT_EQ(back.entries().size(), record.entries().size() + 1);
  EXPECT_EQ(back.entries()[0], std::make_pair(std::string("format"), std::string(RUN_RECORD_FORMAT)));
  // Each value, escaped or empty, must come back exactly as it was set.
  for (const auto& e : record.entries()) EXPECT_EQ(entry(back, e.first), e.second) << e.first;

  // Comments and empty lines are skipped.
  writeFile(dir.file("c.record"), "# written by hand\n\nformat\tquillon-run-record 1\nseed\t3\n");
  // A line that starts with '#' and an empty line are skipped before the format line too, so a
  // record edited by hand still reads.
  EXPECT_EQ(entry(readRunRecord(dir.file("c.record")), "seed"), "3");
}

// runRecordPath swaps a final ".trafl" for ".record" and otherwise appends ".record". Only the
// last path component counts: "dir.trafl/x" keeps its directory name. A name that is only ".trafl"
// gets ".record" appended, and "model.pdb.trafl" becomes "model.pdb.record".
TEST(RunRecordTest, NamesAndNumbers) {
  const std::pair<const char*, const char*> paths[] = {
      {"run_01.trafl", "run_01.record"},       {"out/run.trafl", "out/run.record"},
      {"a.trafl.old", "a.trafl.old.record"},   {"traj", "traj.record"},
      {"dir.trafl/x", "dir.trafl/x.record"},   {"dir/.trafl", "dir/.trafl.record"},
      {"model.pdb.trafl", "model.pdb.record"},
  };
  for (const auto& p : paths) EXPECT_EQ(runRecordPath(p.first), p.second) << p.first;

  // recordNumber gives short text for values like 0.4 but keeps all 17 digits for 0.1 + 0.2,
  // because fewer digits would not read back as the same double. Small values use exponent form
  // with two exponent digits.
  const std::pair<double, const char*> numbers[] = {
      {1.0, "1"}, {0.4, "0.4"}, {2.5e-5, "2.5e-05"}, {-3.75, "-3.75"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& n : numbers) EXPECT_EQ(recordNumber(n.first), n.second);
}

TEST(RunRecordTest, DefectsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each expected message is looked for as a substring of the error, after the temporary path is
  // replaced by "R". Where an expectation ends in "\n", it also pins the end of the message.
  const Case cases[] = {
      {"format\tquillon-run-record 1\nseed 7\n",
       "run record R, line 2: no tab between key and value: each line of a run record is a key, a tab and "
       "its "
       "value (docs/run-record.md)\n"},
      {"format\tquillon-run-record 1\n\tvalue\n",
       "run record R, line 2: the key '' is empty or holds a blank"},
      {"format\tquillon-run-record 1\nmy key\tvalue\n",
       "run record R, line 2: the key 'my key' is empty or holds a blank"},
      {"format\tquillon-run-record 1\nseed\t1\n# again\nseed\t2\n",
       "run record R, line 4: the key seed comes a second time"},
      {"format\tquillon-run-record 1\ncommand\ta\\qb\n",
       "run record R, line 2: the value of command holds a backslash that is not \\\\, \\t or \\n\n"},
      {"format\tquillon-run-record 1\ncommand\tends in \\\n", "the value of command holds a backslash"},
      {"seed\t7\n",
       "run record R has no format line ('format', a tab, 'quillon-run-record 1'): it is no run "
       "record of Quillon\n"},
      {"format\tquillon-run-record 2\n",
       "run record R, line 1: format 'quillon-run-record 2' is not 'quillon-run-record 1', the one this "
       "version reads"},
  };
  TempDir dir;
  const std::string path = dir.file("R");
  for (const Case& c : cases) {
    writeFile(path, c.text);
    std::string message = errorOf([&] { readRunRecord(path); });
    // Only the first occurrence of the path is replaced; each message names the file once, before
    // any line number.
    const size_t at = message.find(path);
    if (at != std::string::npos) message.replace(at, path.size(), "R");
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << "\n" << message;
  }
  // A file that cannot be opened is reported with the system's reason after its path.
  EXPECT_EQ(errorOf([&] { readRunRecord(dir.file("none.record")); }),
            "cannot open run record " + dir.file("none.record") + ": No such file or directory\n");
  EXPECT_EQ(errorOf([&] { readRunRecord(dir.path()); }),
            "cannot read run record " + dir.path() + ": it is a directory\n");
}

// Runs that differ in seed or command only mix; a different table, weight or
// restraint (or one present in one record only) stops with both files.
TEST(RunRecordTest, RunsOfOtherEnergyFunctionsAreNotMixed) {
  TempDir dir;
  // The lambda writes an empty trajectory and, when it is given a record, writes that record
  // beside the trajectory under the name runRecordPath gives. checkComparableRuns receives only
  // trajectory paths and finds each record from there.
  auto trajectory = [&](const std::string& name, const RunRecord* record) {
    writeFile(dir.file(name + ".trafl"), "");
    if (record) writeRunRecord(dir.file(name + ".record"), *record);
    return dir.file(name + ".trafl");
  };
  const RunRecord a = baseRecord("1");
  const std::string first = trajectory("a", &a);
  const RunRecord b = baseRecord("2");
  const std::string sameFunction = trajectory("b", &b);

  testing::internal::CaptureStderr();
  // The records come back in the order of the trajectories, so records[1] belongs to b, whose seed
  // is 2. Nothing may be written to stderr when every trajectory has a record.
  const std::vector<RunRecord> records = checkComparableRuns({first, sameFunction});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(entry(records[1], "seed"), "2");

  struct Case {
    const char* key;
    const char* value;  // null: the entry is left out
    const char* shown;
  };
  const Case cases[] = {
      {"data.manifest", "0badf00d", "data.manifest is '48a1f61c' in A and '0badf00d' in C"},
      {"weight.BONDS_WEIGHT", "2", "weight.BONDS_WEIGHT is '1' in A and '2' in C"},
      {"restraint.distance", "9e1d", "restraint.distance is 'off' in A and '9e1d' in C"},
      {"restraint.position", "77aa", "restraint.position is absent in A and '77aa' in C"},
      {"weight.BONDS_WEIGHT", nullptr, "weight.BONDS_WEIGHT is '1' in A and absent in C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    RunRecord other;
    const RunRecord base = baseRecord("3");
    // The entries of base are copied except c.key when c.value is null. Otherwise set then
    // replaces that entry or adds a new key such as restraint.position. The seed 3 differs from
    // both a and b, so only the chosen entry can cause the refusal.
    for (const auto& e : base.entries())
      if (c.value || e.first != c.key) other.set(e.first, e.second);
    if (c.value) other.set(c.key, c.value);
    const std::string third = trajectory("c", &other);
    // The mismatching run is paired with the first trajectory, not with b, and each value is shown
    // with the path of its record.
    std::string message = errorOf([&] { checkComparableRuns({first, sameFunction, third}); });
    // The record paths are replaced by A and C so the expected text does not depend on the
    // temporary directory. The trajectory paths end in .trafl and are left as they are.
    for (const auto& name :
         {std::make_pair(dir.file("a.record"), "A"), std::make_pair(dir.file("c.record"), "C")})
      message.replace(message.find(name.first), name.first.size(), name.second);
    EXPECT_EQ(message, "trajectories " + first + " and " + third + " come from runs with different energy " +
                           "functions: " + c.shown +
                           "; energies of different potentials, weights or restraints do not compare, so "
                           "their frames are not mixed: give the trajectories of each kind of run to a call "
                           "of their own\n");
  }

  // A trajectory of an older version has no record: accepted, with a
  // warning when it is mixed with others.
  const std::string old = trajectory("old", nullptr);
  testing::internal::CaptureStderr();
  // A trajectory without a record beside it is accepted but warned about, because nothing can be
  // compared for it.
  checkComparableRuns({first, old});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: trajectory " + old + " has no run record (" + dir.file("old.record") +
                "), as a run of an older version: whether its frames were made with the same potentials, "
                "weights and restraints as the others cannot be checked\n");
  testing::internal::CaptureStderr();
  // A lone trajectory without a record gets no warning, since there is nothing to mix it with.
  checkComparableRuns({old});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every driver writes one record per trajectory: what the set-up ended with
// (seed, weights and keys of the configuration, the restraints' digests),
// and nothing changes in the trajectory itself.
TEST(RunRecordTest, EveryRunWritesARecordPerTrajectory) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> records;
    const char* driver;
    const char* replica;  // of the last record; null for none
  };
  // These arguments show up in every record: -R 41 as the seed, -n 20 as key.NUMBER_OF_ITERATIONS,
  // and the weights and keys of w.cfg.
  const std::vector<std::string> common = {"-p", "model.pdb", "-n", "20", "-R", "41", "-c", "w.cfg"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // With -E, each trajectory and record name gets a two-digit replica number, even for -E 1. Each
  // such record has a replica entry of the form "n of N". A plain annealing run keeps the name
  // given to -o and writes no replica entry.
  const Case cases[] = {
      {"annealing", with({"-o", "anneal"}), {"anneal.record"}, "annealing", nullptr},
      {"annealing with -E 1", with({"-E", "1", "-o", "one"}), {"one_01.record"}, "annealing", "1 of 1"},
      {"replica exchange",
       with({"-E", "3", "-o", "rex"}),
       {"rex_01.record", "rex_02.record", "rex_03.record"},
       "replica exchange",
       "3 of 3"},
      {"replica exchange on threads",
       with({"-E", "3", "-j", "2", "-o", "par"}),
       {"par_01.record", "par_02.record", "par_03.record"},
       "parallel replica exchange",
       "3 of 3"},
  };
  SimulatorDir d;
  // Only some weights are set in this file. The record must still list the weights the run ended
  // with, such as ANGLES_WEIGHT 1 and ETA_THETA_WEIGHT 0.4, which are not in the file.
  writeFile(
      d.file("w.cfg"),
      "BONDS_WEIGHT 2.5\nBEAD_CLASH_WEIGHT 4\nINIT_TEMP 0.9\nFINAL_TEMP 0.6\nFRACTION_OF_FRAGMENT_MOVES 0\n");
  writeFile(d.file("data/MANIFEST"), "tables of the test\n");
  // The expected data.manifest value is the hexadecimal SHA-256 of the bytes of data/MANIFEST.
  Sha256 manifest;
  manifest.update("tables of the test\n");
  const std::string manifestDigest = manifest.hexDigest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = d.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& name : c.records) {
      const RunRecord record = readRunRecord(d.file(name));
      EXPECT_EQ(entry(record, "driver"), c.driver);
      EXPECT_EQ(entry(record, "seed"), "41");
      // The trajectory entry is the record's name without its 7-character ".record", plus
      // ".trafl". For "rex_02.record" that gives "rex_02.trafl".
      EXPECT_EQ(entry(record, "trajectory"), name.substr(0, name.size() - 7) + ".trafl");
      EXPECT_EQ(entry(record, "program"), "Quillon 0.60");
      EXPECT_EQ(entry(record, "data.manifest"), manifestDigest);
      EXPECT_EQ(entry(record, "weight.BONDS_WEIGHT"), "2.5");
      EXPECT_EQ(entry(record, "weight.ANGLES_WEIGHT"), "1");
      EXPECT_EQ(entry(record, "weight.ETA_THETA_WEIGHT"), "0.4");
      EXPECT_EQ(entry(record, "weight.BEAD_CLASH_WEIGHT"), "4");
      EXPECT_EQ(entry(record, "weight.BEAD_CLASH_DISTANCE"), "3");
      EXPECT_EQ(entry(record, "weight.LIMITING_SPHERE_RADIUS"), "off");
      EXPECT_EQ(entry(record, "restraint.position"), "off");
      EXPECT_EQ(entry(record, "key.NUMBER_OF_ITERATIONS"), "20");
      EXPECT_EQ(entry(record, "key.INIT_TEMP"), "0.9");
      EXPECT_EQ(entry(record, "key.FINAL_TEMP"), "0.6");
      EXPECT_EQ(entry(record, "key.FRACTION_OF_FRAGMENT_MOVES"), "0");
      // The command entry is the program path followed by each argument after a blank. None of
      // these arguments holds a blank, so none is quoted.
      std::string command = programPath("Quillon");
      for (const std::string& w : c.args) command += " " + w;
      EXPECT_EQ(entry(record, "command"), command);
      EXPECT_TRUE(fileExists(d.file(entry(record, "trajectory"))));
    }
    const RunRecord last = readRunRecord(d.file(c.records.back()));
    EXPECT_EQ(entry(last, "replica"), c.replica ? c.replica : "(absent)");
  }
  // The runs of one energy function pool; the same seed on threads gives
  // the serial driver's record but for the command and the driver.
  checkComparableRuns({d.file("anneal.trafl"), d.file("rex_02.trafl"), d.file("par_03.trafl")});

  // The restraints are recorded by the digests of their files, the
  // position restraints of -P by that of the input; quoting keeps a word
  // with a blank one word.
  writeFile(d.file("ss.txt"), "GGGAAACCC\n(((...)))\n");
  writeFile(d.file("my model.pdb"), readFile(d.file("model.pdb")));
  // -P takes position restraints from the model file and -S takes secondary-structure restraints
  // from ss.txt. The file name with a blank tests quoting in the command entry.
  const RunResult r =
      d.run({"-P", "my model.pdb", "-S", "ss.txt", "-n", "0", "-R", "5", "-o", "restrained", "-c", "w.cfg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunRecord record = readRunRecord(d.file("restrained.record"));
  std::string digest;
  // sha256OfFile reports success through its return value and writes the hex digest into digest.
  // The same variable is then reused for the model file.
  ASSERT_TRUE(sha256OfFile(d.file("ss.txt"), &digest));
  EXPECT_EQ(entry(record, "restraint.secondary_structure"), digest);
  ASSERT_TRUE(sha256OfFile(d.file("my model.pdb"), &digest));
  EXPECT_EQ(entry(record, "restraint.position"), digest);
  EXPECT_EQ(entry(record, "command"),
            programPath("Quillon") + " -P 'my model.pdb' -S ss.txt -n 0 -R 5 -o restrained -c w.cfg");
  // Without a record-path substitution, the refusal must name the anneal record with 'off' and the
  // restrained record with the model's digest.
  EXPECT_NE(errorOf([&] {
              checkComparableRuns({d.file("anneal.trafl"), d.file("restrained.trafl")});
            })
                .find("come from runs with different energy functions: restraint.position is 'off' in " +
                      d.file("anneal.record") + " and '" + digest + "' in " + d.file("restrained.record")),
            std::string::npos);
}
