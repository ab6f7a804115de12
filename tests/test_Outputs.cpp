// The output files of a system: trajectory frames, PDB snapshots and the
// bonds list, their names, and the whole files of small fixtures against
// golden copies (set QUILLON_UPDATE_GOLDEN=1 to rewrite the golden copies).
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/StructureReader.hpp"
#include "simulation/Replica.hpp"

namespace {

std::string atomRecord(int serial, const char* name, const char* res, char chain, int resSeq, double x,
                       double y, double z) {
  char line[96];
  snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, name, res,
           chain, resSeq, x, y, z);
  return line;
}

// A protein chain on a zig-zag with 3.8 Å between consecutive C-alpha atoms.
std::string proteinChain(char chain, const std::vector<std::string>& residues, double x0) {
  std::string out;
  int serial = 1;
  for (size_t k = 0; k < residues.size(); ++k) {
    const double x = x0 + ((k % 2) ? 1.5 : -1.5), z = 2.332 * (double)k;
    const char* res = residues[k].c_str();
    out += atomRecord(serial++, "CA", res, chain, (int)k + 1, x, 0.0, z);
    if (residues[k] == "ALA" || residues[k] == "SER")
      out += atomRecord(serial++, "CB", res, chain, (int)k + 1, x, 1.5, z);
    if (residues[k] == "SER") out += atomRecord(serial++, "OG", res, chain, (int)k + 1, x, 2.9, z + 0.3);
  }
  return out + "TER\n";
}

// The ATOM records of the RNA model with chain identifier chain.
std::string rnaChain(char chain, const std::string& sequence) {
  std::istringstream in(makeTestRnaPdb({sequence}));
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 4, "ATOM") == 0) {
      line[21] = chain;
      out += line + "\n";
    }
  return out + "TER\n";
}

std::string formatted(const char* format, double value) {
  char buf[512];
  snprintf(buf, sizeof(buf), format, value);
  return buf;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTestDataDir(dir.path());
    cwd = std::make_unique<ScopedCwd>(dir.path());
  }

  // A replica built and initialised as the simulator does it.
  std::unique_ptr<Replica> start(const std::string& pdb, const char* inputName = "fixture.pdb",
                                 const char* outputName = nullptr, int replicas = 0) {
    writeFile(dir.file(inputName), pdb);
    InputParam p;
    p.startFromPDB = 1;
    p.inputFileName = inputName;
    p.outputName = outputName;
    p.numberOfReplicas = replicas;
    p.randomSeed = 3;
    auto system = std::make_unique<Replica>();
    system->initialize(p, &steps, tables);
    system->temperature = 0.95;
    return system;
  }

  Rng48 steps{3};
  ForceField tables{DataDir("./data")};
  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
};

TEST_F(OutputTest, GoldenFiles) {
  const bool update =
      std::getenv("QUILLON_UPDATE_GOLDEN") && std::string(std::getenv("QUILLON_UPDATE_GOLDEN")) == "1";
  const std::string golden = std::string(QUILLON_TEST_DATA_DIR) + "/golden/";
  struct Fixture {
    const char* name;
    std::string pdb;
  } fixtures[] = {
      {"rna10", makeTestRnaPdb({"GGCAUCGAUC"})},
      {"mixed",
       rnaChain('A', "ACGUA") + proteinChain('B', {"GLY", "ALA", "SER", "GLY"}, 40.0) + rnaChain('C', "GCA")},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    auto system = start(f.pdb);
    system->saveToPDB();
    system->saveToTrajectory();
    // The frame is complete on disk before the file is closed.
    const std::string files[3][2] = {
        {"fixture.pdb.trafl", ".trafl"}, {"fixture.pdb-000001.pdb", ".pdb"}, {"fixture.pdb.bonds", ".bonds"}};
    for (const auto& file : files) {
      const std::string written = readFile(dir.file(file[0]));
      const std::string goldenPath = golden + f.name + file[1];
      if (update) {
        writeFile(goldenPath, written);
        continue;
      }
      ASSERT_TRUE(fileExists(goldenPath)) << goldenPath << " is missing; run with QUILLON_UPDATE_GOLDEN=1";
      EXPECT_EQ(written, readFile(goldenPath)) << file[0];
    }
  }
}

TEST_F(OutputTest, TenNucleotideChainFiles) {
  auto system = start(makeTestRnaPdb({"GGCAUCGAUC"}));
  const double initial = system->totalEnergy;
  EXPECT_EQ(system->writeNumber, 1);
  system->saveToPDB();
  system->saveToTrajectory();
  EXPECT_EQ(system->writeNumber, 2);
  EXPECT_EQ(system->bestEnergy, DBL_MAX);

  std::vector<std::string> trafl = splitLines(readFile(dir.file("fixture.pdb.trafl")));
  ASSERT_EQ(trafl.size(), 2u);
  char header[256];
  snprintf(header, sizeof(header), "1 1 %lf %lf %lf", initial, initial, 0.95);
  EXPECT_EQ(trafl[0], header);
  std::vector<double> coords = parseNumbers(trafl[1]);
  ASSERT_EQ(coords.size(), 150u);

  EXPECT_EQ(splitLines(readFile(dir.file("fixture.pdb.bonds"))).size(), 59u);

  // The snapshot shows the frame's coordinates, atom by atom.
  std::vector<std::string> pdb = splitLines(readFile(dir.file("fixture.pdb-000001.pdb")));
  ASSERT_FALSE(pdb.empty());
  EXPECT_EQ(pdb[0], formatted("REMARK    E = %lf", initial));
  size_t atom = 0;
  for (const std::string& line : pdb) {
    if (line.compare(0, 4, "ATOM") != 0) continue;
    ASSERT_LT(atom * 3 + 2, coords.size());
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(std::atof(line.substr(30 + 8 * c, 8).c_str()), coords[atom * 3 + c]) << line;
    ++atom;
  }
  EXPECT_EQ(atom, 50u);

  // A snapshot taken right after a frame shows the current energy, not the
  // reset marker of the best energy.
  system->totalEnergy = -12.5;
  system->saveToPDB();
  EXPECT_EQ(splitLines(readFile(dir.file("fixture.pdb-000002.pdb")))[0], "REMARK    E = -12.500000");
}

TEST_F(OutputTest, ChainsKeepFileOrderInEveryFile) {
  auto system = start(rnaChain('A', "ACGUA") + proteinChain('B', {"GLY", "ALA", "SER", "GLY"}, 40.0) +
                      rnaChain('C', "GCA"));
  system->saveToPDB();
  system->saveToTrajectory();

  std::string chainOrder;
  std::vector<double> pdbCoords;
  for (const std::string& line : splitLines(readFile(dir.file("fixture.pdb-000001.pdb")))) {
    if (line == "TER") chainOrder += '|';
    if (line.compare(0, 4, "ATOM") != 0) continue;
    chainOrder += line[21];
    for (int c = 0; c < 3; ++c) pdbCoords.push_back(std::atof(line.substr(30 + 8 * c, 8).c_str()));
  }
  EXPECT_EQ(chainOrder, std::string(25, 'A') + "|" + std::string(6, 'B') + "|" + std::string(15, 'C') + "|");
  std::vector<std::string> trafl = splitLines(readFile(dir.file("fixture.pdb.trafl")));
  ASSERT_EQ(trafl.size(), 2u);
  EXPECT_EQ(parseNumbers(trafl[1]), pdbCoords);

  // Bonds: RNA chain A uses atoms 0-24, the protein 25-30, chain C 31-45.
  std::vector<std::string> bonds = splitLines(readFile(dir.file("fixture.pdb.bonds")));
  int maxIndex = 0;
  for (const std::string& b : bonds)
    for (double v : parseNumbers(b)) maxIndex = std::max(maxIndex, (int)v);
  EXPECT_EQ(maxIndex, 45);
  EXPECT_NE(std::find(bonds.begin(), bonds.end(), "31 32"), bonds.end());
}

TEST_F(OutputTest, OutputNames) {
  struct Case {
    const char* input;
    const char* output;
    int replicas;
    const char* base;
  } cases[] = {
      {"models/x.pdb", nullptr, 0, "./x.pdb"},  // the input name, its directory dropped
      {"fixture.pdb", "out", 0, "./out"},
      {"fixture.pdb", "out", 1, "./out_01"},                    // -E 1: replica index 0
      {"fixture.pdb", "elsewhere/run", 3, "elsewhere/run_01"},  // -o keeps its directory
  };
  ASSERT_EQ(mkdir(dir.file("models").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto system = start(makeTestRnaPdb({"GCAUG"}), c.input, c.output, c.replicas);
    EXPECT_EQ(system->outputBaseName, c.base);
    system->saveToPDB();
    const std::string base = dir.file(c.base);
    EXPECT_TRUE(fileExists(base + ".trafl"));
    EXPECT_TRUE(fileExists(base + ".bonds"));
    EXPECT_TRUE(fileExists(base + "-000001.pdb"));
  }
  // A replica index gives the suffix of the 1-based replica number.
  auto system = start(makeTestRnaPdb({"GCAUG"}));
  system->initializeOutput("data/models/x.pdb", 11);
  EXPECT_EQ(system->outputBaseName, "./x.pdb_12");
}

TEST_F(OutputTest, UnusableOutputNames) {
  auto system = start(makeTestRnaPdb({"GCAUG"}));
  ASSERT_EQ(mkdir(dir.file("runs").c_str(), 0755), 0);
  const struct {
    const char* output;
    const char* message;
  } cases[] = {
      {"", "-o: the name of the output files is empty"},
      // A directory is no name for the files in it: they would be hidden
      // files named ".trafl", "..trafl" or "run/.trafl".
      {".", "-o . names a directory, not a name for the output files: give a name in it, such as ./run\n"},
      {"..", "-o .. names a directory"},
      {"runs/",
       "-o runs/ names a directory, not a name for the output files: give a name in it, such as "
       "runs/run\n"},
      {"runs/..", "-o runs/.. names a directory"},
      {"missing/run",
       "cannot write the outputs of -o missing/run: the directory missing/ does not exist; "
       "create it first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EXIT(exitLikeAProgram([&] { system->initializeOutput(c.output, -1, true); }),
                ::testing::ExitedWithCode(1), regexLiteral(c.message));
  }
}

// An energy that is not a number never reaches a frame or a snapshot: the
// run stops with the iteration and the term instead of writing nan (or the
// 1.797e308 the lowest energy keeps when no energy compares below it).
TEST_F(OutputTest, EnergiesThatAreNoNumbersAreNeverWritten) {
  auto system = start(makeTestRnaPdb({"GGCAUCGAUC"}));
  system->saveToTrajectory();
  system->simulationStep();
  const std::string trajectory = readFile(dir.file("fixture.pdb.trafl"));
  for (double energy : {std::nan(""), HUGE_VAL}) {
    system->totalEnergy = energy;
    const std::string message = std::string("after iteration 1 the energy is ") +
                                (std::isnan(energy) ? "nan" : "inf") +
                                " (the term \"total\"): the run stops before it writes frame 2";
    EXPECT_EXIT(exitLikeAProgram([&] { system->saveToTrajectory(); }), ::testing::ExitedWithCode(1),
                regexLiteral(message));
    EXPECT_EXIT(exitLikeAProgram([&] { system->saveToPDB(); }), ::testing::ExitedWithCode(1),
                regexLiteral(message));
  }
  EXPECT_EQ(readFile(dir.file("fixture.pdb.trafl")), trajectory);
  EXPECT_FALSE(fileExists(dir.file("fixture.pdb-000002.pdb")));
}

TEST_F(OutputTest, SimulatorWritesStartingFiles) {
  writeFile(dir.file("fixture.pdb"), makeTestRnaPdb({"GGCAUCGAUC"}));
  RunResult run = runProgram({programPath("Quillon"), "-p", "fixture.pdb", "-n", "0", "-R", "5"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> trafl = splitLines(readFile(dir.file("fixture.pdb.trafl")));
  ASSERT_EQ(trafl.size(), 2u);
  EXPECT_EQ(trafl[0].compare(0, 4, "1 1 "), 0);
  EXPECT_EQ(parseNumbers(trafl[1]).size(), 150u);
  EXPECT_TRUE(fileExists(dir.file("fixture.pdb-000001.pdb")));
  EXPECT_EQ(splitLines(readFile(dir.file("fixture.pdb.bonds"))).size(), 59u);
}

// --all-atom writes each snapshot a second time with every heavy atom,
// "-aa" before the extension, as the converter's AA would: the start
// snapshot and the final state of a short run.
TEST_F(OutputTest, AllAtomSnapshotsBesideTheBeads) {
  writeFile(dir.file("fixture.pdb"), makeTestRnaPdb({"GGCAUC"}));
  RunResult run = runProgram(
      {programPath("Quillon"), "-p", "fixture.pdb", "-n", "20", "-R", "5", "-o", "run", "--all-atom"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, size_t> heavyAtoms = {{"A", 22}, {"G", 23}, {"C", 20}, {"U", 20}};
  for (const char* name : {"run-000001", "run-final"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fileExists(dir.file(std::string(name) + ".pdb")));
    const StructureModel model = readStructureFile(dir.file(std::string(name) + "-aa.pdb"));
    ASSERT_EQ(model.chains.size(), 1u);
    ASSERT_EQ(model.chains[0].residues.size(), 6u);
    for (const ModelResidue& r : model.chains[0].residues) EXPECT_EQ(r.atoms.size(), heavyAtoms.at(r.name));
  }
}

}  // namespace
