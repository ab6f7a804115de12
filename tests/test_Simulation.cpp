// The simulator's command line, its configuration file and both drivers. The
// driver runs start the built program in a directory with a small potential
// tree and a nine-nucleotide RNA model.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.hpp"
#include "TestSupport.hpp"
#include "simulation/ProgressLine.hpp"
#include "simulation/RunSummary.hpp"
#include "simulation/Simulation.hpp"

namespace {

const std::string kUsage =
    "  Incorrect usage !\n\n"
    "--------------------Options--------------------\n\n"
    "  -s input_file_sequence\n\n"
    "Or:\n\n"
    "  -p input_file_PDB\n\n"
    "  -P input_file_PDB  <--- interprets occupancy and bfactor as a atom position restrains\n\n"
    "Optional:\n\n"
    "  -o output_file_name\n\n"
    "  --data data_directory  <--- the potentials; otherwise $QUILLON_DATA, ./data or the installed copy\n\n"
    "  -S input_second_strc_file\n\n"
    "  -l program generates list of pdb files (each trajectory frame is written additionally to pdb)\n\n"
    "  -n number_of_iterarions\n\n"
    "  -r restraints_file\n\n"
    "  -c simulation_config_file\n\n"
    "  -R random seed generator start (int number), if not specified generator is initiated from clock\n\n"
    "  -E swiches on Replica Exchange Monte Carlo Method mode\n\n"
    "  -j N  <--- the replicas of -E on N threads (0: one per core); same trajectories for every N\n\n"
    "  -v  <--- every frame's energy report on standard error too (it always goes to the run's .log file)\n\n"
    "Input files of -p and -P: PDB or mmCIF, gzipped or not.\n\n"
    "  --model N  <--- the model of a file with several (NMR ensembles); the first by default\n\n"
    "  --drop-incomplete  <--- drop residues that miss atoms of the model instead of stopping\n\n"
    "  --all-atom  <--- every snapshot also written with all heavy atoms (B-000001-aa.pdb, ...)\n\n"
    "Or, to score models without moving them (a table on standard output):\n\n"
    "  --score model_file [model_file ...]  [-c config] [-S second_strc_file] [-r restraints_file]\n\n";

const std::string kBanner =
    "\nQuillon + PROTEIN ver. 0.60\n\n module Quillon compiled as Quillon3: 3 atoms per base\n\n";

// An argument vector that getopt may permute, with the program name in front.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "Quillon");
    for (std::string& s : words) argv.push_back(&s[0]);
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

std::string str(const char* s) { return s ? s : "(null)"; }

}  // namespace

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

TEST(CommandLineDeathTest, MisuseShowsTheUsageText) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                // nothing at all
      {"-n", "10"},                      // no input file
      {"-p", "a.pdb", "-s", "seq.txt"},  // both starts
      {"-P", "a.pdb", "-s", "seq.txt"},  // both starts
      {"-p", "a.pdb", "-n100"},          // argument attached to its option
      {"-pa.pdb"},                       // attached file name
      {"-p", "a.pdb", "-n", "-5"},       // argument beginning with '-'
      {"-p", "-n", "5"},                 // option word taken as the file
      {"-p", "a.pdb", "-n"},             // missing argument
      {"-p", "a.pdb", "-x"},             // unknown option
      {"-p", "a.pdb", "-E"},             // -E needs its number
  };
  for (const auto& words : cases) {
    Args args(words);
    std::string shown;
    for (const std::string& w : words) shown += w + " ";
    EXPECT_EXIT(exitLikeAProgram([&] { parseCommandLine(args.argc(), args.argv.data()); }),
                testing::ExitedWithCode(1), regexLiteral(kUsage))
        << shown;
  }
}

TEST(CommandLineTest, AcceptedCommandLines) {
  struct Expect {
    std::vector<std::string> words;
    int startFromPDB;
    std::string input;
    int constraints;
    int64_t iterations;
    int64_t seed;
    int replicas;
    int pdbList;
  };
  const Expect cases[] = {
      {{"-p", "a.pdb"}, 1, "a.pdb", 0, -1, 0, 0, 0},
      {{"-s", "seq.txt"}, 0, "seq.txt", 0, -1, 0, 0, 0},
      {{"-p", "a.pdb", "-n", "1e6"}, 1, "a.pdb", 0, 1000000, 0, 0, 0},  // integral in scientific notation
      {{"-p", "a.pdb", "-n", " -5"}, 1, "a.pdb", 0, 0, 0, 0, 0},        // negative becomes 0
      {{"-p", "a.pdb", "-R", "0"}, 1, "a.pdb", 0, -1, 0, 0, 0},
      {{"-p", "a.pdb", "-R", "7", "-E", "3"}, 1, "a.pdb", 0, -1, 7, 3, 0},
      {{"-p", "a.pdb", "-n", "5", "-n", "7"}, 1, "a.pdb", 0, 7, 0, 0, 0},  // last wins
      {{"-P", "b.pdb", "-p", "a.pdb"}, 1, "a.pdb", 1, -1, 0, 0, 0},        // -P flag stays
      {{"-p", "a.pdb", "-P", "b.pdb"}, 1, "b.pdb", 1, -1, 0, 0, 0},
      {{"-l", "-n", "10", "-p", "a.pdb"}, 1, "a.pdb", 0, 10, 0, 0, 1},
      {{"word", "-p", "a.pdb", "other", "-E", "0"}, 1, "a.pdb", 0, -1, 0, 0, 0},
      {{"-p", "a.pdb", "-n", "9000000000"}, 1, "a.pdb", 0, 9000000000LL, 0, 0, 0},
  };
  for (const Expect& c : cases) {
    Args args(c.words);
    InputParam p = parseCommandLine(args.argc(), args.argv.data());
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(p.startFromPDB, c.startFromPDB) << shown;
    EXPECT_EQ(str(p.inputFileName), c.input) << shown;
    EXPECT_EQ(p.atomsConstraintsFlag, c.constraints) << shown;
    EXPECT_EQ(p.numberOfIterations, c.iterations) << shown;
    EXPECT_EQ(p.randomSeed, c.seed) << shown;
    EXPECT_EQ(p.numberOfReplicas, c.replicas) << shown;
    EXPECT_EQ(p.writePdbListFlag, c.pdbList) << shown;
    EXPECT_EQ(p.outputName, nullptr);
    EXPECT_EQ(p.configFileName, nullptr);
    EXPECT_FALSE(p.bondsWeight.has_value());
    EXPECT_FALSE(p.fractionOfFragmentMoves.has_value());
  }
}

TEST(CommandLineTest, StoredOnlyOptions) {
  Args args({"-p", "a.pdb", "-o", "out", "-c", "cfg", "-r", "r.txt", "-S", "ss.txt", "-d", "dye", "-t", "tt",
             "-m"});
  InputParam p = parseCommandLine(args.argc(), args.argv.data());
  EXPECT_EQ(str(p.outputName), "out");
  EXPECT_EQ(str(p.configFileName), "cfg");
  EXPECT_EQ(str(p.restraintsFileName), "r.txt");
  EXPECT_EQ(str(p.secondStrcFileName), "ss.txt");
  EXPECT_EQ(str(p.dyeRestraintsFileName), "dye");
  EXPECT_EQ(str(p.optionTArgument), "tt");
  EXPECT_EQ(p.reducedIterationsFlag, 1);
  EXPECT_EQ(p.writePdbListFlag, 0);
}

TEST(CommandLineDeathTest, NumbersThatCannotBeConverted) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-p", "a.pdb", "-n", "abc"},
       "error convertion of number of iterations (option -n) into integer number,given string abc cannot be "
       "converted into int\n"},
      {{"-p", "a.pdb", "-R", "x7"},
       "error conversion of randomSeedArg to integer, variable randomSeedArg is: x7\n"},
      {{"-p", "a.pdb", "-E", "many"},
       "error conversion of numberOfReplicas /option -E (int)numberOfReplicas/ to integer, string to convert "
       "is: "
       "many\n"},
      // A number must be the whole argument: these ran with their digits.
      {{"-p", "a.pdb", "-n", "12abc"},
       "error convertion of number of iterations (option -n) into integer number,given string 12abc cannot "
       "be "
       "converted into int\n"},
      {{"-p", "a.pdb", "-E", "2x"},
       "error conversion of numberOfReplicas /option -E (int)numberOfReplicas/ to integer, string to convert "
       "is: 2x\n"},
      {{"-p", "a.pdb", "-n", "2.5"},
       "error convertion of number of iterations (option -n) into integer number,given string 2.5 cannot be "
       "converted into int\n"},
      {{"-p", "a.pdb", "-E", "5000000000"},
       "error conversion of numberOfReplicas /option -E (int)numberOfReplicas/ to integer, string to convert "
       "is: "
       "5000000000\n"},
  };
  for (const Case& c : cases) {
    Args args(c.words);
    EXPECT_EXIT(exitLikeAProgram([&] { parseCommandLine(args.argc(), args.argv.data()); }),
                testing::ExitedWithCode(1), regexLiteral(c.message));
  }
}

// ---------------------------------------------------------------------------
// Configuration file
// ---------------------------------------------------------------------------

namespace {

struct ConfigResult {
  int64_t iterations = 0;
  double initTemp = 0.95, finalTemp = 0.5;
  int writeInterval = 10;
  std::map<std::string, double> stored;  // the optional values that were set
};

ConfigResult readConfigAt(const std::string& path) {
  InputParam p;
  p.configFileName = path.c_str();
  SimulatedAnnealing driver;
  driver.readConfigFile(&p);
  ConfigResult r;
  r.iterations = driver.numberOfIterations;
  r.initTemp = driver.initTemp;
  r.finalTemp = driver.finalTemp;
  r.writeInterval = driver.traWriteInEveryNIterations;
  const std::pair<const char*, std::optional<double>*> fields[] = {
      {"bonds", &p.bondsWeight},
      {"angles", &p.anglesWeight},
      {"tors", &p.torsAnglesWeight},
      {"etaTheta", &p.etaThetaWeight},
      {"secondStrc", &p.secondStrcRestraintsWeight},
      {"sphereRadius", &p.limitingSphereRadius},
      {"sphereWeight", &p.limitingSphereWeight},
      {"oneAtom", &p.fractionOfOneAtomMoves},
      {"twoAtoms", &p.fractionOfTwoAtomsMoves},
      {"nitrogen", &p.fractionOfNitrogenAtomMoves},
      {"fragment", &p.fractionOfFragmentMoves},
      {"clashWeight", &p.beadClashWeight},
      {"clashDistance", &p.beadClashDistance},
      {"moveSize", &p.moveSize},
  };
  for (const auto& f : fields)
    if (f.second->has_value()) r.stored[f.first] = **f.second;
  return r;
}

ConfigResult readConfig(const std::string& content) {
  TempDir dir;
  writeFile(dir.file("sim.cfg"), content);
  return readConfigAt(dir.file("sim.cfg"));
}

}  // namespace

TEST(ConfigFileTest, KeysAndValues) {
  struct Case {
    std::string content;
    int64_t iterations;
    double initTemp, finalTemp;
    int writeInterval;
    std::map<std::string, double> stored;
  };
  const Case cases[] = {
      {"NUMBER_OF_ITERATIONS 1e6", 1000000, 0.95, 0.5, 10, {}},
      // A byte-order mark does not hide the first key.
      {"\xEF\xBB\xBFNUMBER_OF_ITERATIONS 7", 7, 0.95, 0.5, 10, {}},
      // A key glued to its value or in lower case sets nothing (warned).
      {"NUMBER_OF_ITERATIONS=1000 number_of_iterations 9 INIT_TEMP 1.5", 0, 1.5, 0.5, 10, {}},
      {"NUMBER_OF_ITERATIONS 5\nINIT_TEMP 1.0\tFINAL_TEMP 2.0 TRA_WRITE_IN_EVERY_N_ITERATIONS 3 "
       "NUMBER_OF_ITERATIONS 8",
       8,
       1.0,
       2.0,
       3,
       {}},
      {"NUMBER_OF_ITERATIONS -4 INIT_TEMP -1", -4, -1.0, 0.5, 10, {}},  // checked later by the driver
      {"BONDS_WEIGHT 1.0 BONDS_WEIGHT 2.0 BONDS_WEIGHT 3.0", 0, 0.95, 0.5, 10, {{"bonds", 2.0}}},
      {"LIMITING_SPHERE_RADIUS 1 LIMITING_SPHERE_RADIUS 30", 0, 0.95, 0.5, 10, {{"sphereRadius", 30.0}}},
      {"FRACTION_OF_TWO_ATOMS_MOVES -0.1 FRACTION_OF_TWO_ATOMS_MOVES 0.3 FRACTION_OF_TWO_ATOMS_MOVES 0.4",
       0,
       0.95,
       0.5,
       10,
       {{"twoAtoms", 0.3}}},
      {"FRACTION_OF_FRAGMENT_MOVES 0 FRACTION_OF_ONE_ATOM_MOVES 1.0",
       0,
       0.95,
       0.5,
       10,
       {{"fragment", 0.0}, {"oneAtom", 1.0}}},
      {"ANGLES_WEIGHT 0.5 TORS_ANGLES_WEIGHT 2 ETA_THETA_WEIGHT 3 SECOND_STRC_RESTRAINTS_WEIGHT 4 "
       "LIMITING_SPHERE_WEIGHT 5 FRACTION_OF_NITROGEN_ATOM_MOVES 0.2",
       0,
       0.95,
       0.5,
       10,
       {{"angles", 0.5},
        {"tors", 2.0},
        {"etaTheta", 3.0},
        {"secondStrc", 4.0},
        {"sphereWeight", 5.0},
        {"nitrogen", 0.2}}},
      {"# a comment: INIT_TEMP 5\nFINAL_TEMP 0.25", 0, 5.0, 0.25, 10, {}},
      // The bead-clash keys keep every value, 1.0 included (checked later).
      {"BEAD_CLASH_WEIGHT 1 BEAD_CLASH_DISTANCE -2",
       0,
       0.95,
       0.5,
       10,
       {{"clashWeight", 1.0}, {"clashDistance", -2.0}}},
      {"MOVE_SIZE -1", 0, 0.95, 0.5, 10, {{"moveSize", -1.0}}},  // checked later
      // Case and whole words count: only FINAL_TEMP is a key here.
      {"init_temp 3 FOO INIT_TEMPx 4 FINAL_TEMP 0.25", 0, 0.95, 0.25, 10, {}},
  };
  for (const Case& c : cases) {
    ConfigResult r = readConfig(c.content);
    EXPECT_EQ(r.iterations, c.iterations) << c.content;
    if (std::isnan(c.initTemp))
      EXPECT_TRUE(std::isnan(r.initTemp)) << c.content;
    else
      EXPECT_EQ(r.initTemp, c.initTemp) << c.content;
    EXPECT_EQ(r.finalTemp, c.finalTemp) << c.content;
    EXPECT_EQ(r.writeInterval, c.writeInterval) << c.content;
    EXPECT_EQ(r.stored, c.stored) << c.content;
  }
}

TEST(ConfigFileTest, ReadOnlyFileIsAccepted) {
  TempDir dir;
  std::string path = dir.file("ro.cfg");
  writeFile(path, "INIT_TEMP 0.7\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  InputParam p;
  p.configFileName = path.c_str();
  SimulatedAnnealing driver;
  driver.readConfigFile(&p);
  EXPECT_EQ(driver.initTemp, 0.7);
}

TEST(ConfigFileDeathTest, Failures) {
  struct Case {
    std::string content;
    std::string message;
  };
  TempDir dir;
  const Case cases[] = {
      {"NUMBER_OF_ITERATIONS 3000000000", "Error in reading configuration file for  NUMBER_OF_ITERATIONS\n"},
      {"FINAL_TEMP 0.2 INIT_TEMP", "Error in reading configuration file for  INIT_TEMP\n"},
      {"INIT_TEMP \n\n  ", "Error in reading configuration file for  INIT_TEMP\n"},
      {"TRA_WRITE_IN_EVERY_N_ITERATIONS ten",
       "Error in reading configuration file for  TRA_WRITE_IN_EVERY_N_ITERATIONS\n"},
      {"TORS_ANGLES_WEIGHT x",
       "Error in conversion to double variable TORS_ANGLES_WEIGTH configuration file for  "
       "TORS_ANGLES_WEIGHT\n"},
      {"FRACTION_OF_FRAGMENT_MOVES",
       "Error in conversion to double variable FRACTION_OF_FRAGMENT_MOVES configuration file for  "
       "FRACTION_OF_FRAGMENT_MOVES\n"},
      // A value is its whole word: these ran with the number they start with.
      {"NUMBER_OF_ITERATIONS 12abc", "Error in reading configuration file for  NUMBER_OF_ITERATIONS\n"},
      {"ETA_THETA_WEIGHT 1.5NUMBER_OF_ITERATIONS 6",
       "Error in conversion to double variable ETA_THETA_WEIGTH configuration file for  ETA_THETA_WEIGHT\n"},
      // A file that sets no key would run with every default, unnoticed.
      {"", "sets no key: write each key in upper case, a blank and its value"},
      {"NUMBER_OF_ITERATIONS: 1000\ninit_temp 1.0\n",
       "the word 'NUMBER_OF_ITERATIONS:' sets nothing; write the key NUMBER_OF_ITERATIONS in upper case, a "
       "blank and its value (NUMBER_OF_ITERATIONS 1000)\n"},
      {"init_temp 1.0\n", "the word 'init_temp' sets nothing; write the key INIT_TEMP in upper case"},
      // A temperature that is no finite number is refused as it is read, as
      // it was written.
      {"INIT_TEMP nan",
       "INIT_TEMP nan in configuration file " + dir.file("bad.cfg") +
           " is not a finite number: a temperature (kT) has to be a finite number greater than 0, e.g. "
           "INIT_TEMP 1.0\n"},
      {"FINAL_TEMP 1e400", "FINAL_TEMP 1e400 in configuration file"},
      {"EXCHANGE_INTERVAL 0", "EXCHANGE_INTERVAL in configuration file " + dir.file("bad.cfg") +
                                  " has to be a whole number of iterations greater than 0"},
      {"REPLICA_SPACING log", "REPLICA_SPACING in configuration file " + dir.file("bad.cfg") +
                                  " has to be linear or geometric, not 'log'\n"},
      {"REPLICA_TEMPERATURES FINAL_TEMP 0.3", "REPLICA_TEMPERATURES in configuration file " +
                                                   dir.file("bad.cfg") + " lists no temperature"},
  };
  const std::string path = dir.file("bad.cfg");
  for (const Case& c : cases) {
    writeFile(path, c.content);
    EXPECT_EXIT(exitLikeAProgram([&] { readConfigAt(path); }), testing::ExitedWithCode(1),
                regexLiteral(c.message))
        << c.content;
  }

  InputParam p;
  p.configFileName = "/nonexistent/dir/sim.cfg";
  SimulatedAnnealing driver;
  EXPECT_EXIT(exitLikeAProgram([&] { driver.readConfigFile(&p); }), testing::ExitedWithCode(1),
              regexLiteral("Error in opening file /nonexistent/dir/sim.cfg\n"));
}

// ---------------------------------------------------------------------------
// Entry point and drivers (the built program)
// ---------------------------------------------------------------------------

namespace {

struct Frame {
  int number = 0, replica = 0;
  double energy1 = 0, energy2 = 0, temperature = 0;
  std::string coordinates;
};

std::vector<Frame> readTrajectory(const std::string& path) {
  std::vector<Frame> frames;
  std::string text = readFile(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;
    Frame f;
    std::string header = text.substr(pos, eol - pos);
    EXPECT_EQ(sscanf(header.c_str(), "%d %d %lf %lf %lf", &f.number, &f.replica, &f.energy1, &f.energy2,
                     &f.temperature),
              5)
        << header;
    pos = eol + 1;
    eol = text.find('\n', pos);
    if (eol == std::string::npos) break;
    f.coordinates = text.substr(pos, eol - pos);
    pos = eol + 1;
    frames.push_back(f);
  }
  return frames;
}

std::string snapshot(const std::string& base, int n) {
  char name[64];
  snprintf(name, sizeof(name), "%s-%06d.pdb", base.c_str(), n);
  return name;
}

// "temp. level: %2d, replica: %2d" lines of a replica run, as (level, replica).
std::vector<std::pair<int, int>> levelLines(const std::string& err) {
  std::vector<std::pair<int, int>> out;
  const std::string key = "temp. level: ";
  for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) {
    int level = 0, replica = 0;
    if (sscanf(err.c_str() + at, "temp. level: %d, replica: %d", &level, &replica) == 2)
      out.push_back({level, replica});
  }
  return out;
}

}  // namespace

TEST(QuillonProgramTest, DataDirectoryIsFoundOrNamedWithThePlacesTried) {
  unsetenv("QUILLON_DATA");
  TempDir empty;
  writeFile(empty.file("model.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
  RunResult r = runProgram({programPath("Quillon"), "-p", "model.pdb"}, empty.path());
  EXPECT_EQ(r.status, 1);
  const std::string missing =
      "directory 'data' is not detected\n"
      "please supply a copy of the 'data' directory in your working Quillon directory, or make "
      "a symbolic link (recommended) named 'data' pointing to the 'data' directory\n\n"
      "the 'data' directory contains: energy function terms, etc.\n\n"
      "places tried: --data DIR (not given), the environment variable QUILLON_DATA (not set), ./data, ";
  EXPECT_EQ(r.err.substr(0, kBanner.size() + missing.size()), kBanner + missing);
  EXPECT_NE(r.err.find("/../share/quillon/data\n"), std::string::npos) << r.err;

  // A misused command line shows the usage before any directory is looked for.
  r = runProgram({programPath("Quillon")}, empty.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner + kUsage);
  EXPECT_EQ(r.out, "");

  // A directory named by --data or QUILLON_DATA must exist.
  r = runProgram({programPath("Quillon"), "-p", "model.pdb", "--data", "nowhere"}, empty.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner + "data directory nowhere (given with --data) is not a directory\n");
  setenv("QUILLON_DATA", "/nowhere", 1);
  r = runProgram({programPath("Quillon"), "-p", "model.pdb"}, empty.path());
  unsetenv("QUILLON_DATA");
  EXPECT_EQ(r.err, kBanner +
                       "data directory /nowhere (from the environment variable QUILLON_DATA) is not a "
                       "directory\n");

  // The potentials from elsewhere, by --data, by the variable, and from an
  // installed layout (bin/ beside share/quillon/data).
  TempDir tables;
  writeTestDataDir(tables.path());
  r = runProgram(
      {programPath("Quillon"), "-p", "model.pdb", "-n", "0", "-R", "3", "--data", tables.file("data")},
      empty.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("loading histrogram: " + tables.file("data") + "/rna/dist_PC.data.new_hist"),
            std::string::npos);
  setenv("QUILLON_DATA", tables.file("data").c_str(), 1);
  r = runProgram({programPath("Quillon"), "-p", "model.pdb", "-n", "0", "-R", "3", "-o", "env"},
                 empty.path());
  unsetenv("QUILLON_DATA");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fileExists(empty.file("env.trafl")));
  TempDir prefix;
  ASSERT_EQ(mkdir(prefix.file("bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(prefix.file("share").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(prefix.file("share/quillon").c_str(), 0755), 0);
  ASSERT_EQ(symlink(tables.file("data").c_str(), prefix.file("share/quillon/data").c_str()), 0);
  writeFile(prefix.file("bin/Quillon"), readFile(programPath("Quillon")));
  ASSERT_EQ(chmod(prefix.file("bin/Quillon").c_str(), 0755), 0);
  r = runProgram({prefix.file("bin/Quillon"), "-p", "model.pdb", "-n", "0", "-R", "3", "-o", "installed"},
                 empty.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fileExists(empty.file("installed.trafl")));
}

TEST(QuillonProgramTest, TooManyReplicasRefusedBeforeAnyIsBuilt) {
  SimulatorDir d;
  RunResult r = d.run({"-p", "model.pdb", "-E", "41"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "Replica Exchange Monte Carlo Method is SWITCHED ON\n41 replicas were ordered\n\n"
                       "You ordered 41 replicas. Do you really want so many?\n"
                       "It might be not optimal or you can run out of your resources\n"
                       "If yes increase N_REPLICAS_LIMIT_WARNING (in Simulation) and recompile\n");
  EXPECT_FALSE(fileExists(d.file("model.pdb_01.trafl")));
}

// -s builds the start model from the sequence file's chains and pairs and
// restrains the pairs; -S replaces them; a letter that is no nucleotide is
// refused with its place.
TEST(QuillonProgramTest, SequenceStartBuildsAndRestrains) {
  SimulatorDir d;
  writeFile(d.file("seq.fa"), ">A hairpin\nGGGCGAAAGCCC\n((((....))))\n>B\nGCAUGC\n......\n");
  RunResult r = d.run({"-s", "seq.fa", "-n", "2", "-v", "-o", "built"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("building the start model from sequence file: seq.fa"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("of 4 pairs in place)"), std::string::npos) << r.err;
  const std::string start = readFile(d.file(snapshot("built", 1)));
  int atoms = 0, chainB = 0;
  for (const std::string& line : splitLines(start))
    if (line.rfind("ATOM", 0) == 0) {
      ++atoms;
      chainB += line.size() > 21 && line[21] == 'B';
    }
  EXPECT_EQ(atoms, 5 * 18);
  EXPECT_EQ(chainB, 5 * 6);

  writeFile(d.file("ss.db"), "(((......)))&......\n");
  r = d.run({"-s", "seq.fa", "-S", "ss.db", "-n", "2", "-v", "-o", "other"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("of 3 pairs in place)"), std::string::npos) << r.err;

  writeFile(d.file("seq.fa"), ">A\nGGGCGAXAGCCC\n");
  r = d.run({"-s", "seq.fa", "-n", "2", "-o", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sequence file seq.fa, line 2, column 7"), std::string::npos) << r.err;
}

TEST(SimulatedAnnealingRunTest, ZeroIterationsWriteTheStartingStructure) {
  SimulatorDir d;
  RunResult r = d.run({"-p", "model.pdb", "-R", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Frame> frames = readTrajectory(d.file("model.pdb.trafl"));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].number, 1);
  EXPECT_EQ(frames[0].energy1, frames[0].energy2);
  // Frame written at initTemp 0.95 (three decimals or more in the file).
  EXPECT_NEAR_REL(frames[0].temperature, 0.95, 1e-6);
  EXPECT_TRUE(fileExists(d.file(snapshot("model.pdb", 1))));
  EXPECT_FALSE(fileExists(d.file(snapshot("model.pdb", 2))));
  EXPECT_TRUE(fileExists(d.file("model.pdb.bonds")));
  EXPECT_NE(r.err.find("random seed = 5\nnumber of iterations = 0\ntrajectory write in every 10 iterations\n"
                       "initTemp  = 0.950\nfinalTemp = 0.500\ntempStep = -4.500000e-01\nDONE\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("recalc. total energy: "), std::string::npos);
  EXPECT_EQ(r.err.find("numberOfNucleotides:"), std::string::npos);
  EXPECT_NE(r.out.find("\n Time of doing 0 iterations:  "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Time of doing"), std::string::npos);
}

TEST(SimulatedAnnealingRunTest, WriteIntervalsScheduleAndPdbList) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"), "INIT_TEMP 1.0\nFINAL_TEMP 2.0\nNUMBER_OF_ITERATIONS 999\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-n", "25", "-l", "-o", "out", "-R", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Frame> frames = readTrajectory(d.file("out.trafl"));
  ASSERT_EQ(frames.size(), 3u);
  // A frame after iteration i records initTemp + (i - 1) * tempStep, tempStep = 1/25.
  const double expected[] = {1.0, 1.0 + 9.0 / 25.0, 1.0 + 19.0 / 25.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].number, i + 1);
    EXPECT_NEAR_REL(frames[i].temperature, expected[i], 1e-6);  // printed with six decimals
    EXPECT_TRUE(fileExists(d.file(snapshot("out", i + 1)))) << i;
  }
  EXPECT_FALSE(fileExists(d.file(snapshot("out", 4))));
  EXPECT_NE(r.err.find("numberOfNucleotides: 9\ninitial temperature kT: 1.000000\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Time of doing 25 iterations:"), std::string::npos);
}

TEST(SimulatedAnnealingRunTest, ChecksComeAfterTheSystemIsBuilt) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"), "FINAL_TEMP 0\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("final temperature (finalTemp) has to be greater than 0, now finalTemp is  0.000\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fileExists(d.file("model.pdb.trafl")));

  writeFile(d.file("sim.cfg"), "TRA_WRITE_IN_EVERY_N_ITERATIONS 0\n");
  r = d.run({"-p", "model.pdb", "-c", "sim.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("variable traWriteInEveryNIterations has to be positive int number, now is 0\n"),
            std::string::npos);
}

TEST(SimulatedAnnealingRunTest, OneReplicaRunCarriesTheFirstReplicaSuffix) {
  SimulatorDir d;
  RunResult r = d.run({"-p", "model.pdb", "-E", "1", "-o", "one"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fileExists(d.file("one_01.trafl")));
  EXPECT_TRUE(fileExists(d.file(snapshot("one_01", 1))));
  EXPECT_EQ(r.err.find("Replica Exchange"), std::string::npos);
}

// Without -R every run draws its own seed from the system's entropy source,
// prints it, and -R with that seed gives the same run: runs started together
// never share a seed (the clock's milliseconds did).
TEST(SimulatedAnnealingRunTest, SeedsWithoutRAreFreshAndReproducible) {
  SimulatorDir d;
  auto seedOf = [](const std::string& err) {
    long long seed = 0;
    const size_t at = err.find("random seed = ");
    if (at == std::string::npos || sscanf(err.c_str() + at, "random seed = %lld", &seed) != 1) return 0LL;
    return seed;
  };
  std::set<long long> seeds;
  for (int k = 0; k < 6; ++k) {
    RunResult r = d.run({"-p", "model.pdb", "-n", "3", "-o", "run" + std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.err;
    const long long seed = seedOf(r.err);
    EXPECT_GE(seed, 1);
    EXPECT_LT(seed, 2147483648LL);
    seeds.insert(seed);
  }
  EXPECT_EQ(seeds.size(), 6u);
  const std::string seed = std::to_string(*seeds.begin());
  RunResult again = d.run({"-p", "model.pdb", "-n", "3", "-o", "again", "-R", seed});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(seedOf(again.err), *seeds.begin());
}

// Replica exchange refuses a level at or below kT 0, naming the key.
TEST(ReplicaExchangeRunTest, LevelsAtOrBelowZeroAreRefused) {
  SimulatorDir d;
  for (const char* finalTemp : {"-1", "0"}) {
    SCOPED_TRACE(finalTemp);
    writeFile(d.file("sim.cfg"), std::string("INIT_TEMP 2\nFINAL_TEMP ") + finalTemp + "\n");
    RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "3", "-n", "2", "-o", "remc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("replica exchange lowest temperature (FINAL_TEMP) has to be greater than 0"),
              std::string::npos)
        << r.err;
  }
  // A level that is not a number is named as such, not as out of order.
  writeFile(d.file("sim.cfg"), "INIT_TEMP nan\nFINAL_TEMP 0.5\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "3", "-n", "2", "-o", "remc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("INIT_TEMP nan in configuration file sim.cfg is not a finite number: a temperature (kT) "
                 "has to be a finite number greater than 0, e.g. INIT_TEMP 1.0\n"),
      std::string::npos)
      << r.err;
}

// Each frame's energy report goes to the run's log, one block per frame;
// standard error keeps the set-up and the end of the run, and gets the
// blocks too with -v, which changes nothing else.
TEST(SimulatedAnnealingRunTest, FrameReportsGoToTheLogAndWithVToStandardError) {
  SimulatorDir d;
  RunResult quiet = d.run({"-p", "model.pdb", "-n", "30", "-R", "7", "-o", "quiet"});
  RunResult loud = d.run({"-p", "model.pdb", "-n", "30", "-R", "7", "-v", "-o", "loud"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_EQ(quiet.err.find("Write number:"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("recalc. total energy: "), std::string::npos) << quiet.err;
  const std::string log = readFile(d.file("quiet.log"));
  for (int frame = 1; frame <= 4; ++frame)
    EXPECT_NE(log.find("Write number: " + std::to_string(frame) + "\n"), std::string::npos) << frame;
  EXPECT_EQ(log.find("Write number: 5"), std::string::npos);
  EXPECT_EQ(readFile(d.file("loud.log")), log);
  EXPECT_NE(loud.err.find(log), std::string::npos) << loud.err;
  EXPECT_EQ(readFile(d.file("loud.trafl")), readFile(d.file("quiet.trafl")));
}

// The progress line of a terminal: share done, the temperature, the
// energies when known, and the time left from the pace so far.
TEST(ProgressLineTest, Text) {
  struct Case {
    int64_t done, iterations;
    double kT, energy, lowest, elapsed;
    std::string text;
  };
  const Case cases[] = {
      {250, 1000, 0.95, -12.5, -13.25, 10.0,
       "iteration 250 of 1000 (25 %)  kT 0.950  energy -12.50  lowest -13.25  time left 30 s"},
      {10, 20000, 0.5, NAN, -7.0, 2.0, "iteration 10 of 20000 (0 %)  kT 0.500  lowest -7.00  time left 1 h 06 min"},
      {500, 1000, 1.2, 3.0, NAN, 95.0, "iteration 500 of 1000 (50 %)  kT 1.200  energy 3.00  time left 1 min 35 s"},
      {1000, 1000, 0.3, -1.0, -2.0, 40.0,
       "iteration 1000 of 1000 (100 %)  kT 0.300  energy -1.00  lowest -2.00  time left 0 s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressLine::text(c.done, c.iterations, c.kT, c.energy, c.lowest, c.elapsed), c.text);
}

TEST(SimulatedAnnealingRunTest, SeedReproducesTheRunByteForByte) {
  SimulatorDir a, b;
  const std::vector<std::string> args = {"-p", "model.pdb", "-n", "30", "-l", "-R", "7"};
  RunResult ra = a.run(args), rb = b.run(args);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(readFile(a.file("model.pdb.trafl")), readFile(b.file("model.pdb.trafl")));
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(readFile(a.file(snapshot("model.pdb", i))), readFile(b.file(snapshot("model.pdb", i)))) << i;
  EXPECT_EQ(ra.err, rb.err);
}

TEST(ReplicaExchangeRunTest, LevelTemperaturesAndFramesPerReplica) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"), "INIT_TEMP 1.0 FINAL_TEMP 0.4 NUMBER_OF_ITERATIONS 25\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "4", "-R", "11"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double levels[] = {0.4, 0.6, 0.8, 1.0};
  for (int k = 0; k < 4; ++k) {
    char name[32];
    snprintf(name, sizeof(name), "model.pdb_%02d", k + 1);
    std::vector<Frame> frames = readTrajectory(d.file(std::string(name) + ".trafl"));
    // Three whole intervals of 10 for 25 iterations: frames 1 to 4.
    ASSERT_EQ(frames.size(), 4u) << name;
    EXPECT_EQ(frames[0].replica, k + 1);
    // Frame 1 is written at the replica's own level (six decimals in the file).
    EXPECT_NEAR_REL(frames[0].temperature, levels[k], 1e-6) << name;
    for (const Frame& f : frames) {
      bool atALevel = false;
      for (double t : levels) atALevel = atALevel || std::fabs(f.temperature - t) < 1e-6;
      EXPECT_TRUE(atALevel) << name << " frame " << f.number << " at " << f.temperature;
    }
    EXPECT_TRUE(fileExists(d.file(snapshot(name, 1))));
    EXPECT_FALSE(fileExists(d.file(snapshot(name, 2))));
  }
  EXPECT_NE(r.err.find("replica Temperature = 0.600\n"), std::string::npos);
  EXPECT_NE(r.out.find("Time of doing 25 iterations:"), std::string::npos);
  // Every replica points to the same tables, loaded once.
  for (const char* table : {"loading histrogram: ./data/rna/dist_PC.data.new_hist",
                            "reading conformers file: ./data/rna/A_conformers"}) {
    const size_t first = r.err.find(table);
    ASSERT_NE(first, std::string::npos) << table;
    EXPECT_EQ(r.err.find(table, first + 1), std::string::npos) << table << " loaded twice";
  }
}

TEST(ReplicaExchangeRunTest, NeighbourPairingAlternates) {
  SimulatorDir d;
  RunResult r = d.run({"-p", "model.pdb", "-E", "3", "-n", "80", "-R", "21", "-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Write rounds: the initial one and one after each of 8 cycles, 3 levels each.
  std::vector<std::pair<int, int>> lines = levelLines(r.err);
  ASSERT_EQ(lines.size(), 27u);
  std::vector<std::vector<int>> rounds(9, std::vector<int>(3));
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].first, static_cast<int>(i % 3) + 1);
    rounds[i / 3][i % 3] = lines[i].second;
  }
  EXPECT_EQ(rounds[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rounds[1], (std::vector<int>{1, 2, 3}));  // no exchange before the first cycle's write
  // Cycle c (1-based) tries only (1, 2) when c is odd and only (0, 1) when even:
  // between rounds c and c + 1 the other level keeps its replica.
  int swaps = 0;
  for (int c = 1; c < 8; ++c) {
    int fixedLevel = (c % 2 == 1) ? 0 : 2;
    EXPECT_EQ(rounds[c + 1][fixedLevel], rounds[c][fixedLevel]) << "cycle " << c;
    if (rounds[c + 1] != rounds[c]) ++swaps;
  }
  EXPECT_GT(swaps, 0) << "no exchange happened at all";

  // Every frame of a replica records the temperature of the level it sat at.
  const double levels[] = {0.5, 0.725, 0.95};
  for (int replica = 1; replica <= 3; ++replica) {
    char name[32];
    snprintf(name, sizeof(name), "model.pdb_%02d.trafl", replica);
    std::vector<Frame> frames = readTrajectory(d.file(name));
    ASSERT_EQ(frames.size(), 9u);
    for (int round = 0; round < 9; ++round) {
      int level = 0;
      while (rounds[round][level] != replica) ++level;
      EXPECT_NEAR_REL(frames[round].temperature, levels[level], 1e-6) << name << " round " << round;
      EXPECT_EQ(frames[round].replica, replica);
    }
  }
}

TEST(ReplicaExchangeRunTest, TemperatureRangeCheckedAfterTheFirstReplica) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"), "INIT_TEMP 0.5 FINAL_TEMP 0.5\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find(
          "\nReplica Exchange Method sets initTemp as a highest temperatrure and finalTemp as a "
          "lowest temperature\ndefining temperature range for simulation (in analogy to simulated "
          "annealing).\n\nnow initTemp is: 0.500 and finalTemp is: 0.500\n\ncheck your config file\n\n"),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(fileExists(d.file("model.pdb_01.trafl")));
  EXPECT_FALSE(fileExists(d.file("model.pdb_02.trafl")));
}

TEST(ReplicaExchangeRunTest, SeedReproducesTheRunByteForByte) {
  SimulatorDir a, b;
  const std::vector<std::string> args = {"-p", "model.pdb", "-E", "3", "-n", "30", "-R", "13", "-l"};
  RunResult ra = a.run(args), rb = b.run(args);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(ra.err, rb.err);
  for (const char* name :
       {"model.pdb_01.trafl", "model.pdb_02.trafl", "model.pdb_03.trafl", "model.pdb_02-000003.pdb"})
    EXPECT_EQ(readFile(a.file(name)), readFile(b.file(name))) << name;
}

// The ladder of replica exchange: linear levels exactly as the ladder was
// always computed, geometric ones with a constant ratio and exact ends, and
// a listed ladder taken as it is or refused with what is wrong.
TEST(ReplicaLadderTest, SpacingsAndListedLevels) {
  InputParam p;
  p.numberOfReplicas = 5;
  const std::vector<double> linear = replicaLadder(p, 0.4, 1.3);
  ASSERT_EQ(linear.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(linear[(size_t)k], k * (1.3 - 0.4) / 4 + 0.4) << k;

  p.replicaSpacing = "geometric";
  const std::vector<double> geometric = replicaLadder(p, 0.4, 1.6);
  ASSERT_EQ(geometric.size(), 5u);
  EXPECT_EQ(geometric.front(), 0.4);
  EXPECT_EQ(geometric.back(), 1.6);
  for (size_t k = 1; k < 5; ++k) EXPECT_NEAR(geometric[k] / geometric[k - 1], std::sqrt(2.0), 1e-12) << k;

  p.replicaTemperatures = {0.5, 0.55, 0.7, 0.9, 1.4};
  EXPECT_EQ(replicaLadder(p, 0.4, 1.6), p.replicaTemperatures);

  struct Case {
    std::vector<double> listed;
    std::string message;
  };
  p.configFileName = "sim.cfg";
  const Case refused[] = {
      {{0.5, 0.6, 0.7}, "REPLICA_TEMPERATURES in configuration file sim.cfg lists 3 temperatures for 5 "
                        "replicas: give one kT per replica (-E 5), lowest first\n"},
      {{0, 0.6, 0.7, 0.8, 0.9}, "temperature 1 is 0; every kT has to be greater than 0\n"},
      {{0.5, 0.6, 0.6, 0.8, 0.9}, "temperature 3 (0.6) is not above temperature 2 (0.6)"},
      {{0.9, 0.8, 0.7, 0.6, 0.5}, "temperature 2 (0.8) is not above temperature 1 (0.9)"},
  };
  for (const Case& c : refused) {
    p.replicaTemperatures = c.listed;
    EXPECT_EXIT(exitLikeAProgram([&] { replicaLadder(p, 0.4, 1.6); }), testing::ExitedWithCode(1),
                regexLiteral(c.message))
        << c.message;
  }
}

// Frames are written at multiples of the write interval and exchanges tried
// at multiples of the exchange interval, the two pairings in turn, first the
// pairs from the second level; the run ends at the first write at or after
// the last iteration. Events read "steps:w" (write), "steps:xS" (exchange
// from 0-based level S) or both.
TEST(ExchangeScheduleTest, WritesAndExchangesInterleave) {
  struct Case {
    int64_t iterations, write, exchange;
    std::string events;
  };
  const Case cases[] = {
      // The exchange interval equal to the write interval: an exchange after
      // every write, as the schedule always was.
      {30, 10, 10, "10:wx1 10:wx0 10:wx1"},
      {25, 10, 10, "10:wx1 10:wx0 10:wx1"},
      {10, 4, 3, "3:x1 1:w 2:x0 2:w 1:x1 3:wx0"},
      {8, 4, 8, "4:w 4:wx1"},
      {12, 2, 5, "2:w 2:w 1:x1 1:w 2:w 2:wx0 2:w"},
      {0, 10, 10, ""},
  };
  for (const Case& c : cases) {
    ExchangeSchedule schedule(c.iterations, c.write, c.exchange);
    std::string events;
    while (schedule.next()) {
      events += (events.empty() ? "" : " ") + std::to_string(schedule.steps()) + ":";
      if (schedule.writes()) events += "w";
      if (schedule.exchanges()) events += "x" + std::to_string(schedule.startLevel());
    }
    EXPECT_EQ(events, c.events) << c.iterations << " " << c.write << " " << c.exchange;
  }
}

// A replica run with a geometric ladder and exchanges between writes: the
// levels in the frames and in the run record, the exchanges of each pair of
// levels as the schedule makes them, and the run summary (a golden copy; set
// QUILLON_UPDATE_GOLDEN=1 to rewrite it) whose lowest frame and final states
// are those the run wrote.
TEST(ReplicaExchangeRunTest, GeometricLadderExchangeIntervalAndSummary) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"),
            "INIT_TEMP 1.6 FINAL_TEMP 0.2 REPLICA_SPACING geometric EXCHANGE_INTERVAL 4\n");
  RunResult r = d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "4", "-n", "20", "-R", "3", "-o", "geo"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double levels[] = {0.2, 0.4, 0.8, 1.6};
  double lowest = 1e300;
  for (int k = 1; k <= 4; ++k) {
    const std::vector<Frame> frames = readTrajectory(d.file(numbered("geo", k, ".trafl")));
    ASSERT_EQ(frames.size(), 3u) << k;
    EXPECT_NEAR(frames[0].temperature, levels[k - 1], 1e-6) << k;
    for (const Frame& f : frames) lowest = std::min(lowest, f.energy1);
    EXPECT_TRUE(fileExists(d.file(numbered("geo", k, "-final.pdb")))) << k;
  }
  // The record holds the ladder in force, each level to the last digit.
  const std::string record = readFile(d.file("geo_02.record"));
  const size_t ladder = record.find("key.REPLICA_TEMPERATURES\t");
  ASSERT_NE(ladder, std::string::npos) << record;
  const std::vector<double> recorded = parseNumbers(record.substr(ladder + 25, record.find('\n', ladder) - ladder - 25));
  ASSERT_EQ(recorded.size(), 4u) << record;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(recorded[(size_t)k], levels[k], 1e-12) << record;
  EXPECT_NE(record.find("\nkey.EXCHANGE_INTERVAL\t4\n"), std::string::npos) << record;

  const std::string summary = readFile(d.file("geo.summary"));
  EXPECT_NE(r.err.find("run summary (also in ./geo.summary):\n" + summary), std::string::npos) << r.err;
  // Exchanges at iterations 4, 8, 12, 16 and 20: levels 2-3 at the 1st, 3rd
  // and 5th, levels 1-2 and 3-4 at the 2nd and 4th.
  // The field after a row's leading fields, "" when no row starts so.
  const std::vector<std::string> lines = splitLines(summary);
  auto after = [&](const std::string& start) {
    for (const std::string& line : lines)
      if (line.compare(0, start.size(), start) == 0) return line.substr(start.size(), line.find('\t', start.size()) - start.size());
    return std::string();
  };
  EXPECT_EQ(after("1\t0.200\t2\t0.400\t"), "2") << summary;
  EXPECT_EQ(after("2\t0.400\t3\t0.800\t"), "3") << summary;
  EXPECT_EQ(after("3\t0.800\t4\t1.600\t"), "2") << summary;
  char lowestRow[64];
  snprintf(lowestRow, sizeof(lowestRow), "%.3f\t", lowest);
  const std::string heading = "[lowest]\nenergy\treplica\ttrajectory\tframe\n";
  const size_t at = summary.find(heading);
  ASSERT_NE(at, std::string::npos) << summary;
  EXPECT_EQ(summary.compare(at + heading.size(), strlen(lowestRow), lowestRow), 0) << summary;

  const std::string golden = std::string(QUILLON_TEST_DATA_DIR) + "/golden/geo.summary";
  const char* update = std::getenv("QUILLON_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") writeFile(golden, summary);
  ASSERT_TRUE(fileExists(golden)) << golden << " is missing; run with QUILLON_UPDATE_GOLDEN=1";
  EXPECT_EQ(summary, readFile(golden));
}

// A summary's hints: a pair of levels that accepted under 2 % of at least
// 10 tries gets one; fewer tries say too little to hint.
TEST(RunSummaryTest, HintsForLaddersThatDoNotSwap) {
  RunSummary s;
  s.levels = {0.5, 0.6, 0.9, 1.5};
  s.exchangesTried = {100, 100, 9};
  s.exchangesAccepted = {30, 1, 0};
  const std::vector<std::string> hints = s.hints();
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].rfind("levels 2 and 3 (kT 0.600 and 0.900) swapped in 1 of 100 tries: ", 0), 0u) << hints[0];
  s.exchangesAccepted = {30, 2, 0};
  EXPECT_TRUE(s.hints().empty());
}

// MOVE_SIZE: its default value leaves the run exactly as without the key; a
// larger one moves the backbone farther in the same number of steps (the
// first frames, written after 10 iterations at kT 0.95, are compared by the
// mean displacement of the beads from the start); out of range it is
// refused.
TEST(SimulatedAnnealingRunTest, MoveSizeScalesTheDisplacements) {
  SimulatorDir d;
  const std::vector<std::string> common = {"-p", "model.pdb", "-n", "10", "-R", "5", "-c", "sim.cfg"};
  auto run = [&](const std::string& config, const std::string& name) {
    writeFile(d.file("sim.cfg"), config);
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-o", name});
    return d.run(args);
  };
  ASSERT_EQ(run("INIT_TEMP 0.95\n", "plain").status, 0);
  ASSERT_EQ(run("MOVE_SIZE 0.9\n", "default").status, 0);
  ASSERT_EQ(run("MOVE_SIZE 3\n", "large").status, 0);
  EXPECT_EQ(readFile(d.file("default.trafl")), readFile(d.file("plain.trafl")));
  EXPECT_NE(readFile(d.file("default.record")).find("\nkey.MOVE_SIZE\t0.9\n"), std::string::npos);
  auto drift = [&](const std::string& name) {
    const std::vector<Frame> frames = readTrajectory(d.file(name + ".trafl"));
    EXPECT_EQ(frames.size(), 2u) << name;
    const std::vector<double> a = parseNumbers(frames.front().coordinates);
    const std::vector<double> b = parseNumbers(frames.back().coordinates);
    double sum = 0.0;
    for (size_t k = 0; k + 2 < a.size() && k + 2 < b.size(); k += 3)
      sum += std::sqrt(sqr(a[k] - b[k]) + sqr(a[k + 1] - b[k + 1]) + sqr(a[k + 2] - b[k + 2]));
    return sum / (double)(a.size() / 3);
  };
  EXPECT_GT(drift("large"), 1.5 * drift("plain"));
  for (const char* bad : {"MOVE_SIZE 0\n", "MOVE_SIZE 11\n", "MOVE_SIZE nan\n"}) {
    RunResult r = run(bad, "bad");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("MOVE_SIZE must be above 0 and at most 10 A per kT"), std::string::npos) << r.err;
  }
}

// TWO_STAGE_ACCEPTANCE: 0 leaves the run exactly as without the key; 1 runs
// and says so in the run record; anything else is refused.
TEST(SimulatedAnnealingRunTest, TwoStageAcceptanceKey) {
  SimulatorDir d;
  auto run = [&](const std::string& config, const std::string& name) {
    writeFile(d.file("sim.cfg"), "INIT_TEMP 0.95\n" + config);
    return d.run({"-p", "model.pdb", "-n", "10", "-R", "5", "-c", "sim.cfg", "-o", name});
  };
  ASSERT_EQ(run("", "plain").status, 0);
  ASSERT_EQ(run("TWO_STAGE_ACCEPTANCE 0\n", "off").status, 0);
  ASSERT_EQ(run("TWO_STAGE_ACCEPTANCE 1\n", "on").status, 0);
  EXPECT_EQ(readFile(d.file("off.trafl")), readFile(d.file("plain.trafl")));
  EXPECT_NE(readFile(d.file("on.record")).find("\nkey.TWO_STAGE_ACCEPTANCE\t1\n"), std::string::npos);
  EXPECT_NE(readFile(d.file("plain.record")).find("\nkey.TWO_STAGE_ACCEPTANCE\t0\n"), std::string::npos);
  for (const char* bad : {"TWO_STAGE_ACCEPTANCE 2\n", "TWO_STAGE_ACCEPTANCE 0.5\n",
                          "TWO_STAGE_ACCEPTANCE nan\n"}) {
    RunResult r = run(bad, "bad");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("TWO_STAGE_ACCEPTANCE must be 1 (on) or 0 (off"), std::string::npos) << r.err;
  }
}

// The configuration's weights, fractions and limiting sphere: the local
// terms' factors show in the energy report, the sphere adds its line (one
// chain too), and a set of move fractions that leaves no move is refused.
TEST(SimulatedAnnealingRunTest, ConfigurationKeysTakeEffect) {
  SimulatorDir d;
  auto lineValue = [](const std::string& err, const std::string& label) {
    const size_t at = err.find(label);
    return at == std::string::npos ? std::nan("") : std::atof(err.c_str() + at + label.size());
  };
  const std::string bonds = "bonds (distance)  P-C4'  energy:";
  const std::string angles = "flat angles    P-C4'-P   energy:";
  const std::string sphere = "limit. sphere exceed penalty:";
  RunResult plain = d.run({"-p", "model.pdb", "-n", "0", "-v", "-o", "plain"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(lineValue(plain.err, bonds), 0.0) << plain.err;
  EXPECT_EQ(plain.err.find(sphere), std::string::npos);

  writeFile(d.file("sim.cfg"), "BONDS_WEIGHT 0.5\nANGLES_WEIGHT 2\nLIMITING_SPHERE_RADIUS 1.5\n");
  RunResult weighted = d.run({"-p", "model.pdb", "-n", "0", "-v", "-c", "sim.cfg", "-o", "weighted"});
  ASSERT_EQ(weighted.status, 0) << weighted.err;
  EXPECT_NEAR(lineValue(weighted.err, bonds), 0.5 * lineValue(plain.err, bonds), 2e-3);
  EXPECT_NEAR(lineValue(weighted.err, angles), 2.0 * lineValue(plain.err, angles), 2e-3);
  EXPECT_GT(lineValue(weighted.err, sphere), 0.0) << weighted.err;

  writeFile(d.file("sim.cfg"),
            "FRACTION_OF_ONE_ATOM_MOVES 0\nFRACTION_OF_TWO_ATOMS_MOVES 0\nFRACTION_OF_NITROGEN_ATOM_MOVES 0\n"
            "FRACTION_OF_FRAGMENT_MOVES 0\n");
  RunResult none = d.run({"-p", "model.pdb", "-n", "1", "-v", "-c", "sim.cfg", "-o", "none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("configuration file sim.cfg: the FRACTION_OF_*_MOVES keys leave no move to make"),
            std::string::npos)
      << none.err;
  writeFile(d.file("sim.cfg"), "FRACTION_OF_NITROGEN_ATOM_MOVES 1\nFRACTION_OF_FRAGMENT_MOVES 0.5\n");
  EXPECT_EQ(d.run({"-p", "model.pdb", "-n", "2", "-c", "sim.cfg", "-o", "some"}).status, 0);

  // The bead-clash term: in the report with its closest pair; a contact
  // distance out of range is refused.
  writeFile(d.file("sim.cfg"), "BEAD_CLASH_WEIGHT 1\n");
  RunResult clash = d.run({"-p", "model.pdb", "-n", "2", "-v", "-c", "sim.cfg", "-o", "clash"});
  ASSERT_EQ(clash.status, 0) << clash.err;
  EXPECT_NE(clash.err.find("bead clash:"), std::string::npos) << clash.err;
  EXPECT_NE(clash.err.find("closest beads of different nucleotides"), std::string::npos) << clash.err;
  // The pair profiles: in the report when weighed in; a negative weight is
  // refused, and so is a data directory without them.
  writeFile(d.file("sim.cfg"), "PROFILE_CORRECTION_WEIGHT 1.5\n");
  RunResult profiles = d.run({"-p", "model.pdb", "-n", "2", "-v", "-c", "sim.cfg", "-o", "profiles"});
  ASSERT_EQ(profiles.status, 0) << profiles.err;
  EXPECT_NE(profiles.err.find("pair profiles"), std::string::npos) << profiles.err;
  writeFile(d.file("sim.cfg"), "PROFILE_CORRECTION_WEIGHT -1\n");
  RunResult negative = d.run({"-p", "model.pdb", "-n", "2", "-c", "sim.cfg", "-o", "negative"});
  EXPECT_EQ(negative.status, 1);
  EXPECT_NE(negative.err.find("configuration file sim.cfg: PROFILE_CORRECTION_WEIGHT must be 0 or above (it is -1)"),
            std::string::npos)
      << negative.err;
  writeFile(d.file("sim.cfg"), "PROFILE_CORRECTION_WEIGHT 1\n");
  ASSERT_EQ(rename(d.file("data/rna/profile_PP.data").c_str(), d.file("profile_PP.data").c_str()), 0);
  RunResult missing = d.run({"-p", "model.pdb", "-n", "2", "-c", "sim.cfg", "-o", "missing"});
  ASSERT_EQ(rename(d.file("profile_PP.data").c_str(), d.file("data/rna/profile_PP.data").c_str()), 0);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("PROFILE_CORRECTION_WEIGHT needs the RNA pair profiles, and "), std::string::npos)
      << missing.err;
  EXPECT_NE(missing.err.find("rna/profile_PP.data is missing"), std::string::npos) << missing.err;
  writeFile(d.file("sim.cfg"), "BEAD_CLASH_DISTANCE 8\n");
  RunResult far = d.run({"-p", "model.pdb", "-n", "2", "-c", "sim.cfg", "-o", "far"});
  EXPECT_EQ(far.status, 1);
  EXPECT_NE(
      far.err.find("configuration file sim.cfg: BEAD_CLASH_DISTANCE must be above 0 and at most 5 A (it "
                   "is 8)"),
      std::string::npos)
      << far.err;
}

// -S and -r restrain the structure of -p: their terms appear in the energy
// report; a restraint on a residue the structure lacks is refused.
TEST(SimulatedAnnealingRunTest, SecondaryStructureAndDistanceRestraints) {
  SimulatorDir d;
  writeFile(d.file("hp.ss"), "GGGAAACCC\n(((...)))\n");
  writeFile(d.file("r.txt"), "# ends together\nA:1 P  A:9 C4'  4 8\nA:2 MB A:8 MB 0 10 2.0\n");
  RunResult r = d.run({"-p", "model.pdb", "-n", "2", "-v", "-S", "hp.ss", "-r", "r.txt", "-o", "restrained"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("secondary-structure restraints:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pairs in place)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("distance restraints:"), std::string::npos) << r.err;

  writeFile(d.file("r.txt"), "A:1 P  A:40 C4'  4 8\n");
  r = d.run({"-p", "model.pdb", "-n", "2", "-r", "r.txt", "-o", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("restraints file r.txt, line 1: no RNA residue A:40 in the structure\n"),
            std::string::npos)
      << r.err;
}

// --score: one row per model with the total, the statistical and restraint
// sums and every term; the total is the energy a run starting from the same
// file reports; a file that cannot be read is named, the others still scored,
// and the status is 1.
TEST(ScoreMode, ATableOfTheEnergiesOfEachModel) {
  SimulatorDir d;
  RunResult run = d.run({"-p", "model.pdb", "-n", "0", "-o", "start"});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.err.find("current total energy:");
  ASSERT_NE(at, std::string::npos) << run.err;
  const double runTotal = std::atof(run.err.c_str() + at + strlen("current total energy:"));

  writeFile(d.file("hp.ss"), "GGGAAACCC\n(((...)))\n");
  writeFile(d.file("sim.cfg"), "BEAD_CLASH_WEIGHT 2\n");
  RunResult r =
      d.run({"--score", "model.pdb", "missing.pdb", "start-000001.pdb", "-S", "hp.ss", "-c", "sim.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.pdb"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 3 model file(s) not scored"), std::string::npos) << r.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 3u) << r.out;
  const std::vector<std::string> header = {"file",
                                           "total",
                                           "statistical",
                                           "restraints",
                                           "RNA local geometry",
                                           "RNA base-base",
                                           "RNA excluded volume",
                                           "bead clash",
                                           "secondary-structure restraints"};
  EXPECT_EQ(rows[0], header);
  EXPECT_EQ(rows[1][0], "model.pdb");
  EXPECT_EQ(rows[2][0], "start-000001.pdb");
  for (size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), header.size()) << r.out;
    std::vector<double> v;
    for (size_t c = 1; c < rows[k].size(); ++c) v.push_back(std::atof(rows[k][c].c_str()));
    EXPECT_NEAR(v[0], v[1] + v[2], 1e-5);
    EXPECT_NEAR(v[1], v[3] + v[4] + v[5], 1e-5);
    EXPECT_NEAR(v[2], v[6] + v[7], 1e-5);
  }
  // Without restraints the model's total is the run's.
  RunResult plain = d.run({"--score", "model.pdb"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const size_t tab = plain.out.find('\n') + strlen("model.pdb\t") + 1;
  EXPECT_NEAR(std::atof(plain.out.c_str() + tab), runTotal, 1e-5) << plain.out << run.err;
}

// A snapshot records the phosphate and C4' after each chain's last
// nucleotide, which count in the energy but belong to no written residue, and
// the energy of the structure exactly as written: a score of the file gives
// that energy, and, in mmCIF (nine digits), the run's own as well. A damaged
// record of the chain-end atoms is refused with its line.
TEST(ScoreMode, SnapshotsScoreToTheEnergyTheyRecord) {
  SimulatorDir d;
  const std::string data = std::string(QUILLON_SOURCE_DIR) + "/data";
  writeFile(d.file("hairpin.pdb"), readFile(std::string(QUILLON_SOURCE_DIR) + "/examples/hairpin/hairpin.pdb"));
  writeFile(d.file("run.cfg"),
            "NUMBER_OF_ITERATIONS 300\nTRA_WRITE_IN_EVERY_N_ITERATIONS 100\nINIT_TEMP 0.9\nFINAL_TEMP 0.9\n");
  std::vector<std::string> args = {"--data", data, "--score"};
  for (const std::string output : {"snap.cif", "snap"}) {
    RunResult run = d.run({"--data", data, "-p", "hairpin.pdb", "-c", "run.cfg", "-R", "5", "-l", "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int frame = 2; frame <= 4; ++frame)
      args.push_back("snap-00000" + std::to_string(frame) + (output == "snap" ? ".pdb" : ".cif"));
  }
  RunResult score = d.run(args);
  ASSERT_EQ(score.status, 0) << score.err;
  // The number after the first occurrence of key in text.
  auto valueAfter = [](const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + key.size());
  };
  std::istringstream rows(score.out);
  std::string row;
  std::getline(rows, row);  // header
  int scored = 0;
  while (std::getline(rows, row)) {
    const std::string file = row.substr(0, row.find('\t'));
    const double total = std::atof(row.c_str() + file.size() + 1);
    const std::string text = readFile(d.file(file));
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cif") == 0) {
      EXPECT_NEAR(total, valueAfter(text, "_quillon_snapshot.energy_as_written"), 1e-5) << file;
      EXPECT_NEAR(total, valueAfter(text, "_quillon_snapshot.energy "), 1e-5) << file;
    } else {
      EXPECT_NEAR(total, valueAfter(text, "REMARK    E AS WRITTEN ="), 1e-5) << file;
    }
    ++scored;
  }
  EXPECT_EQ(scored, 6);

  // A complex of RNA and protein (a training structure): the protein's
  // pseudo-atoms and the C-alphas beside its chain's ends are read back too.
  // (The run's own energy differs here: the RNA part keeps the coordinates of
  // its own lowest energy.)
  const std::string complex = std::string(QUILLON_SOURCE_DIR) + "/../shared/structures/rna-protein/3MOJ.pdb.gz";
  if (!fileExists(complex)) GTEST_SKIP() << complex << " is not here (the structure collection beside the repository)";
  writeFile(d.file("short.cfg"), "NUMBER_OF_ITERATIONS 40\nTRA_WRITE_IN_EVERY_N_ITERATIONS 20\n");
  RunResult complexRun = d.run({"--data", data, "-p", complex, "-c", "short.cfg", "-R", "3", "-l", "-o", "cx.cif"});
  ASSERT_EQ(complexRun.status, 0) << complexRun.err;
  EXPECT_EQ(complexRun.err.find("warning: snapshot"), std::string::npos) << complexRun.err;
  for (const char* file : {"cx-000002.cif", "cx-000003.cif"}) {
    RunResult one = d.run({"--data", data, "--score", file});
    ASSERT_EQ(one.status, 0) << one.err;
    const double total = std::atof(one.out.c_str() + one.out.find('\t', one.out.find('\n')) + 1);
    EXPECT_NEAR(total, valueAfter(readFile(d.file(file)), "_quillon_snapshot.energy_as_written"), 1e-5) << file;
  }

  // The PDB form: the two energies, then two REMARK lines read back as
  // written.
  const std::string pdb = readFile(d.file("snap-000003.pdb"));
  const std::vector<std::string> lines = splitLines(pdb);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].compare(0, 14, "REMARK    E = "), 0) << lines[0];
  EXPECT_EQ(lines[1].compare(0, 25, "REMARK    E AS WRITTEN = "), 0) << lines[1];
  EXPECT_EQ(lines[2].compare(0, 30, "REMARK    CHAIN END A  26  P  "), 0) << lines[2];
  EXPECT_EQ(lines[3].compare(0, 30, "REMARK    CHAIN END A  26  C4'"), 0) << lines[3];
  std::string damaged = pdb;
  damaged.replace(damaged.find(lines[3]) + 40, 1, "x");
  writeFile(d.file("damaged.pdb"), damaged);
  RunResult refused = d.run({"--data", data, "--score", "damaged.pdb"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("structure file damaged.pdb, line 4: this chain-end REMARK cannot be read"),
            std::string::npos)
      << refused.err;
}
