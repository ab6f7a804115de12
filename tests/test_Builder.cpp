// The model builder: hairpin and duplex geometry, and its refusals.
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/read_pdb.hpp"

namespace {

const std::string kTemplate = std::string(QUILLON_SOURCE_DIR) + "/data/build/aform.template";

RunResult build(const TempDir& dir, const std::string& seq, const std::string& db) {
  return runProgram({programPath("Quillonp_build"), "-t", kTemplate, seq, db, "model.pdb"}, dir.path());
}

struct Model {
  T_read_pdb pdb;
  // Bead of residue r of chain c by name.
  Point3D bead(int c, int r, const char* name) {
    pdb.select_chain_for_reading(c);
    PdbAtom a;
    EXPECT_EQ(1, pdb.get_atom_from_selected_chain(&a, r, name)) << name;
    return a.coords;
  }
};

}  // namespace

TEST(Builder, HairpinHasChainGeometryAndPairedStem) {
  TempDir dir;
  // Six base pairs closed by a GAAA loop.
  RunResult r = build(dir, "GGCACCGAAAGGUGCC", "((((((....))))))");
  ASSERT_EQ(0, r.status) << r.err;
  Model m;
  ASSERT_EQ(16 * 5, m.pdb.read_file(dir.file("model.pdb").c_str()));
  ASSERT_EQ(1, m.pdb.n_chains);
  ASSERT_EQ(16, m.pdb.get_n_residues_in_chain(0));
  for (int i = 0; i < 16; ++i) {
    double pc = m.bead(0, i, "P").distance(m.bead(0, i, "C4'"));
    EXPECT_GT(pc, 3.4) << i;
    EXPECT_LT(pc, 4.2) << i;
    if (i + 1 < 16) {
      double cp = m.bead(0, i, "C4'").distance(m.bead(0, i + 1, "P"));
      EXPECT_GT(cp, 3.4) << i;
      EXPECT_LT(cp, 4.3) << i;
    }
  }
  // Paired C4' atoms sit across the helix, about 15 Å apart; stacked bases do not clash.
  for (int k = 0; k < 6; ++k) {
    double across = m.bead(0, k, "C4'").distance(m.bead(0, 15 - k, "C4'"));
    EXPECT_NEAR(across, 15.0, 1.0) << k;
  }
  for (int i = 0; i < 16; ++i)
    for (int j = i + 2; j < 16; ++j)
      EXPECT_GT(m.bead(0, i, "P").distance(m.bead(0, j, "P")), 4.0) << i << " " << j;
}

TEST(Builder, DuplexHasTwoChainsWithOverhangs) {
  TempDir dir;
  RunResult r = build(dir, "GGCAUGCCU&GGCAUGCC", "((((((((.&))))))))");
  ASSERT_EQ(0, r.status) << r.err;
  Model m;
  m.pdb.read_file(dir.file("model.pdb").c_str());
  ASSERT_EQ(2, m.pdb.n_chains);
  EXPECT_EQ('A', m.pdb.get_chain_id(0));
  EXPECT_EQ('B', m.pdb.get_chain_id(1));
  EXPECT_EQ(9, m.pdb.get_n_residues_in_chain(0));
  EXPECT_EQ(8, m.pdb.get_n_residues_in_chain(1));
  // The 3' overhang continues its strand: bonded, not stacked onto the partner.
  double cp = m.bead(0, 7, "C4'").distance(m.bead(0, 8, "P"));
  EXPECT_NEAR(cp, 3.9, 0.4);
  EXPECT_NEAR(m.bead(0, 0, "C4'").distance(m.bead(1, 7, "C4'")), 15.0, 1.0);
}

TEST(Builder, RefusesWhatItCannotBuild) {
  struct Case {
    const char* seq;
    const char* db;
    const char* message;
  } cases[] = {
      {"GGGAAACCC", "(((...)))..", "dot-bracket has 11 characters but the sequence has 9"},
      {"GGGAAACCC", "((((..)))", "'\\(' at position 1 is never closed"},
      {"GGGAAACCC", "(((...))))", "has 10 characters"},
      {"GGGAAACCC", "((...))).", "'\\)' at position 8 closes nothing"},
      {"GGGAAACCCAA", "((([..)))].", "pseudoknots"},
      {"GGGAAXCCC", "(((...)))", "unexpected letter 'X'"},
      {"GGGAAAACC", "(((...)))", "cannot pair \\(G-A\\)"},
      {"GGGAACCC", "((((.))))", "has 9 characters"},
      {"GGGACCC", "(((.)))", "loop needs at least 3"},
      {"GGGAAACCCGGGAAACCC", "(((...)))(((...)))", "only one continuous stem"},
      {"GGAGG&CCCC", "((.((&))))", "only one continuous stem"},
      {"GG&CC", "((&))", "at least 3 nucleotides"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunResult r = build(dir, c.seq, c.db);
    EXPECT_EQ(1, r.status) << c.seq << " " << c.db;
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(r.err, c.message)) << c.db << ": " << r.err;
    EXPECT_FALSE(fileExists(dir.file("model.pdb"))) << c.db;
  }
}
