// A thousand iterations of a 56-nucleotide hairpin with the committed
// potentials: the incremental energy bookkeeping agrees with a full
// recomputation at the end of the run, and the statistics are printed.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestSupport.hpp"

namespace {

// Returns the number printed right after the first occurrence of label, or NaN when the label is
// absent; text after the label that is not a number gives 0, not NaN.
double valueAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  return atof(text.c_str() + at + label.size());
}

}  // namespace

TEST(RecalculationCheck, IncrementalEnergyAgreesAfterAThousandIterations) {
  const std::string root = QUILLON_SOURCE_DIR;
  TempDir dir;
  // The programs run with the temporary directory as their working directory, so the linked tree
  // is what they find as data/.
  ASSERT_EQ(0, symlink((root + "/data").c_str(), dir.file("data").c_str()));
  // The sequence and the dot-bracket line up character for character, 56 each.
  RunResult built =
      runProgram({programPath("Quillonp_build"), "GGAGCACUGCCAGUCGAUGCAGCUAGGAAACUAGCUGCAUCGACUGGCAGUGCUCC",
                  "((((((((((((((((((((((((((....))))))))))))))))))))))))))", "model.pdb"},
                 dir.path());
  ASSERT_EQ(0, built.status) << built.err;
  writeFile(
      dir.file("run.config"),
      "NUMBER_OF_ITERATIONS 1000\nINIT_TEMP 1.2\nFINAL_TEMP 0.4\nTRA_WRITE_IN_EVERY_N_ITERATIONS 250\n");
  RunResult run =
      runProgram({programPath("Quillon"), "-p", "model.pdb", "-c", "run.config", "-R", "31"}, dir.path());
  ASSERT_EQ(0, run.status) << run.err;

  // Both totals come from the simulator's stderr.
  double current = valueAfter(run.err, "current total energy: ");
  double recalculated = valueAfter(run.err, "recalc. total energy: ");
  // A missing label fails here instead of reaching a comparison of NaN values.
  ASSERT_FALSE(std::isnan(current));
  ASSERT_FALSE(std::isnan(recalculated));
  EXPECT_NEAR_REL(current, recalculated, 1e-6);
  // The trailing newline keeps a count such as 560 from matching.
  EXPECT_NE(std::string::npos, run.err.find("numberOfNucleotides: 56\n"));
  EXPECT_NE(std::string::npos, run.err.find("moves confirmed at first:  "));
  EXPECT_NE(std::string::npos, run.err.find("percent of confirmed moves: "));
}
