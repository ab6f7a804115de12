// Quillonp_best run as a program: the lowest-energy frames over several
// trajectories, written byte for byte as the converter writes the same
// frames, and the refusals (runs of other weights, outputs over inputs,
// frames that do not fit the template, misuse).
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/RunRecord.hpp"

namespace {

// A trajectory of the template's points, frame f shifted by f/8 Å along x
// and the file's tag/4 Å along y (both exact in three decimals).
std::string trajectoryOf(const std::vector<Xyz>& points, int tag, const std::vector<double>& energies) {
  std::string text;
  for (size_t f = 0; f < energies.size(); ++f) {
    std::vector<Xyz> shifted = points;
    for (Xyz& p : shifted) p = {p.x + 0.125 * (double)(f + 1), p.y + 0.25 * tag, p.z};
    text += trajectoryFrame((int)f + 1, 1, energies[f], 0.5, shifted);
  }
  return text;
}

// A record as a run writes one; weight.BONDS_WEIGHT set to bonds.
void writeRecord(const std::string& path, const std::string& seed, const std::string& bonds = "1") {
  RunRecord r;
  r.set("program", "Quillon 0.60");
  r.set("seed", seed);
  r.set("data.manifest", "none");
  r.set("weight.BONDS_WEIGHT", bonds);
  writeRunRecord(path, r);
}

// A directory with the test potentials (for the converter), the template
// model.pdb, and the trajectories a, b (same weights) and w (other weights).
struct BestDir {
  SimulatorDir sim;
  std::vector<Xyz> points;
  BestDir() {
    points = atomCoordinates(readFile(sim.file("model.pdb")));
    writeFile(sim.file("a.trafl"), trajectoryOf(points, 1, {-1.0, -9.0, -3.0}));
    writeFile(sim.file("b.trafl"), trajectoryOf(points, 2, {-5.0, -9.5}));
    writeFile(sim.file("w.trafl"), trajectoryOf(points, 3, {-20.0}));
    writeRecord(sim.file("a.record"), "1");
    writeRecord(sim.file("b.record"), "2");
    writeRecord(sim.file("w.record"), "3", "2.5");
  }
  RunResult run(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), programPath(program));
    return runProgram(args, sim.dir.path());
  }
  std::string file(const std::string& name) const { return sim.file(name); }
};

}  // namespace

TEST(BestModelsTest, LowestFramesOverTrajectoriesAsTheConverterWritesThem) {
  BestDir d;
  RunResult r = d.run("Quillonp_best", {"-n", "3", "model.pdb", "a.trafl", "b.trafl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# rank trajectory frame energy output\n"
            "1 b.trafl 2 -9.500000 best-01.pdb\n"
            "2 a.trafl 2 -9.000000 best-02.pdb\n"
            "3 b.trafl 1 -5.000000 best-03.pdb\n");
  EXPECT_NE(r.err.find("3 lowest of 5 frame(s) in 2 trajectory(ies) written\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(d.file("best-04.pdb")));

  // The converter's snapshot of the same frame, in PDB and in mmCIF.
  ASSERT_EQ(d.run("Quillonp_trafl2pdbs", {"model.pdb", "a.trafl", "2"}).status, 0);
  EXPECT_EQ(readFile(d.file("best-02.pdb")), readFile(d.file("a-000002.pdb")));
  r = d.run("Quillonp_best", {"-n", "1", "--cif", "-o", "top", "model.pdb", "b.trafl", "a.trafl"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(d.run("Quillonp_trafl2pdbs", {"model.pdb", "b.trafl", "2", "--cif"}).status, 0);
  EXPECT_EQ(readFile(d.file("top-01.cif")), readFile(d.file("b-000002.cif")));

  // More frames asked for than there are: all of them, and ten take two
  // digits.
  r = d.run("Quillonp_best", {"-n", "10", "-o", "all", "model.pdb", "a.trafl", "b.trafl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(splitLines(r.out).size(), 6u);
  EXPECT_TRUE(fileExists(d.file("all-05.pdb")));
}

TEST(BestModelsTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"runs of other weights",
       {"model.pdb", "a.trafl", "w.trafl"},
       "trajectories a.trafl and w.trafl come from runs with different energy functions: weight.BONDS_WEIGHT "
       "is '1' in a.record and '2.5' in w.record"},
      {"an output over the template",
       {"-o", "model", "model-01.pdb", "a.trafl"},
       "the output file model-01.pdb is the template model-01.pdb: writing it would destroy that input"},
      {"an output over a trajectory",
       {"-o", "b", "model.pdb", "a.trafl", "b-01.pdb"},
       "the output file b-01.pdb is the trajectory b-01.pdb: writing it would destroy that input; nothing "
       "was "
       "written"},
      {"frames that do not fit the template",
       {"short.pdb", "a.trafl"},
       "trajectory a.trafl, frame 1 (frame number 1): 45 points, but the template short.pdb has 40 atoms"},
      {"no trajectory", {"model.pdb"}, "give the template and at least one trajectory\nusage: Quillonp_best"},
      {"no frame count",
       {"-n", "0", "model.pdb", "a.trafl"},
       "-n 0: give the number of frames to write, 1 or more"},
      {"a model number that is none", {"--model", "x", "model.pdb", "a.trafl"}, "--model x: give the number"},
      {"an unknown option", {"-k", "3", "model.pdb", "a.trafl"}, "unknown option -k\nusage: Quillonp_best"},
      {"-o a directory", {"-o", "out/", "model.pdb", "a.trafl"}, "-o out/ names a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BestDir d;
    writeFile(d.file("short.pdb"), makeTestRnaPdb({"GGGAAACC"}));
    writeFile(d.file("b-01.pdb"), readFile(d.file("b.trafl")));
    writeFile(d.file("model-01.pdb"), readFile(d.file("model.pdb")));
    const RunResult r = d.run("Quillonp_best", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(d.file("best-01.pdb")));
    EXPECT_EQ(readFile(d.file("b-01.pdb")), readFile(d.file("b.trafl")));
    EXPECT_EQ(readFile(d.file("model-01.pdb")), readFile(d.file("model.pdb")));
  }
}

// A trajectory of an older version has no record: its frames still rank,
// with a warning that its mixing with the others cannot be checked.
TEST(BestModelsTest, TrajectoriesWithoutRecordsRankWithAWarning) {
  BestDir d;
  writeFile(d.file("old.trafl"), trajectoryOf(d.points, 4, {-30.0, -2.0}));
  const RunResult r = d.run("Quillonp_best", {"-n", "2", "model.pdb", "a.trafl", "old.trafl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# rank trajectory frame energy output\n"
            "1 old.trafl 1 -30.000000 best-01.pdb\n"
            "2 a.trafl 2 -9.000000 best-02.pdb\n");
  EXPECT_NE(r.err.find("warning: trajectory old.trafl has no run record (old.record)"), std::string::npos)
      << r.err;
}
