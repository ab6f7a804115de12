// The protein part: chain layout, pseudo-atoms, refusals of bad input, the
// two-residue move, the pair-term thresholds, the chain writers, and the
// agreement of the incremental energy with a full recomputation.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "energy/ProteinTerms.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/read_pdb.hpp"
#include "moves/ProteinMoves.hpp"
#include "state/ProteinStructure.hpp"

namespace {

// A residue of a generated chain: its name and, for -P runs, the occupancy and
// B-factor of its C-alpha; skipAtom drops one listed atom from the file.
struct Res {
  // Looked up with res_pdbName_to_index; a name that lookup does not know still gets written, with
  // the atom list of index 0 (one C-alpha).
  std::string name;
  double caOccupancy = 1.0;
  double caBfactor = 0.0;
  // When it equals one of the listed atom names, that atom's line is left out of the file; the
  // tests use this to build inputs without a CB or without a CA.
  std::string skipAtom;
};

// The id goes into the chain column of every ATOM line, and residue numbers restart at 1 for each
// chain.
struct ChainSpec {
  char id;
  std::vector<Res> residues;
};

// Position of listed atom e of residue k on chain c: C-alphas on an ideal
// helix (3.83 Å apart), side-chain atoms fanned out radially around them.
void atomPosition(int c, int k, int e, double* x, double* y, double* z) {
  // Each residue turns 100° about z at radius 2.3 and rises 1.5, so neighbouring C-alphas lie
  // sqrt((2·2.3·sin 50°)² + 1.5²) = sqrt(12.42 + 2.25) ≈ 3.83 Å apart.
  const double theta = k * 100.0 * M_PI / 180.0;
  // Chains sit 9 Å apart along x, so chains of one file are close enough for the pair term to find
  // contacts between them.
  const double cx = c * 9.0, cz = 1.5 * k;
  // (rx, ry) is the outward radial unit vector and (tx, ty) the tangent perpendicular to it.
  double rx = std::cos(theta), ry = std::sin(theta);
  double tx = -ry, ty = rx;
  // Atom e = 0 is the C-alpha on the helix; e = 1, 2, 3 go 1.5, 2.1 and 2.7 Å further out.
  double depth = e == 0 ? 0.0 : 1.5 + 0.6 * (e - 1);
  // (e % 3) - 1 gives 0, +1.1 and -1.1 for e = 1, 2, 3, then repeats; with the 0.3·e rise in z, no
  // two atoms of a residue coincide.
  double side = e == 0 ? 0.0 : ((e % 3) - 1) * 1.1;
  *x = cx + 2.3 * rx + depth * rx + side * tx;
  *y = 2.3 * ry + depth * ry + side * ty;
  *z = cz + (e == 0 ? 0.0 : 0.3 * e);
}

// Serial numbers run on across chains, while residue numbers start again at 1 in each chain.
std::string makeProteinPdb(const std::vector<ChainSpec>& chains) {
  std::string out;
  int serial = 1;
  for (size_t c = 0; c < chains.size(); ++c) {
    for (size_t k = 0; k < chains[c].residues.size(); ++k) {
      const Res& r = chains[c].residues[k];
      int type = res_pdbName_to_index(r.name.c_str());
      // Unknown names get a glycine-like single C-alpha.
      const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[type < 0 ? 0 : type];
      // The per-type atom list ends at the first entry with an empty name.
      for (int e = 0; list[e].atomName[0]; ++e) {
        if (r.skipAtom == list[e].atomName) continue;
        double x, y, z;
        atomPosition((int)c, (int)k, e, &x, &y, &z);
        bool ca = e == 0;
        char name[16];
        // The leading blank plus the %-4s field below puts a name such as CA into columns 14–15,
        // in the usual PDB alignment.
        snprintf(name, sizeof(name), " %s", list[e].atomName);
        char line[160];
        // Only the C-alpha line (e == 0) carries the residue's occupancy and B-factor; every other
        // atom gets 1.00 and 0.00.
        snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n", serial++,
                 name, r.name.c_str(), chains[c].id, (int)k + 1, x, y, z, ca ? r.caOccupancy : 1.0,
                 ca ? r.caBfactor : 0.0);
        out += line;
      }
    }
  }
  return out;
}

// The protein potentials under dir/data/protein: 1,200 torsion x distance maps
// and the three 64 x 64 matrices, all with varied non-zero values. The
// contact-energy matrix is deliberately not symmetric.
void writeProteinData(const std::string& dir) {
  // mkdir's result is ignored, so a directory that already exists does not stop the writing.
  std::string base = dir + "/data";
  mkdir(base.c_str(), 0755);
  base += "/protein/";
  mkdir(base.c_str(), 0755);
  // 20 codes give 20 × 20 pairs, each with the three map patterns: 1,200 files.
  const char* codes = "GASCVTIPMDNLKEQRHFYW";
  char path[512];
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const char* patterns[3] = {"%s_%c%c_.Tors_x_R14.grid2D", "%s%c_%c_.TorsFw_x_R13.grid2D",
                                 "%s_%c_%c.TorsBw_x_R13.grid2D"};
      for (int m = 0; m < 3; ++m) {
        snprintf(path, sizeof(path), patterns[m], base.c_str(), codes[i], codes[j]);
        FILE* f = fopen(path, "w");
        // On failure, ASSERT_NE returns from this void function, so no further files are written.
        ASSERT_NE(f, nullptr);
        fprintf(f, "0 6.2832 12 2 14 8\n");
        for (int ix = 0; ix < 12; ++ix)
          for (int iy = 0; iy < 8; ++iy)
            fprintf(f, "%d %d %.4f\n", ix, iy, std::sin(0.7 * ix + 1.3 * iy + 0.11 * i + 0.07 * j + m));
        fclose(f);
      }
    }
  }
  const char* names[3] = {"sisj_psA_interact_vals.matrix", "sisj_psA_cnt_dists.matrix",
                          "sisj_psA_min_dists.matrix"};
  for (int m = 0; m < 3; ++m) {
    FILE* f = fopen((base + names[m]).c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int a = 0; a < 64; ++a) {
      for (int b = 0; b < 64; ++b) {
        // The two different coefficients make entry (a, b) differ from (b, a). Contact distances
        // take values 6.0 to 8.4 from (a+b) % 5, and minimum distances take 3.0 to 4.2 from (a·b)
        // % 4.
        double v = m == 0 ? std::cos(0.37 * a + 0.91 * b)
                          : (m == 1 ? 6.0 + ((a + b) % 5) * 0.6 : 3.0 + ((a * b) % 4) * 0.4);
        // Blank-separated, 64 values per row, no trailing blank.
        fprintf(f, "%s%.4f", b ? " " : "", v);
      }
      fprintf(f, "\n");
    }
    fclose(f);
  }
}

// One data tree for the whole suite, removed when the suite ends.
class ProteinDataEnvironment : public ::testing::Environment {
 public:
  // TearDown leaves dir_ null, so when it has already run, this second call does nothing.
  ~ProteinDataEnvironment() override { TearDown(); }
  // The tree is built lazily on the first call; the pid of the calling process is kept for
  // TearDown.
  const std::string& path() {
    if (!dir_) {
      dir_ = std::make_unique<TempDir>();
      owner_ = getpid();
      writeProteinData(dir_->path());
    }
    return dir_->path();
  }
  // A death-test child that exits also destroys this object: only the process
  // that made the tree removes it.
  void TearDown() override {
    // release() gives up the TempDir without destroying it, so in a child the reset below runs no
    // TempDir destructor.
    if (dir_ && getpid() != owner_) (void)dir_.release();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
  pid_t owner_ = 0;
};

// Registered during static initialisation. gtest owns the object; the pointer is kept only to
// reach path().
ProteinDataEnvironment* const g_proteinData =
    static_cast<ProteinDataEnvironment*>(::testing::AddGlobalTestEnvironment(new ProteinDataEnvironment));

// Every call returns the same directory once it exists.
const std::string& dataDir() { return g_proteinData->path(); }

// The force field of that tree, loaded once.
ForceField& proteinForceField() {
  // A function-local static is built on the first call, after dataDir() has written the tree, and
  // is shared by every later test.
  static ForceField forceField(DataDir(dataDir() + "/data"));
  return forceField;
}

// breaks lists {chain index, residue index} of residues that follow a gap.
std::unique_ptr<ProteinStructure> buildProtein(const std::vector<ChainSpec>& chains, int constraints = 0,
                                               const std::vector<std::pair<int, int>>& breaks = {}) {
  // Every build rewrites the same input.pdb, so each call sees only its own chains.
  const std::string& dir = dataDir();
  std::string pdbPath = dir + "/input.pdb";
  writeFile(pdbPath, makeProteinPdb(chains));
  // Reading and set-up below run with the data tree as the working directory.
  ScopedCwd cwd(dir);
  T_read_pdb pdb;
  pdb.read_file(pdbPath.c_str());
  std::vector<int> indices;
  // Every chain read from the file is handed on, in file order.
  for (int c = 0; c < pdb.n_chains; ++c) indices.push_back(c);
  StructureModel model = pdb.toModel("in.pdb");
  // breakBefore on a residue splits its chain there into two segments, each held with its own
  // dummies.
  for (const auto& b : breaks) model.chains[(size_t)b.first].residues[(size_t)b.second].breakBefore = true;
  auto ps = std::make_unique<ProteinStructure>();
  // constraints is passed through; the tests that use 1 give some C-alphas occupancy 0, and those
  // come out fixed.
  ps->createFromModel(model, constraints, indices.data(), (int)indices.size(), &proteinForceField());
  return ps;
}

std::vector<Res> residuesOf(const std::vector<std::string>& names) {
  std::vector<Res> out;
  for (const std::string& n : names) {
    Res r;
    r.name = n;
    out.push_back(r);
  }
  return out;
}

}  // namespace

// Chain A fills slots 0–11 (dummy, 10 residues, dummy) and chain B fills slots 12–17: 10 + 4 + 2·2
// = 18.
TEST(ProteinStructureTest, ChainsTakeTheirResiduesPlusTwoDummies) {
  std::vector<std::string> ten = {"GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE", "PRO", "MET", "ASP"};
  auto ps = buildProtein({{'A', residuesOf(ten)}, {'B', residuesOf({"TRP", "GLY", "LEU", "LYS"})}});
  ASSERT_EQ(ps->numberOfChains, 2);
  EXPECT_EQ(ps->numberOfResidues, 14);
  EXPECT_EQ(ps->numberOfResidues_with_dummies, 18);
  EXPECT_EQ(ps->chains[0].first, 1);
  EXPECT_EQ(ps->chains[0].last, 10);
  EXPECT_EQ(ps->chains[1].first, 13);  // its leading dummy sits in slot 12
  EXPECT_EQ(ps->chains[1].last, 16);
  for (int slot : {0, 11, 12, 17}) {
    EXPECT_EQ(ps->residues[slot].residue_type, -1) << slot;
    EXPECT_EQ(ps->residues[slot].numberOfPsAtoms, 0) << slot;
  }
  // GLY in slot 1 has type 0 and TRP in slot 13 has type 19.
  EXPECT_EQ(ps->residues[1].residue_type, 0);
  EXPECT_EQ(ps->residues[13].residue_type, 19);

  // Dummies continue the chain: D0 = CA(1) + CA(2) - CA(3), D1 = CA(10) + CA(9) - CA(8).
  const AAResidue* r = ps->residues;
  // The dummy positions are compared exactly, distance 0.0, so they come from this formula itself.
  Point3D d0 = r[1].atomCA.coords + r[2].atomCA.coords - r[3].atomCA.coords;
  Point3D d1 = r[10].atomCA.coords + r[9].atomCA.coords - r[8].atomCA.coords;
  EXPECT_EQ(r[0].atomCA.coords.distance(d0), 0.0);
  EXPECT_EQ(r[11].atomCA.coords.distance(d1), 0.0);
  EXPECT_EQ(r[0].atomCA.coordsOld.distance(d0), 0.0);

  // Neighbours stop at the dummies.
  EXPECT_EQ(r[0].prev, nullptr);
  // A dummy's links reach no further than its own chain: nextNext of slot 0 is slot 2, and
  // prevPrev of slot 1 is null.
  EXPECT_EQ(r[0].nextNext, &r[2]);
  EXPECT_EQ(r[1].prevPrev, nullptr);
  EXPECT_EQ(r[1].prev, &r[0]);
  EXPECT_EQ(r[10].nextNext, nullptr);
  EXPECT_EQ(r[11].prevPrev, &r[9]);
  EXPECT_EQ(r[11].next, nullptr);
  EXPECT_EQ(r[12].prev, nullptr);

  // Atom counts: 1+2*6+3*3 = 22 for chain A, 6+1+3+3 = 13 for chain B.
  EXPECT_EQ(ps->calcNumberOfAtoms(), 35);
  Atom* ptrs[64];
  // Returns the count and fills pointers in chain order, from TRP's first pseudo-atom in slot 13
  // to the third pseudo-atom of LYS in slot 16.
  EXPECT_EQ(ps->get_chainAtoms_ptrs(ptrs, 1), 13);
  EXPECT_EQ(ptrs[0], &r[13].psAtoms[0]);
  EXPECT_EQ(ptrs[12], &r[16].psAtoms[2]);
  // Chain index 2 lies past the two chains and ends the program with code 1.
  EXPECT_EXIT(exitLikeAProgram([&] { ps->get_chainAtoms_ptrs(ptrs, 2); }), ::testing::ExitedWithCode(1),
              "chainIndex out of the chains table: 2, but should be in range 0:1\n");
}

// A break before the fourth residue gives slots: dummy 0, residues 1–3, dummies 4 and 5, residues
// 6–9, dummy 10.
TEST(ProteinStructureTest, BrokenChainIsHeldAsSegmentsAndWrittenAsOneChain) {
  std::vector<std::string> seven = {"GLY", "ALA", "SER", "CYS", "VAL", "THR", "GLY"};
  // The segment report goes to stderr and is captured for the check below.
  testing::internal::CaptureStderr();
  auto ps = buildProtein({{'A', residuesOf(seven)}}, 0, {{0, 3}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("chain A contains 7 residues\n"
                     "  segment 1 of 2: residues 1 to 3, 3 residues\n"
                     "  segment 2 of 2: residues 4 to 7, 4 residues\n"),
            std::string::npos)
      << err;
  ASSERT_EQ(ps->numberOfChains, 2);
  // numberOfChains counts segments, while numberOfModelChains counts the chains of the input.
  EXPECT_EQ(ps->numberOfModelChains(), 1);
  EXPECT_EQ(ps->numberOfResidues_with_dummies, 11);
  EXPECT_EQ(ps->chains[0].first, 1);
  EXPECT_EQ(ps->chains[0].last, 3);
  EXPECT_EQ(ps->chains[1].first, 6);
  EXPECT_EQ(ps->chains[1].last, 9);
  const AAResidue* r = ps->residues;
  for (int slot : {4, 5}) EXPECT_EQ(r[slot].residue_type, -1) << slot;
  // Links stop at each segment's own dummy: slot 3 sees slot 4 but nothing beyond it.
  EXPECT_EQ(r[3].next, &r[4]);
  EXPECT_EQ(r[3].nextNext, nullptr);
  EXPECT_EQ(r[6].prev, &r[5]);
  EXPECT_EQ(r[6].prevPrev, nullptr);

  // One chain in the outputs, no bond from residue 3 to residue 4.
  Topology t;
  ps->appendChainTopology(0, &t);
  // A single chainEnds entry equal to the atom count means the topology holds one chain.
  EXPECT_EQ(t.chainEnds, std::vector<int>{(int)t.atoms.size()});
  const int firstOfFourth = 1 + 2 + 2;  // GLY, ALA, SER pseudo-atoms
  EXPECT_EQ(t.atoms[firstOfFourth].residueNumber, 4);
  // No bond may join an atom before the fourth residue's first atom to one at or after it.
  for (const auto& b : t.bonds) EXPECT_FALSE(b.first < firstOfFourth && b.second >= firstOfFourth);
}

TEST(ProteinStructureTest, PseudoAtomsAreGroupCentroidsNamedAfterTheirType) {
  std::vector<std::string> names = {"SER", "TYR", "ARG", "GLY", "TRP", "LEU"};
  auto ps = buildProtein({{'A', residuesOf(names)}});
  for (int k = 0; k < (int)names.size(); ++k) {
    // Residue k sits in slot 1 + k, after the leading dummy.
    const AAResidue& res = ps->residues[1 + k];
    const int type = res_pdbName_to_index(names[k].c_str());
    ASSERT_EQ(res.residue_type, type);
    ASSERT_EQ(res.numberOfPsAtoms, v_N_atoms_psAtoms[type]);
    const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[type];
    // The expected centroid averages the listed atoms of group p, at the positions makeProteinPdb
    // wrote.
    for (int p = 0; p < res.numberOfPsAtoms; ++p) {
      Point3D sum;
      int count = 0, psType = -1;
      std::string firstName;
      for (int e = 0; list[e].atomName[0]; ++e) {
        if (list[e].psAtomIndex != p) continue;
        double x, y, z;
        atomPosition(0, k, e, &x, &y, &z);
        sum = sum + Point3D(x, y, z);
        // A group of one atom is expected to keep that atom's own name.
        if (count++ == 0) firstName = list[e].atomName;
        psType = list[e].psAtomType;
      }
      const Atom& a = res.psAtoms[p];
      EXPECT_EQ(a.psAtomType, psType);
      // The file holds three decimals.
      EXPECT_LT(a.coords.distance(sum / count), 2e-3) << names[k] << " " << p;
      // %7s reads the name up to the first blank, dropping its padding.
      char bare[8];
      sscanf(a.name, "%7s", bare);
      // A group of more than one atom is named after its pseudo-atom type; a single atom keeps its
      // PDB name.
      EXPECT_STREQ(bare, count > 1 ? v_psA_names_indexOrdered[psType] : firstName.c_str())
          << names[k] << " " << p;
    }
  }
  // Slot 2 holds TYR, the second residue of the list.
  const AAResidue& tyr = ps->residues[2];
  EXPECT_EQ(tyr.psAtoms[5].psAtomType, 57);
  EXPECT_STREQ(v_psA_names_indexOrdered[57], "TYR5");
  EXPECT_STREQ(ps->residues[1].psAtoms[1].name, "SER1");
  // Pseudo-atom 0 is the C-alpha itself, at local coordinates 0.
  EXPECT_EQ(tyr.psAtoms[0].coords.distance(tyr.atomCA.coords), 0.0);
  EXPECT_LT(tyr.psAtomsLocal[0].length(), 1e-12);
  // The local frame reproduces every pseudo-atom.
  AAResidue& arg = ps->residues[3];
  Point3D before = arg.psAtoms[4].coords;
  arg.reCalc();
  EXPECT_LT(arg.psAtoms[4].coords.distance(before), 1e-12);
}

// message is a regular expression for EXPECT_EXIT, so its parentheses are escaped.
struct BadInputCase {
  const char* label;
  std::vector<ChainSpec> chains;
  const char* message;
};

TEST(ProteinStructureDeathTest, BadInputStopsTheSetUp) {
  // The ALA in the middle lacks its CB.
  std::vector<Res> noCB = residuesOf({"GLY", "ALA", "GLY"});
  noCB[1].skipAtom = "CB";
  std::vector<Res> noCA = residuesOf({"GLY", "ALA", "GLY", "SER"});
  noCA[1].skipAtom = "CA";
  const BadInputCase cases[] = {
      {"missing CB", {{'A', noCB}}, "side chain incomplete, program termination\n"},
      {"unknown residue",
       {{'A', residuesOf({"GLY", "MSE", "GLY"})}},
       "uknown type \\(name\\) of protein residue: _MSE_, at CA atom, chainId: A, atom_number: 2, "
       "residue_number: 2\n"},
      {"missing CA",
       {{'A', noCA}},
       "program terminated due to 1 error\\(s\\) found while reading input pdb file"},
      {"two-residue chain",
       {{'A', residuesOf({"GLY", "ALA", "SER"})}, {'B', residuesOf({"GLY", "ALA"})}},
       "protein chain B contains 2 residue\\(s\\), but at least 3 residues are needed"},
      {"one-residue chain", {{'C', residuesOf({"TRP"})}}, "protein chain C contains 1 residue\\(s\\)"},
  };
  // Each child therefore finds the tree already present, and TearDown in the child leaves it in
  // place.
  dataDir();  // made here, not in the children
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case runs the set-up in a child process, which must end with code 1 and print the
    // message.
    EXPECT_EXIT(exitLikeAProgram([&] { buildProtein(c.chains); }), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST(ProteinStructureTest, MovesAtTheChainEnds) {
  auto ps =
      buildProtein({{'A', residuesOf({"GLY", "ALA", "SER", "LEU", "GLY", "TYR", "VAL", "GLY", "LYS", "ASP"})},
                    {'B', residuesOf({"GLY", "ALA", "SER"})}});
  const double kT = 1.0;
  // rng and side start from the same seed, so each run of this test draws the same moves.
  Rng48 rng(11), side(11);
  Range all;
  all.first = all.firstMoved = 0;
  all.last = all.lastMoved = ps->numberOfResidues_with_dummies - 1;
  // Confirming every slot makes the current coordinates the accepted ones before any move.
  ps->confirmMove(all);
  std::vector<Point3D> start;
  const int slots = ps->numberOfResidues_with_dummies;
  // 10 + 2 and 3 + 2 slots.
  ASSERT_EQ(slots, 17);
  for (int i = 0; i < slots; ++i) start.push_back(ps->residues[i].atomCA.coords);

  // A trailing dummy has no next residue: refused, nothing drawn or changed.
  uint64_t state = rng.state();
  // Slot 11 is the trailing dummy of chain A.
  Range refused = twoAtomsMove(*ps, 11, kT, rng, side);
  EXPECT_EQ(refused.first, -1);
  EXPECT_EQ(refused.last, -1);
  EXPECT_EQ(refused.spare, -1);
  EXPECT_EQ(rng.state(), state);
  for (int i = 0; i < slots; ++i) EXPECT_EQ(ps->residues[i].atomCA.coords.distance(start[i]), 0.0);

  // A leading dummy moves itself and the first residue, 3.8 Å apart and the
  // first residue 3.8 Å from the second.
  Range r = twoAtomsMove(*ps, 0, kT, rng, side);
  // Slot 2's C-alpha stays put (see the loop below), yet lastMoved is 2.
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.firstMoved, 0);
  EXPECT_EQ(r.lastMoved, 2);
  EXPECT_EQ(r.last, 4);
  EXPECT_EQ(r.spare, 1);
  EXPECT_GT(ps->residues[0].atomCA.coords.distance(start[0]), 0.0);
  EXPECT_GT(ps->residues[1].atomCA.coords.distance(start[1]), 0.0);
  for (int i = 2; i < slots; ++i) EXPECT_EQ(ps->residues[i].atomCA.coords.distance(start[i]), 0.0);
  EXPECT_NEAR_REL(ps->residues[0].atomCA.coords.distance(ps->residues[1].atomCA.coords), 3.8, 1e-12);
  EXPECT_NEAR_REL(ps->residues[1].atomCA.coords.distance(ps->residues[2].atomCA.coords), 3.8, 1e-12);
  // The moved side chains keep their distances to their C-alphas.
  const AAResidue& ala = ps->residues[2];
  EXPECT_NEAR_REL(ala.psAtoms[1].coords.distance(ala.atomCA.coords),
                  ala.psAtoms[1].coordsOld.distance(ala.atomCA.coordsOld), 1e-12);
  // Each case is reverted, so the next one starts from the chain as confirmed.
  ps->revertMove(r);

  // The last residue moves with its trailing dummy.
  Range e = twoAtomsMove(*ps, 10, kT, rng, side);
  EXPECT_EQ(e.first, 7);
  EXPECT_EQ(e.firstMoved, 9);
  EXPECT_EQ(e.lastMoved, 11);
  EXPECT_EQ(e.last, 11);
  EXPECT_NEAR_REL(ps->residues[10].atomCA.coords.distance(ps->residues[11].atomCA.coords), 3.8, 1e-12);
  EXPECT_NEAR_REL(ps->residues[10].atomCA.coords.distance(ps->residues[9].atomCA.coords), 3.8, 1e-12);
  ps->revertMove(e);

  // An interior move reaches three residues back and two ahead.
  Range m = twoAtomsMove(*ps, 5, kT, rng, side);
  EXPECT_EQ(m.first, 2);
  EXPECT_EQ(m.firstMoved, 4);
  EXPECT_EQ(m.lastMoved, 7);
  EXPECT_EQ(m.last, 9);
  ps->revertMove(m);

  // Slot 16, the last slot of all, exits with code 1, while slot 11 was refused with a -1 range;
  // the message gives 0:15 as the eligible range.
  EXPECT_EXIT(exitLikeAProgram([&] { twoAtomsMove(*ps, 16, kT, rng, side); }), ::testing::ExitedWithCode(1),
              "argument of function struct Range ProteinStructure::twoAtomsMove\\(int\\) exceeds table of "
              "residues\neligible range is 0:15, but argument is 16\n");
}

TEST(ProteinStructureTest, FixedNeighboursStayPutButTheMoveCounts) {
  std::vector<Res> res = residuesOf({"GLY", "ALA", "SER", "LEU", "GLY", "TYR"});
  // Occupancy 0 with constraints 1 makes the C-alphas of slots 3 and 4 fixed.
  res[2].caOccupancy = 0.0;
  res[3].caOccupancy = 0.0;
  auto ps = buildProtein({{'A', res}}, 1);
  Rng48 rng(11), side(11);
  EXPECT_TRUE(ps->residues[3].atomCA.fixed);
  EXPECT_TRUE(ps->residues[4].atomCA.fixed);
  EXPECT_FALSE(ps->residues[5].atomCA.fixed);
  Point3D a = ps->residues[3].atomCA.coords, n = ps->residues[4].atomCA.coords;
  // Both residues of the pair are fixed, yet the move returns a range with spare 1; the positions
  // below stay unchanged.
  Range r = twoAtomsMove(*ps, 3, 2.0, rng, side);
  EXPECT_EQ(r.spare, 1);
  EXPECT_GE(r.first, 0);
  EXPECT_EQ(ps->residues[3].atomCA.coords.distance(a), 0.0);
  EXPECT_EQ(ps->residues[4].atomCA.coords.distance(n), 0.0);
}

// Two one-atom residues at distance d along x, with the thresholds of their
// pair of types (3, 5): contact 7 Å, minimum 5 Å (clash below 4.5 Å).
TEST(ProteinStructureTest, PairTermThresholds) {
  // A bare structure with hand-set tables, built without a PDB file.
  auto tables = std::make_unique<ProteinTables>();
  ProteinStructure ps;
  ps.tables = tables.get();
  ps.numberOfResidues = 2;
  // Two residues plus one dummy at each end.
  ps.numberOfResidues_with_dummies = 4;
  ps.allocateTables();
  tables->cntDistsSqr[3][5] = sqr(7.0);
  // 0.9 × 5 = 4.5 Å, so the clash bound is 20.25 in squared distance.
  tables->minDistsSqr[3][5] = sqr(0.9 * 5.0);
  tables->interactVals[3][5] = -1.25;
  ProteinPairTerm pairs(ps, *tables);
  AAResidue* r1 = &ps.residues[1];
  AAResidue* r2 = &ps.residues[2];
  r1->allocatePsAtoms(1);
  r2->allocatePsAtoms(1);
  r1->psAtoms[0].psAtomType = 3;
  r2->psAtoms[0].psAtomType = 5;
  struct Case {
    double d, energy;
  };
  // 7.0 gives 0 and 6.999 gives -1.25, so a contact needs d below 7. At 4.5 and below the result
  // is 6.0, just above 4.5 it is still -1.25, and 9.0 is out of range.
  const Case cases[] = {{7.0, 0.0}, {6.999, -1.25}, {4.5001, -1.25}, {4.5, 6.0}, {1.0, 6.0}, {9.0, 0.0}};
  for (const Case& c : cases) {
    r2->psAtoms[0].coords = Point3D(c.d, 0.0, 0.0);
    // With the flag true the pair sits 100 Å apart on coordsOld, and every case scores 0 there.
    r2->psAtoms[0].coordsOld = Point3D(100.0, 0.0, 0.0);
    EXPECT_EQ(pairs.residuePairEnergy<false>(r1, r2), c.energy) << c.d;
    EXPECT_EQ(pairs.residuePairEnergy<true>(r1, r2), 0.0) << c.d;
  }

  // Residues interact only when their C-alphas are closer than 20 Å.
  ps.numberOfChains = 1;
  ps.chains = new Range[1];
  ps.chains[0].first = 1;
  ps.chains[0].last = 2;
  r1->residue_type = 0;
  r2->residue_type = 0;
  // The thresholds are widened to 30 Å in both orders, so only the 20 Å C-alpha cutoff decides.
  // The result is -1.25, not -2.5, so a pair is counted once.
  tables->cntDistsSqr[3][5] = sqr(30.0);
  tables->cntDistsSqr[5][3] = sqr(30.0);
  tables->interactVals[5][3] = -1.25;
  for (double d : {20.0, 19.99}) {
    // The C-alpha and the pseudo-atom move together.
    r2->atomCA.coords = r2->psAtoms[0].coords = Point3D(d, 0.0, 0.0);
    pairs.computeTotal();
    EXPECT_EQ(pairs.value(), d < 20.0 ? -1.25 : 0.0) << d;
  }
}

TEST(ProteinStructureTest, ChainTopology) {
  std::vector<Res> res = residuesOf({"GLY", "ALA", "TYR"});
  // Chain A has 2 + 1 + 1 = 4 atoms; chain B has 1 + 2 + 6 = 9, hence 5 + 9 = 14.
  auto ps = buildProtein({{'A', residuesOf({"SER", "GLY", "GLY"})}, {'B', res}});
  // Five atoms of an earlier chain: chain B's bonds number from them on.
  Topology b;
  b.atoms.resize(5);
  ps->appendChainTopology(1, &b);
  EXPECT_EQ(b.atoms.size(), 14u);
  EXPECT_EQ(b.chainEnds, std::vector<int>{14});
  // Numbered after the five given atoms: GLY's C-alpha is 5, ALA's is 6 with 7 as its side chain,
  // TYR's is 8 with 9–13 as its side chain.
  const std::vector<std::pair<int, int>> bonds = {{5, 6},   {6, 7},   {6, 8},   {8, 9},  {9, 10},
                                                  {10, 11}, {11, 13}, {13, 12}, {12, 10}};
  EXPECT_EQ(b.bonds, bonds);

  Topology a;
  ps->appendChainTopology(0, &a);
  ASSERT_EQ(a.atoms.size(), 4u);
  EXPECT_EQ(a.atoms[0].name, "CA");
  EXPECT_EQ(a.atoms[1].name, "SER1");  // a group of atoms is named after its pseudo-atom type
  EXPECT_EQ(a.atoms[1].residueName, "SER");
  EXPECT_EQ(a.atoms[1].chainId, "A");
  const std::vector<std::vector<int>> conects = {{1, 4}, {1, 2}, {4, 5}};
  EXPECT_EQ(a.conects, conects);

  // Index 2 lies past chains 0..1 and ends the program with code 1.
  EXPECT_EXIT(
      exitLikeAProgram([&] { ps->appendChainTopology(2, &a); }), ::testing::ExitedWithCode(1),
      "improper call of function: ProteinStructure::appendChainTopology\\(int chainIndex, Topology\\* "
      "t\\), chainIndex: 2 out of range 0..1\n");
}

// Every component of a residue that a move or a revert may touch.
struct ResidueState {
  // Raw doubles, compared with memcmp: a revert must restore every bit, not merely close values.
  std::vector<double> values;
  explicit ResidueState(const AAResidue& r) {
    auto put = [&](const Point3D& p) {
      values.push_back(p.x);
      values.push_back(p.y);
      values.push_back(p.z);
    };
    put(r.atomCA.coords);
    put(r.atomCA.coordsOld);
    for (int i = 0; i < r.numberOfPsAtoms; ++i) {
      put(r.psAtoms[i].coords);
      put(r.psAtoms[i].coordsOld);
      put(r.psAtomsLocal[i]);
      put(r.psAtomsLocalOld[i]);
    }
    for (int k = 0; k < 3; ++k) {
      put(r.localFrame[k]);
      put(r.localFrameOld[k]);
    }
    put(r.vecPrevCA);
    put(r.vecPrevCAOld);
    put(r.vecNextCA);
    put(r.vecNextCAOld);
  }
  // Sizes differ when the pseudo-atom counts differ.
  bool operator==(const ResidueState& o) const {
    return values.size() == o.values.size() &&
           memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
  }
};

TEST(ProteinStructureTest, IncrementalEnergyMatchesFullRecomputation) {
  // Three chains close enough for many pair contacts; -P with anchors on some
  // C-alphas and frozen ones that exercise every restoration branch.
  std::vector<Res> a =
      residuesOf({"MET", "GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE", "PRO", "ASP", "ASN", "LEU"});
  std::vector<Res> b = residuesOf({"LYS", "GLU", "GLN", "ARG", "HIS", "PHE", "TYR", "TRP"});
  std::vector<Res> c = residuesOf({"TRP", "GLY", "TYR"});
  // Occupancy 0.5 on slots 2, 5 and 10 of chain A and slot 4 of chain B.
  for (int k : {1, 4, 9}) a[k].caOccupancy = 0.5, a[k].caBfactor = 0.2;
  b[3].caOccupancy = 0.5;
  // Occupancy 0 freezes these C-alphas, as in FixedNeighboursStayPutButTheMoveCounts.
  a[6].caOccupancy = 0.0;
  b[5].caOccupancy = 0.0;
  b[6].caOccupancy = 0.0;
  c[0].caOccupancy = 0.0;
  auto ps = buildProtein({{'A', a}, {'B', b}, {'C', c}}, 1);
  // Both terms read and score the same structure and tables.
  ProteinTorsionTerm local(*ps, *ps->tables);
  ProteinPairTerm pair(*ps, *ps->tables);

  // The first totals are accepted as the baseline, and the confirm below makes the current
  // coordinates the accepted ones everywhere.
  local.computeTotal();
  pair.computeTotal();
  local.accept();
  pair.accept();
  Range all;
  all.first = all.firstMoved = 0;
  all.last = all.lastMoved = ps->numberOfResidues_with_dummies - 1;
  ps->confirmMove(all);
  // Non-zero totals keep the agreement checks below from passing as 0 = 0.
  ASSERT_NE(pair.value(), 0.0);
  ASSERT_NE(local.value(), 0.0);

  // Recomputes the torsion term from scratch, chain by chain, over each chain's real residues.
  auto fullLocal = [&]() {
    double e = 0.0;
    for (int ch = 0; ch < ps->numberOfChains; ++ch) {
      Range r;
      r.first = ps->chains[ch].first;
      r.last = ps->chains[ch].last;
      e += local.rangeEnergy<false>(r);
    }
    return e;
  };
  // One range from the first real residue of chain A to the last of chain C covers every pair.
  auto fullPair = [&]() {
    Range r;
    r.firstMoved = ps->chains[0].first;
    r.lastMoved = ps->chains[ps->numberOfChains - 1].last;
    return pair.rangeEnergy<false>(r);
  };

  // decide is a separate stream, so the accept or reject draws do not shift the moves.
  Rng48 rng(2024), side(2024), decide(7);
  int accepted = 0, rejected = 0, refused = 0;
  for (int step = 0; step < 4000; ++step) {
    // The first 2,000 steps use kT 1.5 and the rest 0.6.
    const double kT = step < 2000 ? 1.5 : 0.6;
    std::vector<ResidueState> before;
    // A snapshot of every residue, for the bitwise check after a rejection.
    for (int i = 0; i < ps->numberOfResidues_with_dummies; ++i) before.emplace_back(ps->residues[i]);
    const double local0 = local.value(), pair0 = pair.value();

    Move move;
    move.part = Part::Protein;
    move.range = moveChain(*ps, kT, rng, side);
    // A refused move changes nothing and is skipped before any energy update.
    if (move.range.first < 0) {
      ++refused;
      continue;
    }
    // The incremental update must match a full recomputation to 1e-9 relative after every move.
    local.computeChange(move);
    pair.computeChange(move);
    ASSERT_NEAR_REL(local.value(), fullLocal(), 1e-9) << "step " << step;
    ASSERT_NEAR_REL(pair.value(), fullPair(), 1e-9) << "step " << step;

    if (decide.uniform() < 0.5) {
      ps->confirmMove(move.range);
      local.accept();
      pair.accept();
      ++accepted;
    } else {
      // After revert and reject, both values and every residue must be exactly as before the move.
      ps->revertMove(move.range);
      local.reject();
      pair.reject();
      ++rejected;
      ASSERT_EQ(local.value(), local0);
      ASSERT_EQ(pair.value(), pair0);
      for (int i = 0; i < ps->numberOfResidues_with_dummies; ++i)
        ASSERT_TRUE(ResidueState(ps->residues[i]) == before[i]) << "step " << step << " residue " << i;
    }
  }
  // Over 4,000 steps, these bounds make sure acceptance, rejection and refusal were all exercised.
  EXPECT_GT(accepted, 500);
  EXPECT_GT(rejected, 500);
  EXPECT_GT(refused, 0);

  // The accepted state is the current one everywhere: Before equals After.
  Range chainsAll;
  chainsAll.first = chainsAll.firstMoved = 0;
  chainsAll.last = chainsAll.lastMoved = ps->numberOfResidues_with_dummies - 1;
  EXPECT_EQ(local.rangeEnergy<true>(chainsAll), local.rangeEnergy<false>(chainsAll));
  const double incremental = local.value() + pair.value();
  local.computeTotal();
  pair.computeTotal();
  // The totals summed step by step agree with a fresh computation.
  EXPECT_NEAR_REL(local.value() + pair.value(), incremental, 1e-9);
  // Frozen C-alphas never moved; every side chain kept its shape.
  EXPECT_EQ(ps->residues[1 + 6].atomCA.coords.distance(ps->residues[1 + 6].atomCA.coordsBest), 0.0);
  for (int i = 0; i < ps->numberOfResidues_with_dummies; ++i) {
    const AAResidue& res = ps->residues[i];
    // Each pseudo-atom's distance to its C-alpha equals the length of its local vector, so no move
    // stretched a side chain.
    for (int p = 0; p < res.numberOfPsAtoms; ++p)
      EXPECT_NEAR_REL(res.psAtoms[p].coords.distance(res.atomCA.coords), res.psAtomsLocal[p].length(), 1e-9);
  }
}
