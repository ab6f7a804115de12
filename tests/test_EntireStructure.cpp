// The molecular system: chain classification and set-up, the Metropolis step
// and the RNA-protein term.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "energy/RnaProteinTerm.hpp"
#include "simulation/Replica.hpp"
#include "system/EntireStructure.hpp"

namespace {

// One ATOM record in the fixed columns of the PDB format.
std::string atomRecord(int serial, const char* name, const char* res, char chain, int resSeq, double x,
                       double y, double z, double occupancy = 1.0) {
  char line[96];
  snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f  0.00\n", serial, name, res,
           chain, resSeq, x, y, z, occupancy);
  return line;
}

// A protein chain on a zig-zag with 3.8 Å between consecutive C-alpha atoms;
// ALA and SER get their side-chain atoms.
std::string proteinChain(char chain, const std::vector<std::string>& residues, double x0, double y0,
                         double z0) {
  std::string out;
  int serial = 1;
  for (size_t k = 0; k < residues.size(); ++k) {
    const double x = x0 + ((k % 2) ? 1.5 : -1.5), y = y0, z = z0 + 2.332 * (double)k;
    const char* res = residues[k].c_str();
    const int resSeq = (int)k + 1;
    out += atomRecord(serial++, "CA", res, chain, resSeq, x, y, z);
    if (residues[k] == "ALA" || residues[k] == "SER")
      out += atomRecord(serial++, "CB", res, chain, resSeq, x, y + 1.5, z);
    if (residues[k] == "SER") out += atomRecord(serial++, "OG", res, chain, resSeq, x, y + 2.9, z + 0.3);
  }
  return out + "TER\n";
}

// The RNA model's records with every chain identifier replaced by chain.
std::string rnaChain(char chain, const std::string& sequence, double shiftZ = 0.0) {
  std::string pdb = makeTestRnaPdb({sequence}), out;
  size_t pos = 0;
  while (pos < pdb.size()) {
    size_t end = pdb.find('\n', pos);
    std::string line = pdb.substr(pos, end - pos + 1);
    pos = end + 1;
    if (line.compare(0, 4, "ATOM") != 0) continue;
    line[21] = chain;
    if (shiftZ != 0.0) {
      char z[9];
      snprintf(z, sizeof(z), "%8.3f", std::atof(line.substr(46, 8).c_str()) + shiftZ);
      line.replace(46, 8, z);
    }
    out += line;
  }
  return out + "TER\n";
}

// Replaces every occurrence of from by to.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// A working directory with the test potentials, entered for the test's life.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTestDataDir(dir.path());
    cwd = std::make_unique<ScopedCwd>(dir.path());
  }

  // Builds a system from PDB text without opening any output.
  std::unique_ptr<EntireStructure> build(const std::string& pdb, int constraints = 0) {
    writeFile(dir.file("in.pdb"), pdb);
    auto system = std::make_unique<EntireStructure>();
    system->createFromFile("in.pdb", constraints, &tables);
    return system;
  }

  // Builds and initialises a replica as a run does (outputs in the
  // directory), drawing its part choices and tests from steps.
  std::unique_ptr<Replica> start(const std::string& pdb, int constraints = 0, int64_t seed = 11) {
    writeFile(dir.file("in.pdb"), pdb);
    InputParam p;
    p.startFromPDB = 1;
    p.inputFileName = "in.pdb";
    p.atomsConstraintsFlag = constraints;
    p.randomSeed = seed;
    auto replica = std::make_unique<Replica>();
    replica->initialize(p, &steps, tables);
    return replica;
  }

  Rng48 steps;
  ForceField tables{DataDir("./data")};
  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
};

using ChainClassification = SystemTest;

TEST_F(ChainClassification, OnePartSystems) {
  auto rna = build(makeTestRnaPdb({"ACGUA"}));
  ASSERT_NE(rna->rnaStruct, nullptr);
  EXPECT_EQ(rna->proteinStruct, nullptr);
  EXPECT_EQ(rna->term("RNA-protein"), nullptr);
  EXPECT_EQ(rna->terms.size(), 3u);
  EXPECT_EQ(rna->x_rna_frc, 1.0);
  EXPECT_EQ(rna->x_protein_frc, 0.0);
  EXPECT_EQ(rna->totalResidues_with_dummies, 6);
  EXPECT_EQ(rna->numberOfAtoms, 25);

  auto protein = build(proteinChain('A', {"GLY", "ALA", "SER", "GLY"}, 0, 0, 0));
  ASSERT_NE(protein->proteinStruct, nullptr);
  EXPECT_EQ(protein->rnaStruct, nullptr);
  EXPECT_EQ(protein->x_rna_frc, 0.0);
  EXPECT_EQ(protein->x_protein_frc, 1.0);
  EXPECT_EQ(protein->totalResidues_with_dummies, 6);
  EXPECT_EQ(protein->numberOfAtoms, 6);
}

TEST_F(ChainClassification, AcceptedVariants) {
  // C4* stands for C4'.
  auto starred = build(replaceAll(makeTestRnaPdb({"GGCA"}), "C4' ", "C4* "));
  ASSERT_NE(starred->rnaStruct, nullptr);
  EXPECT_EQ(starred->rnaStruct->numberOfNucleotides, 4);

  // A second P in the third residue is only a warning.
  std::string pdb = makeTestRnaPdb({"GGCAU"});
  size_t lineStart = 0;
  while (pdb.compare(lineStart + 12, 4, "P   ") != 0 || pdb.compare(lineStart + 22, 4, "   3") != 0)
    lineStart = pdb.find('\n', lineStart) + 1;
  pdb.insert(lineStart, pdb.substr(lineStart, pdb.find('\n', lineStart) - lineStart + 1));
  testing::internal::CaptureStderr();
  auto extra = build(pdb);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("chain 'A' looks like RNA but there are extra P atom at position: 3\n"),
            std::string::npos);
  EXPECT_NE(extra->rnaStruct, nullptr);

  // A system may have more chains than letters of the alphabet, as
  // ribosomes do.
  auto many = build(makeTestRnaPdb(std::vector<std::string>(60, "GCA")));
  EXPECT_EQ(many->numberOfChains, 60);
  EXPECT_EQ(many->rnaStruct->numberOfChains, 60);
}

TEST_F(ChainClassification, Refusals) {
  std::string rna = makeTestRnaPdb({"ACGUA"});
  std::string noFirstP = rna.substr(rna.find('\n') + 1);
  std::string withCA = rna;
  withCA.replace(withCA.find("C2 "), 3, "CA ");
  struct Case {
    const char* what;
    std::string pdb;
    const char* message;
  } cases[] = {
      {"both kinds", withCA,
       "chain 'A' cannot be classified neighter as PROTEIN nor as RNA, it containts both atoms named: CA, P, "
       "C4'\\|C4\\*\n"},
      {"neither kind", replaceAll(replaceAll(rna, " P  ", " O3'"), "C4' ", "O4' "),
       "chain 'A' cannot be classified neighter as PROTEIN nor as RNA, it doesn't containt any atoms named"},
      {"missing 5' P", noFirstP,
       "chain 'A' looks like RNA but its residue 1 A \\(position 1 in the chain\\) has no P atom\nprogram "
       "termination\n"},
      {"missing C-alpha",
       replaceAll(proteinChain('A', {"GLY", "ALA", "GLY", "GLY"}, 0, 0, 0), " CA   ALA", " N    ALA"),
       "chain 'A' looks like PROTEIN but its residue 2 ALA \\(position 2 in the chain\\) has no CA atom\n"
       "program termination\n"},
  };
  // The classification sees what no preparation has repaired: models read
  // by the strict PDB reader.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.file("in.pdb"), c.pdb);
    EXPECT_EXIT(exitLikeAProgram([&] {
                  {
                    EntireStructure system;
                    system.createFromModel(readPdbModel("in.pdb"), 0, &tables);
                  };
                }),
                ::testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(ChainClassification, MixedChainsKeepFileOrder) {
  auto system = build(rnaChain('A', "ACGUA") + proteinChain('B', {"GLY", "ALA", "GLY"}, 60, 0, 0) +
                      rnaChain('C', "GCA", 30.0));
  ASSERT_EQ(system->numberOfChains, 3);
  const int expected[3][2] = {{2, 0}, {1, 0}, {2, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(system->v_chainType_chainIndex[i].type, expected[i][0]);
    EXPECT_EQ(system->v_chainType_chainIndex[i].index, expected[i][1]);
  }
  EXPECT_EQ(system->rnaStruct->numberOfChains, 2);
  EXPECT_EQ(system->proteinStruct->numberOfChains, 1);
  // Protein local terms and pairs, RNA local geometry, base-base and
  // excluded volume, and the interface.
  ASSERT_EQ(system->terms.size(), 6u);
  EXPECT_NE(system->term("RNA-protein"), nullptr);
  // 8 nucleotides + 2 RNA dummies, 3 residues + 2 protein dummies.
  EXPECT_EQ(system->totalResidues_with_dummies, 15);
  EXPECT_NEAR_REL(system->x_rna_frc, 10.0 / 15.0, 1e-15);
  EXPECT_NEAR_REL(system->x_protein_frc, 5.0 / 15.0, 1e-15);
  // The atom table runs chain by chain in file order: 25 of A, 4 of B, 15 of C.
  ASSERT_EQ(system->numberOfAtoms, 44);
  std::string chains;
  for (int k = 0; k < system->numberOfAtoms; ++k) chains += system->atomPtrs[k]->chainId;
  EXPECT_EQ(chains, std::string(25, 'A') + std::string(4, 'B') + std::string(15, 'C'));
  // The frame points of the nucleotides: chains A and C, around B.
  std::vector<int> rna;
  for (int k = 0; k < 44; ++k)
    if (k < 25 || k >= 29) rna.push_back(k);
  EXPECT_EQ(system->rnaPointIndices(), rna);
}

// --- Metropolis rule -----------------------------------------------------------

// The n-th number (1-based) of a stream seeded with seed.
double nthDraw(int64_t seed, int n) {
  Rng48 rng(seed);
  double u = 0.0;
  for (int k = 0; k < n; ++k) u = rng.uniform();
  return u;
}

TEST(MonteCarloStep, MetropolisRule) {
  const int64_t seed = 4242;
  const double r = nthDraw(seed, 1);  // the number the decision draws
  struct Case {
    const char* what;
    double before, after, temperature;
    bool accepted;
    int atFirst, later, draws;
  } cases[] = {
      {"downhill, no draw", 5.0, 4.0, 1.0, true, 1, 0, 0},
      {"equal energies", 5.0, 5.0, 1.0, true, 0, 1, 1},
      {"p just above r", 0.0, -std::log(r) - 1e-9, 1.0, true, 0, 1, 1},
      {"p just below r", 0.0, -std::log(r) + 1e-9, 1.0, false, 0, 0, 1},
      {"p not a number", 5.0, 5.0, 0.0, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rng48 steps(seed);
    Replica replica;
    replica.stepStream = &steps;
    replica.energyBeforeMove = c.before;
    replica.totalEnergy = c.after;
    replica.temperature = c.temperature;
    EXPECT_EQ(replica.makeDecision(), c.accepted);
    EXPECT_EQ(replica.movesConfirmedAtFirst, c.atFirst);
    EXPECT_EQ(replica.movesConfirmedLater, c.later);
    EXPECT_EQ(steps.uniform(), nthDraw(seed, c.draws + 1));
  }
}

using MonteCarloSystem = SystemTest;

TEST_F(MonteCarloSystem, RefusedMovesDrawOnlyThePartChoice) {
  // Occupancy 0 with restraints on freezes every atom: every move is refused.
  std::string pdb = replaceAll(makeTestRnaPdb({"ACGUAC"}), "  1.00  0.00", "  0.00  0.00");
  auto replica = start(pdb, 1);
  replica->temperature = 1.0;
  const double energy = replica->totalEnergy;
  steps.reseed(99);
  replica->simulationStep();
  // One part-choice number per attempt, seven attempts (six nucleotides and
  // the dummy), no decision.
  EXPECT_EQ(steps.uniform(), nthDraw(99, 8));
  EXPECT_EQ(replica->movesConfirmedAtFirst, 0);
  EXPECT_EQ(replica->movesConfirmedLater, 0);
  EXPECT_EQ(replica->totalEnergy, energy);
}

// Runs iterations of the step and checks that the running totals agree with
// a recomputation from scratch.
void expectIncrementalMatchesFull(Replica* replica, int iterations, double temperature) {
  replica->temperature = temperature;
  for (int i = 0; i < iterations; ++i) replica->simulationStep();
  EXPECT_GT(replica->movesConfirmedAtFirst + replica->movesConfirmedLater, 0);
  const double running = replica->totalEnergy;
  std::vector<double> runningTerms;
  for (const auto& t : replica->system.terms) runningTerms.push_back(t->value());
  EXPECT_NEAR_REL(running, replica->system.recalcTotalEnergy(), 1e-9);
  for (size_t k = 0; k < runningTerms.size(); ++k)
    EXPECT_NEAR_REL(runningTerms[k], replica->system.terms[k]->value(), 1e-9)
        << replica->system.terms[k]->name();
}

TEST_F(MonteCarloSystem, IncrementalEnergyMatchesFullRecomputation) {
  steps.reseed(5);
  {
    SCOPED_TRACE("RNA only");
    auto rna = start(makeTestRnaPdb({"GGCAUCGAUCCG"}));
    expectIncrementalMatchesFull(rna.get(), 40, 1.0);
  }
  {
    SCOPED_TRACE("RNA and protein");
    // The protein runs along the axis of the RNA helix, within reach of its
    // phosphates, so that the cross term is exercised.
    auto both = start(rnaChain('A', "GGCAUCGAUCCG") + proteinChain('B',
                                                                   {"GLY", "ALA", "SER", "GLY", "ALA", "GLY",
                                                                    "SER", "GLY", "ALA", "GLY", "GLY", "SER"},
                                                                   0.0, 0.0, 2.0));
    EXPECT_NE(both->system.term("RNA-protein")->value(), 0.0);
    expectIncrementalMatchesFull(both.get(), 40, 1.0);
  }
  {
    // Most moves are refused on the local terms alone, before the pair terms
    // see them: what those terms keep must stay the accepted state's. A
    // sphere that the helix overhangs puts a local restraint term in the
    // first stage too.
    SCOPED_TRACE("two-stage acceptance, RNA and protein, limiting sphere");
    auto both = start(rnaChain('A', "GGCAUCGAUCCG") + proteinChain('B',
                                                                   {"GLY", "ALA", "SER", "GLY", "ALA", "GLY",
                                                                    "SER", "GLY", "ALA", "GLY", "GLY", "SER"},
                                                                   0.0, 0.0, 2.0));
    both->twoStageAcceptance = true;
    both->system.addLimitingSphere(8.0, 0.5);
    both->totalEnergy = both->system.initializeEnergies();
    ASSERT_GT(both->system.term("limiting sphere")->value(), 0.0);
    expectIncrementalMatchesFull(both.get(), 40, 1.0);
  }
}

// --- RNA-protein term -------------------------------------------------------------

using ProteinRnaTerm = SystemTest;

TEST_F(ProteinRnaTerm, DistanceThresholdsAndDummies) {
  // Far apart: the whole term is 0 until a pseudo-atom is placed by hand.
  auto system = build(rnaChain('A', "GGCAU") + proteinChain('B', {"GLY", "GLY", "GLY"}, 300, 0, 0));
  auto* term = static_cast<RnaProteinTerm*>(system->term("RNA-protein"));
  ASSERT_NE(term, nullptr);
  term->computeTotal();
  EXPECT_EQ(term->value(), 0.0);

  const int nuc = 2, dummy = 5, res = 2;  // slot 2 is the second real residue
  Nucleotide_Base3Atoms& n = system->rnaStruct->nucleotides[nuc];
  Atom& ps = system->proteinStruct->residues[res].psAtoms[0];
  ASSERT_EQ(system->proteinStruct->residues[res].residue_type, 0);
  ASSERT_EQ(system->rnaStruct->nucleotides[dummy].baseType, -1);
  Range proteinRange, rnaRange;
  proteinRange.firstMoved = proteinRange.lastMoved = res;
  rnaRange.firstMoved = rnaRange.lastMoved = nuc;

  const Point3D P = n.atomP.coords;
  const Point3D beyond = P + Point3D(0.0, 3.0, 2.5);  // d^2 = 15.25
  const double gridValue =
      tables.rnaProtein().grids[ps.psAtomType].get_value(n.transfPointToLocalUsingPhosVectors(beyond));
  struct Case {
    const char* what;
    Point3D at;
    double energy;
  } cases[] = {
      {"exactly 10 A", P + Point3D(6.0, 8.0, 0.0), 0.0},
      {"d^2 exactly 13", P + Point3D(2.0, 3.0, 0.0), 6.0},
      {"inside the clash zone", P + Point3D(0.5, 0.5, 0.0), 6.0},
      {"just beyond the clash zone", beyond, gridValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ps.coords = ps.coordsOld = c.at;
    EXPECT_NEAR_REL(term->rangeEnergy<false>(proteinRange, rnaRange), c.energy, 1e-12);
    EXPECT_NEAR_REL(term->rangeEnergy<true>(proteinRange, rnaRange), c.energy, 1e-12);
  }

  // Near the P of a dummy nucleotide nothing counts.
  ps.coords = ps.coordsOld = system->rnaStruct->nucleotides[dummy].atomP.coords + Point3D(0.5, 0.0, 0.0);
  rnaRange.firstMoved = rnaRange.lastMoved = dummy;
  EXPECT_EQ(term->rangeEnergy<false>(proteinRange, rnaRange), 0.0);
}

}  // namespace
