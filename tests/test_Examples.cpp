// The shipped examples run with the committed potentials, and the converter and
// the analysis tool work on the result.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TestSupport.hpp"

namespace {

const std::string kRoot = QUILLON_SOURCE_DIR;

// Sets up a scratch directory holding a data link and a copy of the model, runs Quillon on it with
// short.config, converts frame 3 of run.trafl to PDB, and compares run.trafl against the model
// with Quillonp_trafl_rmsd.
void runExample(const std::string& folder, const std::string& model) {
  TempDir dir;
  // The link exposes the committed potentials under data/ in the working directory the programs
  // run in.
  ASSERT_EQ(0, symlink((kRoot + "/data").c_str(), dir.file("data").c_str()));
  writeFile(dir.file(model), readFile(kRoot + "/examples/" + folder + "/" + model));
  // Twenty iterations with a write every tenth give the three frames checked below (the start, 10
  // and 20).
  writeFile(dir.file("short.config"),
            "NUMBER_OF_ITERATIONS 20\nINIT_TEMP 1.0\nFINAL_TEMP 0.5\nTRA_WRITE_IN_EVERY_N_ITERATIONS 10\n");
  RunResult sim = runProgram(
      {programPath("Quillon"), "-p", model, "-c", "short.config", "-R", "5", "-o", "run"}, dir.path());
  ASSERT_EQ(0, sim.status) << sim.err;
  EXPECT_NE(std::string::npos, sim.err.find("recalc. total energy"));

  RunResult conv = runProgram({programPath("Quillonp_trafl2pdbs"), model, "run.trafl", "3"}, dir.path());
  ASSERT_EQ(0, conv.status) << conv.err;
  EXPECT_TRUE(fileExists(dir.file("run-000003.pdb")));

  RunResult rmsd = runProgram({programPath("Quillonp_trafl_rmsd"), model, "run.trafl", model}, dir.path());
  ASSERT_EQ(0, rmsd.status) << rmsd.err;
  // Header line and three frames; the first frame is the start itself.
  ASSERT_NE(std::string::npos, rmsd.out.find("\n1 1 "));
  // Skipping the line feed makes sscanf start at the frame number of the line for frame 1, replica
  // 1.
  std::string first = rmsd.out.substr(rmsd.out.find("\n1 1 ") + 1);
  double frame, replica, energy, temperature, value;
  ASSERT_EQ(5, sscanf(first.c_str(), "%lf %lf %lf %lf %lf", &frame, &replica, &energy, &temperature, &value));
  // Frame 1 is the model compared with itself, so the fifth column must be near zero.
  EXPECT_NEAR(value, 0.0, 1e-3);
  EXPECT_NE(std::string::npos, rmsd.out.find("\n3 1 "));
}

}  // namespace

TEST(Examples, HairpinRuns) { runExample("hairpin", "hairpin.pdb"); }

TEST(Examples, DuplexRuns) { runExample("duplex", "duplex.pdb"); }
