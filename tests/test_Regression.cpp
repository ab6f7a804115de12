// Fixed-seed runs against their records: for each case, the hash of the
// potentials' MANIFEST, every frame's energies as exact hexadecimal floating
// point (so that even a change in the order of a sum shows) and the hash of
// every output file (trajectory, PDB snapshots, bonds list).
//
// A change that alters trajectories on purpose regenerates the records with
//   test_Regression --regenerate
// and its commit names each changed case and why.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.hpp"
#include "TestSupport.hpp"
#include "simulation/Replica.hpp"
#include "simulation/Simulation.hpp"

namespace {

bool g_regenerate = false;

const std::string kRoot = QUILLON_SOURCE_DIR;
const std::string kStructures = kRoot + "/../shared/structures";
const std::string kRecords = std::string(QUILLON_TEST_DATA_DIR) + "/regression";

std::string hex(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%a", v);
  return buf;
}

std::string sha256(const std::string& path) {
  RunResult r = runProgram({"/usr/bin/sha256sum", path}, "/");
  if (r.status != 0) return "unreadable";
  return r.out.substr(0, 64);
}

// One line per frame: replica, frame number, then the frame's energy (as the
// trajectory writes it), the total, the temperature and every term of the
// energy, all exact.
std::string frameLine(const Replica& r) {
  const EntireStructure& s = r.system;
  const double frameEnergy = r.bestEnergy > r.totalEnergy ? r.totalEnergy : r.bestEnergy;
  std::string line = "frame " + std::to_string(r.replicaNumber) + " " + std::to_string(r.writeNumber);
  line += " energy " + hex(frameEnergy) + " total " + hex(r.totalEnergy) + " kT " + hex(r.temperature);
  const char* const names[][2] = {{"RNA local geometry", "rna.local"},  {"RNA base-base", "rna.basebase"},
                                  {"RNA excluded volume", "rna.exvol"}, {"protein torsions", "protein.local"},
                                  {"protein pairs", "protein.pairs"},   {"RNA-protein", "rna-protein"}};
  for (const auto& name : names)
    if (const EnergyTerm* t = s.term(name[0])) line += std::string(" ") + name[1] + " " + hex(t->value());
  return line + "\n";
}

// Runs the simulator's drivers in this process, as the program does, and
// returns the frame lines in the order they were written.
std::string runCase(const std::vector<std::string>& words) {
  std::vector<std::string> storage = words;
  storage.insert(storage.begin(), "Quillon");
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  InputParam param = parseCommandLine((int)storage.size(), argv.data());

  std::string frames;
  FrameObserver record = [&frames](const Replica& r) { frames += frameLine(r); };
  if (param.numberOfReplicas < 2) {
    SimulatedAnnealing run;
    run.frameObserver = record;
    run.setSimulationParam(param);
    run.makeSimulation();
  } else {
    ReplicaExchangeMethod run(param.numberOfReplicas);
    for (int k = 0; k < param.numberOfReplicas; ++k) run.replicas[k]->frameObserver = record;
    run.setSimulationParam(param);
    run.makeSimulation();
  }
  return frames;
}

std::vector<std::string> outputFiles(const std::string& dir, const std::vector<std::string>& inputs) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n == "data") continue;
    // The run record names the program version and the data directory's
    // path: it is no part of what a seed fixes (its own tests check it).
    if (n.size() > 7 && n.compare(n.size() - 7, 7, ".record") == 0) continue;
    if (std::find(inputs.begin(), inputs.end(), n) != inputs.end()) continue;
    names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The hairpin example with position restraints: the first nucleotide frozen
// (occupancy 0), nucleotides 10 to 12 held within 1 Å of their start
// (occupancy 0.5, B-factor 1.0).
std::string restrainedHairpin(const std::string& pdb) {
  std::string out;
  for (const std::string& line : splitLines(pdb)) {
    std::string l = line;
    if (l.compare(0, 4, "ATOM") == 0 && l.size() >= 66) {
      const int resSeq = atoi(l.substr(22, 4).c_str());
      if (resSeq == 1) l.replace(54, 12, "  0.00  0.00");
      if (resSeq >= 10 && resSeq <= 12) l.replace(54, 12, "  0.50  1.00");
    }
    out += l + "\n";
  }
  return out;
}

struct Case {
  std::string name;
  std::string source;  // path of the input: in the repository, or a gzipped training structure
  std::string input;   // its name in the run directory
  std::vector<std::string> args;
  std::string config;
  std::function<std::string(const std::string&)> edit;  // applied to the input, may be empty
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kAnnealConfig =
    "NUMBER_OF_ITERATIONS 400\nINIT_TEMP 1.0\nFINAL_TEMP 0.3\nTRA_WRITE_IN_EVERY_N_ITERATIONS 40\n";
const std::string kReplicaConfig =
    "NUMBER_OF_ITERATIONS 300\nINIT_TEMP 0.56\nFINAL_TEMP 0.5\nTRA_WRITE_IN_EVERY_N_ITERATIONS 20\n";

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"hairpin-anneal",
       kRoot + "/examples/hairpin/hairpin.pdb",
       "hairpin.pdb",
       {"-p", "hairpin.pdb", "-c", "run.config", "-R", "2024", "-l", "-o", "hairpin"},
       kAnnealConfig,
       nullptr},
      {"hairpin-replicas",
       kRoot + "/examples/hairpin/hairpin.pdb",
       "hairpin.pdb",
       {"-p", "hairpin.pdb", "-c", "run.config", "-E", "4", "-R", "77", "-o", "hairpin"},
       kReplicaConfig,
       nullptr},
      {"duplex-anneal",
       kRoot + "/examples/duplex/duplex.pdb",
       "duplex.pdb",
       {"-p", "duplex.pdb", "-c", "run.config", "-R", "5", "-l", "-o", "duplex"},
       kAnnealConfig,
       nullptr},
      {"hairpin-restrained",
       kRoot + "/examples/hairpin/hairpin.pdb",
       "hairpin.pdb",
       {"-P", "hairpin.pdb", "-c", "run.config", "-R", "31", "-o", "restrained"},
       kAnnealConfig,
       restrainedHairpin},
      {"training-rna",
       kStructures + "/rna/2au4_rna.pdb.gz",
       "2au4.pdb",
       {"-p", "2au4.pdb", "-c", "run.config", "-R", "11", "-n", "200", "-o", "rna"},
       kAnnealConfig,
       nullptr},
      {"rna-protein",
       kStructures + "/rna-protein/3MOJ.pdb.gz",
       "3moj.pdb",
       {"-p", "3moj.pdb", "-c", "run.config", "-R", "3", "-n", "80", "-l", "-o", "complex"},
       kAnnealConfig,
       nullptr},
  };
  return all;
}

std::string inputText(const Case& c) {
  if (c.source.size() > 3 && c.source.compare(c.source.size() - 3, 3, ".gz") == 0) {
    RunResult r = runProgram({"/bin/gzip", "-dc", c.source}, "/");
    return r.status == 0 ? r.out : "";
  }
  return readFile(c.source);
}

class Regression : public ::testing::TestWithParam<Case> {};

TEST_P(Regression, RunMatchesItsRecord) {
  const Case& c = GetParam();
  if (!fileExists(c.source)) GTEST_SKIP() << c.source << " is not here";
  TempDir dir;
  ASSERT_EQ(0, symlink((kRoot + "/data").c_str(), dir.file("data").c_str()));
  std::string text = inputText(c);
  ASSERT_FALSE(text.empty()) << c.source;
  if (c.edit) text = c.edit(text);
  writeFile(dir.file(c.input), text);
  writeFile(dir.file("run.config"), c.config);

  std::string record = "data-manifest " + sha256(kRoot + "/data/MANIFEST") + "\n";
  {
    ScopedCwd cwd(dir.path());
    record += runCase(c.args);
  }
  for (const std::string& name : outputFiles(dir.path(), {c.input, "run.config"}))
    record += "file " + name + " " + sha256(dir.file(name)) + "\n";

  const std::string path = kRecords + "/" + c.name + ".txt";
  if (g_regenerate) {
    mkdir(kRecords.c_str(), 0755);
    writeFile(path, record);
    return;
  }
  ASSERT_TRUE(fileExists(path)) << "no record " << path << "; make it with test_Regression --regenerate";
  const std::vector<std::string> want = splitLines(readFile(path));
  const std::vector<std::string> got = splitLines(record);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(want[0], got[0]) << "the potentials in data/ changed since the record was made: if on purpose, "
                                "regenerate the records with test_Regression --regenerate";
  for (size_t k = 1; k < std::min(want.size(), got.size()); ++k)
    ASSERT_EQ(want[k], got[k]) << c.name << ": line " << k + 1 << " of " << path << " differs";
  EXPECT_EQ(want.size(), got.size()) << c.name << ": the run wrote another number of frames or files";
}

INSTANTIATE_TEST_SUITE_P(Cases, Regression, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string n = param.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int k = 1; k < argc; ++k)
    if (strcmp(argv[k], "--regenerate") == 0) g_regenerate = true;
  return RUN_ALL_TESTS();
}
