// The all-atom reconstruction: nucleotides rebuilt on the beads of a
// builder's hairpin (every heavy atom, the O3'-P links closed, the sugars'
// chirality, ideal bonds, no clash), amino acids on their pseudo-atoms, and
// the text form of the backbone fragment library.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "build/AllAtom.hpp"
#include "build/BuildTemplates.hpp"
#include "build/DotBracket.hpp"
#include "build/StartModelBuilder.hpp"
#include "core/Error.hpp"
#include "io/BaseRebuild.hpp"

namespace {

const std::string kData = std::string(QUILLON_SOURCE_DIR) + "/data";

// A 14-nt hairpin of every base type, as the start-model builder lays it out.
std::vector<CoarseResidue> hairpin() {
  static const StructureModel model = [] {
    const std::string db = "((((....))))..";
    return buildStartModel(parseDotBracket("GACUAGCUAGUCAG", db), loadBuildTemplates(DataDir(kData)));
  }();
  return coarseResidues(model);
}

const ModelAtom* atomOf(const ModelResidue& r, const char* name) {
  for (const ModelAtom& a : r.atoms)
    if (a.name == name) return &a;
  return nullptr;
}

// The sign of the improper at a centre: (a - c) . ((b - c) x (d - c)).
double improper(const ModelResidue& r, const char* centre, const char* a, const char* b, const char* d) {
  const Point3D c = atomOf(r, centre)->position;
  return (atomOf(r, a)->position - c).dot((atomOf(r, b)->position - c).cross(atomOf(r, d)->position - c));
}

struct Improper {
  const char *centre, *a, *b, *d;
};
// The three stereocentres of the ribose checked: C1', C3', C4'.
const Improper kImpropers[] = {
    {"C1'", "O4'", "C2'", "N9"}, {"C3'", "C4'", "C2'", "O3'"}, {"C4'", "O4'", "C3'", "C5'"}};

// The sign each improper has in the standard A-form nucleotide (a
// D-ribose); a purine's N9 there stands for the glycosidic N.
std::map<std::string, double> standardSigns() {
  std::map<std::string, Point3D> at;
  for (const StandardNucleotideAtom& a : standardBackboneAtoms()) at[a.name] = a.position;
  Point3D n;
  placeGlycosidicN(at["C1'"], at["O4'"], at["C2'"], 1.46, &n);
  at["N9"] = n;
  std::map<std::string, double> signs;
  for (const Improper& i : kImpropers) {
    const Point3D c = at[i.centre];
    signs[i.centre] = (at[i.a] - c).dot((at[i.b] - c).cross(at[i.d] - c)) > 0 ? 1.0 : -1.0;
  }
  return signs;
}

TEST(AllAtomNucleotides, EveryHeavyAtomLinkedChiralAndClashFree) {
  for (bool fivePrimePhosphate : {true, false}) {
    SCOPED_TRACE(fivePrimePhosphate ? "5' phosphate" : "5' hydroxyl");
    std::vector<CoarseResidue> residues = hairpin();
    residues.front().phosphate = fivePrimePhosphate;
    const StructureModel model = rebuildAllAtom(residues);
    ASSERT_EQ(model.chains.size(), 1u);
    const std::vector<ModelResidue>& built = model.chains[0].residues;
    ASSERT_EQ(built.size(), residues.size());

    const std::map<std::string, size_t> heavyAtoms = {{"A", 22}, {"G", 23}, {"C", 20}, {"U", 20}};
    const std::map<std::string, double> signs = standardSigns();
    for (size_t i = 0; i < built.size(); ++i) {
      const ModelResidue& r = built[i];
      SCOPED_TRACE(r.name + std::to_string(r.number));
      const size_t missing = i == 0 && !fivePrimePhosphate ? 3 : 0;  // P, OP1, OP2
      EXPECT_EQ(r.atoms.size() + missing, heavyAtoms.at(r.name));
      EXPECT_EQ(atomOf(r, "P") == nullptr, missing > 0);
      for (const char* name : {"O2'", "O3'", "O5'"}) EXPECT_NE(atomOf(r, name), nullptr) << name;
      EXPECT_EQ(r.countAtoms("OP1|OP2"), missing > 0 ? 0 : 2);
      // P and C4' stay on their beads.
      if (atomOf(r, "P")) {
        EXPECT_LT(atomOf(r, "P")->position.distance(*residues[i].bead("P")), 0.35);
      }
      EXPECT_LT(atomOf(r, "C4'")->position.distance(*residues[i].bead("C4'")), 0.35);
      const bool purine = r.name == "A" || r.name == "G";
      for (const Improper& imp : kImpropers) {
        const char* d = std::string(imp.d) == "N9" && !purine ? "N1" : imp.d;
        EXPECT_GT(improper(r, imp.centre, imp.a, imp.b, d) * signs.at(imp.centre), 0.0) << imp.centre;
      }
      if (i > 0) {
        const double link = atomOf(built[i - 1], "O3'")->position.distance(atomOf(r, "P")->position);
        EXPECT_NEAR(link, 1.607, 0.1);
      }
    }
    const AllAtomGeometry g = measureAllAtomGeometry(model);
    EXPECT_EQ(g.nucleotides, (int)residues.size());
    EXPECT_EQ(g.links, (int)residues.size() - 1);
    EXPECT_GE(g.bondsNearIdeal, 0.98 * g.bonds);
    EXPECT_LT(g.worstBondDeviation, 0.2);
    EXPECT_EQ(g.clashes, 0) << "closest contact " << g.closestContact;
    EXPECT_EQ(g.stereocentres, 3 * (int)residues.size());
    EXPECT_EQ(g.wrongChirality, 0);

    // The measure sees a mirror image: every centre of an L-ribose.
    StructureModel mirrored = model;
    for (ModelResidue& r : mirrored.chains[0].residues)
      for (ModelAtom& a : r.atoms) a.position.x = -a.position.x;
    EXPECT_EQ(measureAllAtomGeometry(mirrored).wrongChirality, g.stereocentres);
  }
}

// Without relaxation the fragments leave the O3'-P links open: the
// relaxation is what closes them.
TEST(AllAtomNucleotides, RelaxationClosesTheLinks) {
  AllAtomOptions raw;
  raw.relax = false;
  const AllAtomGeometry before = measureAllAtomGeometry(rebuildAllAtom(hairpin(), raw));
  const AllAtomGeometry after = measureAllAtomGeometry(rebuildAllAtom(hairpin()));
  EXPECT_GT(before.longestLink, after.longestLink);
  EXPECT_NEAR(after.longestLink, 1.607, 0.1);
}

TEST(AllAtomProtein, ResiduesGetBackboneAndSideChain) {
  // An ideal strand of C-alphas 3.8 Å apart, with the pseudo-atoms where
  // the mean side chains put them: a lysine between two alanines.
  std::vector<CoarseResidue> residues;
  const char* names[] = {"ALA", "LYS", "ALA"};
  for (int k = 0; k < 3; ++k) {
    CoarseResidue r;
    r.chainId = "B";
    r.number = k + 1;
    r.name = r.parent = names[k];
    const Point3D ca(3.3 * k, (k % 2) ? 1.0 : -1.0, 0.0);
    r.beadNames.push_back("CA");
    r.beads.push_back(ca);
    const Point3D out(0.0, (k % 2) ? 1.0 : -1.0, 0.8);
    if (k == 1) {
      r.beadNames.push_back("LYS1");
      r.beads.push_back(ca + out * 2.0);
      r.beadNames.push_back("LYS2");
      r.beads.push_back(ca + out * 4.5);
    } else {
      r.beadNames.push_back("CB");
      r.beads.push_back(ca + out * 1.2);
    }
    residues.push_back(r);
  }
  const StructureModel model = rebuildAllAtom(residues);
  ASSERT_EQ(model.chains.size(), 1u);
  const std::vector<ModelResidue>& built = model.chains[0].residues;
  ASSERT_EQ(built.size(), 3u);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"ALA", {"N", "CA", "C", "O", "CB"}}, {"LYS", {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ"}}};
  for (const ModelResidue& r : built) {
    SCOPED_TRACE(r.name + std::to_string(r.number));
    std::vector<std::string> atomNames;
    for (const ModelAtom& a : r.atoms) atomNames.push_back(a.name);
    EXPECT_EQ(atomNames, expected.at(r.name));
    EXPECT_NEAR(atomOf(r, "N")->position.distance(atomOf(r, "CA")->position), 1.458, 0.05);
    EXPECT_NEAR(atomOf(r, "CA")->position.distance(atomOf(r, "C")->position), 1.525, 0.05);
    EXPECT_NEAR(atomOf(r, "C")->position.distance(atomOf(r, "O")->position), 1.231, 0.05);
    EXPECT_NEAR(atomOf(r, "CA")->position.distance(atomOf(r, "CB")->position), 1.53, 0.1);
  }
  // The peptide bonds.
  for (int k = 1; k < 3; ++k)
    EXPECT_NEAR(atomOf(built[(size_t)k - 1], "C")->position.distance(atomOf(built[(size_t)k], "N")->position),
                1.329, 0.05);
  // The side chain is relaxed from the mean positions (averages, no bonds)
  // to ideal bond lengths.
  const struct {
    const char *a, *b;
    double length;
  } lysine[] = {{"CB", "CG", 1.520}, {"CG", "CD", 1.520}, {"CD", "CE", 1.520}, {"CE", "NZ", 1.489}};
  for (const auto& bond : lysine)
    EXPECT_NEAR(atomOf(built[1], bond.a)->position.distance(atomOf(built[1], bond.b)->position), bond.length,
                0.05)
        << bond.a << "-" << bond.b;
  // The lysine's far atoms go towards its second pseudo-atom.
  const Point3D lys2 = residues[1].beads[2];
  EXPECT_LT(atomOf(built[1], "NZ")->position.distance(lys2), atomOf(built[1], "CB")->position.distance(lys2));
}

TEST(BackboneFragmentLibrary, TextFormRoundTripAndFaults) {
  TempDir dir;
  const BackboneFragmentLibrary library = standardFragmentLibrary();
  const std::string text = formatBackboneFragments(library, "made by the test\nsecond line");
  EXPECT_EQ(text.rfind("# made by the test\n# second line\nfragments 1\n", 0), 0u);
  writeFile(dir.file("f.data"), text);
  const BackboneFragmentLibrary read = readBackboneFragments(dir.file("f.data"));
  ASSERT_EQ(read.fragments.size(), 1u);
  for (int k = 0; k < N_BACKBONE_ATOMS; ++k)
    EXPECT_LT(read.fragments[0].atoms[(size_t)k].distance(library.fragments[0].atoms[(size_t)k]), 0.001);
  // The same library, the same bytes.
  EXPECT_EQ(formatBackboneFragments(read, "made by the test\nsecond line"), text);

  const std::string fragmentLine = splitLines(text)[3];
  const struct {
    const char* name;
    std::string content;
    const char* message;
  } faults[] = {
      {"no header", fragmentLine + "\n", "expected \"fragments N\""},
      {"short line", "fragments 1\n1.0 2.0 3.0\n", "line 2: expected a fragment"},
      {"count", "fragments 2\n" + fragmentLine + "\n", "1 fragments, the header says 2"},
      {"not a number", "fragments 1\n" + fragmentLine.substr(0, fragmentLine.size() - 5) + " nan\n",
       "line 2: expected a fragment"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    writeFile(dir.file("bad.data"), f.content);
    try {
      readBackboneFragments(dir.file("bad.data"));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
