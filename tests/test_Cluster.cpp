// Quillonp_cluster run as a program, on trajectories of known structure:
// frames of two distinct models with small noise over two files. The two
// clusters come out with the right sizes, the printed summary matches its
// golden copy (QUILLON_UPDATE_GOLDEN=1 rewrites it), the representative is
// the frame with the most neighbours and is written as the converter writes
// it, threads change nothing, and misuse is refused before anything is
// written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Rng48.hpp"
#include "io/RunRecord.hpp"

namespace {

const int kNucleotides = 20;

// The template's helix bent at nucleotide 10: the second half turned by
// `degrees` about the x axis through the C4' of nucleotide 10, then every
// coordinate moved by up to `noise` Å at random.
std::vector<Xyz> bent(const std::vector<Xyz>& helix, double degrees, double noise, Rng48* rng) {
  std::vector<Xyz> out = bentAt(helix, 9, degrees);
  for (Xyz& p : out) {
    p.x += noise * (2.0 * rng->uniform() - 1.0);
    p.y += noise * (2.0 * rng->uniform() - 1.0);
    p.z += noise * (2.0 * rng->uniform() - 1.0);
  }
  return out;
}

struct Frame {
  double energy;
  std::vector<Xyz> points;
};

std::string trajectoryText(const std::vector<Frame>& frames) {
  std::string text;
  for (size_t f = 0; f < frames.size(); ++f) text += trajectoryFrame((int)f + 1, 1, frames[f].energy, 0.5, frames[f].points);
  return text;
}

void writeRecord(const std::string& path, const std::string& seed, const std::string& bonds = "1") {
  RunRecord r;
  r.set("program", "Quillon 0.60");
  r.set("seed", seed);
  r.set("data.manifest", "none");
  r.set("weight.BONDS_WEIGHT", bonds);
  writeRunRecord(path, r);
}

// The run directory: the test potentials (for the converter), the template
// model.pdb (a 20-nt helix) and two trajectories of one energy function.
// Model A: the helix bent by 0, 4, ..., 40 degrees (11 frames), energies -50,
// -49, ..., -40: the straight frame is the lowest, the 20-degree one lies
// nearest to all the others. Model B: bent by 110 degrees (7 frames),
// energies -43, -42.5, ..., -40. Every frame has 0.05 Å of noise; a.trafl
// holds A at 0-20 degrees and B frames 1-3, b.trafl the rest, interleaved.
struct ClusterDir {
  SimulatorDir sim;
  ClusterDir() {
    writeFile(sim.file("model.pdb"), makeTestRnaPdb({"GGCGAAAGCCGGCGAAAGCC"}));
    const std::vector<Xyz> helix = atomCoordinates(readFile(sim.file("model.pdb")));
    Rng48 rng(2024);
    std::vector<Frame> a, b;
    for (int k = 0; k <= 10; ++k) {
      Frame f{-50.0 + k, bent(helix, 4.0 * k, 0.05, &rng)};
      (k <= 5 ? a : b).push_back(f);
    }
    for (int j = 0; j < 7; ++j) {
      Frame f{-43.0 + 0.5 * j, bent(helix, 110.0, 0.05, &rng)};
      // Interleaved with model A's frames.
      std::vector<Frame>& into = j < 3 ? a : b;
      into.insert(into.begin() + (j < 3 ? 2 * j + 1 : 2 * (j - 3) + 1), f);
    }
    writeFile(sim.file("a.trafl"), trajectoryText(a));
    writeFile(sim.file("b.trafl"), trajectoryText(b));
    writeRecord(sim.file("a.record"), "1");
    writeRecord(sim.file("b.record"), "2");
  }
  RunResult run(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), programPath(program));
    return runProgram(args, sim.dir.path());
  }
  std::string file(const std::string& name) const { return sim.file(name); }
};

}  // namespace

// Neighbours of model A lie 0.34 Å apart per 4 degrees: within 1.9 Å the
// 20-degree frame reaches all ten others, the 16- and 24-degree ones nine;
// model B lies 6 Å and more from every frame of A.
TEST(ClusterTest, TwoModelsWithNoiseGiveTwoClusters) {
  ClusterDir d;
  const std::vector<std::string> args = {"--fraction", "1",       "--cutoff", "1.9",
                                         "model.pdb",  "a.trafl", "b.trafl"};
  const RunResult r = d.run("Quillonp_cluster", args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string golden = std::string(QUILLON_TEST_DATA_DIR) + "/golden/cluster-two-models.txt";
  const char* update = std::getenv("QUILLON_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") writeFile(golden, r.out);
  ASSERT_TRUE(fileExists(golden)) << golden << " is missing; run with QUILLON_UPDATE_GOLDEN=1";
  EXPECT_EQ(r.out, readFile(golden));

  // Cluster 1: model A, 11 frames, lowest -50 (the straight frame, a.trafl
  // frame 1), represented by the 20-degree frame (a.trafl frame 9, -45).
  // Cluster 2: model B, 7 frames, all neighbours of one another: the lowest
  // energy represents it (a.trafl frame 2).
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[3], "1 11 -50.000000 a.trafl 1 -45.000000 a.trafl 9 cluster-01.pdb");
  EXPECT_EQ(lines[4], "2 7 -43.000000 a.trafl 2 -43.000000 a.trafl 2 cluster-02.pdb");
  EXPECT_NE(r.err.find("2 cluster(s) of 18 frame(s) on 1 thread\n"), std::string::npos) << r.err;

  // The representatives as the converter writes those frames.
  ASSERT_EQ(d.run("Quillonp_trafl2pdbs", {"model.pdb", "a.trafl", "2", "9"}).status, 0);
  EXPECT_EQ(readFile(d.file("cluster-01.pdb")), readFile(d.file("a-000009.pdb")));
  EXPECT_EQ(readFile(d.file("cluster-02.pdb")), readFile(d.file("a-000002.pdb")));
  EXPECT_FALSE(fileExists(d.file("cluster-03.pdb")));

  // On two threads: the same table and files.
  std::vector<std::string> threaded = args;
  threaded.insert(threaded.end(), {"-j", "2", "-o", "threads"});
  const RunResult t = d.run("Quillonp_cluster", threaded);
  ASSERT_EQ(t.status, 0) << t.err;
  std::string want = r.out;
  for (size_t at = want.find("cluster-0"); at != std::string::npos; at = want.find("cluster-0", at))
    want.replace(at, 7, "threads");
  EXPECT_EQ(t.out, want);
  EXPECT_EQ(readFile(d.file("threads-01.pdb")), readFile(d.file("cluster-01.pdb")));
}

// The share of frames taken, the most clusters formed, and frames left out.
TEST(ClusterTest, FractionAndClusterLimit) {
  ClusterDir d;
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> rows;  // size and lowest energy of each cluster
    const char* last;               // the last line of the table
  };
  const Case cases[] = {
      // The default share: 10 % of 18 frames, rounded up: the two lowest.
      {{}, {"1 2 -50.000000"}, "# 2 of 18 frame(s) clustered (the lowest-energy 10 %) from 2 trajectories"},
      // 0.5 of 18 is 9: A's 0-28 degrees (-50 to -43) and B's -43: A within
      // 1.9 Å of its centre at 12 degrees, B alone.
      {{"--fraction", "0.5"}, {"1 8 -50.000000", "2 1 -43.000000"}, nullptr},
      {{"--fraction", "1", "--clusters", "1"},
       {"1 11 -50.000000"},
       "# 7 of the 18 frame(s) are in no cluster: allow more with --clusters"},
      // A small cut-off splits model A along its bend.
      {{"--fraction", "1", "--cutoff", "0.5", "--clusters", "2"},
       {"1 7 -43.000000", "2 3 -50.000000"},
       nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "limits", "model.pdb", "a.trafl", "b.trafl"});
    const RunResult r = d.run("Quillonp_cluster", args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = splitLines(r.out);
    std::vector<std::string> rows;
    for (const std::string& line : lines)
      if (line[0] != '#')
        rows.push_back(line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1)));
    EXPECT_EQ(rows, c.rows) << r.out;
    if (c.last) {
      EXPECT_TRUE(lines.front() == c.last || lines.back() == c.last) << r.out;
    }
  }
}

TEST(ClusterTest, RefusalsWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--fraction", "0", "model.pdb", "a.trafl"},
       "--fraction 0: give a share of the frames above 0 and at most 1, such as 0.1\nusage: "
       "Quillonp_cluster"},
      {{"--fraction", "1.5", "model.pdb", "a.trafl"}, "--fraction 1.5: give a share"},
      {{"--fraction", "nan", "model.pdb", "a.trafl"}, "--fraction nan: give a share"},
      {{"--fraction", "model.pdb", "a.trafl"}, "--fraction model.pdb: give a share"},
      {{"--cutoff", "-1", "model.pdb", "a.trafl"},
       "--cutoff -1: give an RMSD in angstroms above 0, such as 5"},
      {{"--cutoff"}, "--cutoff : give an RMSD"},
      {{"--clusters", "0", "model.pdb", "a.trafl"},
       "--clusters 0: give the most clusters to form, 1 or more"},
      {{"-j", "-1", "model.pdb", "a.trafl"},
       "-j -1: give the number of threads, 1 or more, or 0 for one per core"},
      {{"--k", "model.pdb", "a.trafl"}, "unknown option --k\nusage: Quillonp_cluster"},
      {{"model.pdb"}, "give the template and at least one trajectory"},
      {{"model.pdb", "a.trafl", "w.trafl"},
       "trajectories a.trafl and w.trafl come from runs with different energy functions: weight.BONDS_WEIGHT "
       "is '1' in a.record and '2.5' in w.record"},
      {{"-o", "model", "model-01.pdb", "a.trafl"},
       "the output file model-01.pdb is the template model-01.pdb: writing it would destroy that input; "
       "nothing "
       "was written"},
      {{"model.pdb", "a.trafl", "a.trafl"}, "trajectory a.trafl is given twice (also as a.trafl)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ClusterDir d;
    writeFile(d.file("w.trafl"), readFile(d.file("b.trafl")));
    writeRecord(d.file("w.record"), "3", "2.5");
    writeFile(d.file("model-01.pdb"), readFile(d.file("model.pdb")));
    const RunResult r = d.run("Quillonp_cluster", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(d.file("cluster-01.pdb")));
    EXPECT_EQ(readFile(d.file("model-01.pdb")), readFile(d.file("model.pdb")));
  }
}
