// Completion of truncated side chains: the table of mean side-chain positions
// covers the residue tables and has the geometry of L-amino acids; missing
// atoms are added in the residue's own frame, present ones never move, and
// nothing is added to a complete residue or one without a frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "forcefield/SideChainGeometry.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/SideChainRebuild.hpp"

namespace {

struct FixtureAtom {
  const char* name;
  double x, y, z;  // Å
};

// A backbone with ideal N-CA (1.458 Å) and CA-C (1.525 Å) bonds and an
// N-CA-C angle of 111 degrees, turned away from the coordinate axes, and
// side-chain atoms at arbitrary places near where they belong (they are
// there to stay where they are).
const FixtureAtom kBackbone[] = {
    {"N", 13.256, -3.639, 8.700},
    {"CA", 12.300, -4.100, 7.700},
    {"C", 11.233, -3.043, 7.436},
    {"O", 11.117, -1.972, 7.995},
};
const FixtureAtom kSideChain[] = {
    {"CB", 11.644, -5.399, 8.154}, {"CG", 10.694, -6.279, 7.470}, {"SD", 9.832, -7.866, 8.006},
    {"SE", 9.832, -7.866, 8.006},  {"NE", 10.260, -9.328, 7.688},
};

Point3D positionOf(const char* name) {
  for (const FixtureAtom& a : kBackbone)
    if (std::strcmp(a.name, name) == 0) return Point3D(a.x, a.y, a.z);
  for (const FixtureAtom& a : kSideChain)
    if (std::strcmp(a.name, name) == 0) return Point3D(a.x, a.y, a.z);
  ADD_FAILURE() << "no fixture atom " << name;
  return Point3D();
}

// A residue of the backbone atoms (less those in without) and the named
// side-chain atoms, serials from 1, B-factor 20, occupancy 0.5; hetero marks
// every atom as a HETATM record.
ModelResidue residueOf(const std::string& name, const std::vector<std::string>& sideChain,
                       const std::vector<std::string>& without = {}, bool hetero = false) {
  ModelResidue residue;
  residue.name = name;
  residue.number = 7;
  std::vector<std::string> names;
  for (const FixtureAtom& a : kBackbone)
    if (std::find(without.begin(), without.end(), a.name) == without.end()) names.push_back(a.name);
  names.insert(names.end(), sideChain.begin(), sideChain.end());
  for (const std::string& n : names) {
    ModelAtom atom;
    atom.name = n;
    atom.element = n == "SE" ? "SE" : n.substr(0, 1);
    atom.position = positionOf(n.c_str());
    atom.occupancy = 0.5;
    atom.bfactor = 20.0;
    atom.serial = (int)residue.atoms.size() + 1;
    atom.hetero = hetero;
    residue.atoms.push_back(atom);
  }
  return residue;
}

// Every field of two atoms, positions bit for bit.
void expectSameAtom(const ModelAtom& a, const ModelAtom& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.role, b.role);
  EXPECT_EQ(a.position.x, b.position.x) << a.name;
  EXPECT_EQ(a.position.y, b.position.y) << a.name;
  EXPECT_EQ(a.position.z, b.position.z) << a.name;
  EXPECT_EQ(a.occupancy, b.occupancy);
  EXPECT_EQ(a.bfactor, b.bfactor);
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.altLoc, b.altLoc);
  EXPECT_EQ(a.hetero, b.hetero);
  EXPECT_EQ(a.element, b.element);
}

const ModelAtom* atomOf(const ModelResidue& residue, const char* name) {
  const ModelAtom* atom = nullptr;
  residue.countAtoms(name, &atom);
  return atom;
}

std::string typeName(int type) {
  for (const T_res_name& r : v_res_names)
    if (r.index == type) return r.pdbName;
  return "";
}

// A rotation by angle (radians) about a unit axis, then a translation.
struct RigidMotion {
  Point3D axis, shift;
  double angle;
  Point3D apply(const Point3D& p) const {
    const double c = std::cos(angle), s = std::sin(angle);
    return p * c + axis.cross(p) * s + axis * (axis.dot(p) * (1.0 - c)) + shift;
  }
};

}  // namespace

// The table holds, for every residue type, exactly the listed heavy atoms but
// CA in the listed order, each taken from residues of that type; its CB is a
// C-C bond from CA.
TEST(SideChainGeometry, ListsEveryHeavyAtomOfTheResidueTablesWithCBBondedToCA) {
  for (int type = 0; type < N_RES_TYPES; ++type) {
    SCOPED_TRACE(typeName(type));
    EXPECT_GT(v_sideChainResidueCounts[type], 100);
    std::vector<std::string> listed, tabulated;
    for (const T_atomName_psAtomInd* e = v_AtomNames_psAtomInds[type]; e->atomName[0] != '\0'; ++e)
      if (std::strcmp(e->atomName, "CA") != 0) listed.push_back(e->atomName);
    for (const T_sideChainAtomMean* e = v_sideChainMeanPositions[type]; e->atomName[0] != '\0'; ++e)
      tabulated.push_back(e->atomName);
    EXPECT_EQ(tabulated, listed);
    const T_sideChainAtomMean* cb = sideChainMeanPosition(type, "CB");
    ASSERT_EQ(cb != nullptr, type != 0);
    if (cb) {
      EXPECT_NEAR(Point3D(cb->x, cb->y, cb->z).length(), 1.53, 0.03);  // Å
    }
  }
}

// A completed CB sits a C-C bond from CA on the side of L-amino acids: the
// chiral volume (N-CA).((C-CA)x(CB-CA)) of an L residue is about +2.5 Å^3
// (-2.5 for D).
TEST(SideChainRebuild, PlacesCBBondedToCAWithLChirality) {
  for (int type = 1; type < N_RES_TYPES; ++type) {
    SCOPED_TRACE(typeName(type));
    ModelResidue residue = residueOf(typeName(type), {});
    completeSideChain(residue, typeName(type));
    const ModelAtom* cb = atomOf(residue, "CB");
    ASSERT_NE(cb, nullptr);
    const Point3D ca = positionOf("CA");
    const Point3D toCB = cb->position - ca;
    EXPECT_NEAR(toCB.length(), 1.53, 0.03);  // Å
    const double volume = (positionOf("N") - ca).dot((positionOf("C") - ca).cross(toCB));
    EXPECT_NEAR(volume, 2.5, 0.3);  // Å^3
  }
}

// The atoms added to a residue moved rigidly are the atoms added to the
// residue, moved the same way.
TEST(SideChainRebuild, AddsTheSameAtomsToARigidlyMovedResidue) {
  const Point3D axis = Point3D(-0.4, 0.7, 0.59) / Point3D(-0.4, 0.7, 0.59).length();
  const RigidMotion motion{axis, Point3D(-31.0, 5.5, 102.25), 2.3};
  struct Case {
    const char* parent;
    std::vector<std::string> sideChain;
  };
  const Case cases[] = {{"LYS", {"CB"}}, {"TRP", {}}, {"ARG", {"CB", "CG", "NE"}}, {"PRO", {"CB"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    ModelResidue here = residueOf(c.parent, c.sideChain);
    ModelResidue moved = here;
    for (ModelAtom& atom : moved.atoms) atom.position = motion.apply(atom.position);
    const std::vector<std::string> addedHere = completeSideChain(here, c.parent);
    const std::vector<std::string> addedMoved = completeSideChain(moved, c.parent);
    ASSERT_FALSE(addedHere.empty());
    ASSERT_EQ(addedMoved, addedHere);
    ASSERT_EQ(moved.atoms.size(), here.atoms.size());
    for (size_t k = 0; k < here.atoms.size(); ++k) {
      const Point3D expected = motion.apply(here.atoms[k].position);
      EXPECT_LT(moved.atoms[k].position.distance(expected), 1e-9) << here.atoms[k].name;  // Å
    }
  }
}

// Only the atoms the residue lacks are added, by role (selenomethionine's SE
// is its SD), with the fields of a rebuilt atom; the residue's own atoms stay
// as they were, wherever they are.
TEST(SideChainRebuild, AddsOnlyTheMissingAtomsAndKeepsThePresentOnes) {
  struct Case {
    const char* name;
    const char* parent;
    std::vector<std::string> sideChain;
    bool hetero;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"LYS", "LYS", {"CB"}, false, {"CG", "CD", "CE", "NZ"}},
      {"ARG", "ARG", {"CB", "CG", "NE"}, false, {"CD", "NH1", "NH2"}},
      {"MET", "MET", {}, false, {"CB", "CG", "SD", "CE"}},
      {"MSE", "MET", {"CB", "CG", "SE"}, true, {"CE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelResidue residue = residueOf(c.name, c.sideChain, {}, c.hetero);
    for (ModelAtom& atom : residue.atoms)
      if (atom.name == "SE") atom.role = "SD";
    const ModelResidue before = residue;
    EXPECT_EQ(completeSideChain(residue, c.parent), c.added);
    ASSERT_EQ(residue.atoms.size(), before.atoms.size() + c.added.size());
    for (size_t k = 0; k < before.atoms.size(); ++k) expectSameAtom(residue.atoms[k], before.atoms[k]);
    for (size_t k = 0; k < c.added.size(); ++k) {
      const ModelAtom& atom = residue.atoms[before.atoms.size() + k];
      EXPECT_EQ(atom.name, c.added[k]);
      EXPECT_EQ(atom.role, "");
      EXPECT_EQ(atom.element, c.added[k].substr(0, 1));
      EXPECT_EQ(atom.occupancy, 1.0);
      EXPECT_EQ(atom.bfactor, 0.0);
      EXPECT_EQ(atom.serial, 0);
      EXPECT_EQ(atom.altLoc, ' ');
      EXPECT_EQ(atom.hetero, c.hetero);
      // Within the reach of a side chain from CA (Å).
      EXPECT_LT(atom.position.distance(positionOf("CA")), 8.0) << atom.name;
    }
  }
}

// Nothing is added to a complete residue, a glycine, a residue of no known
// type, or one without a frame; the residue stays as it was.
TEST(SideChainRebuild, AddsNothingToACompleteResidueOrWithoutAFrame) {
  struct Case {
    const char* label;
    const char* parent;
    ModelResidue residue;
  };
  ModelResidue collinear = residueOf("LYS", {"CB"});
  for (ModelAtom& atom : collinear.atoms)
    if (atom.name == "C") atom.position = positionOf("CA") * 2.0 - positionOf("N");
  const Case cases[] = {
      {"complete alanine", "ALA", residueOf("ALA", {"CB"})}, {"glycine", "GLY", residueOf("GLY", {})},
      {"unknown type", "UNK", residueOf("UNK", {"CB"})},     {"no N", "LYS", residueOf("LYS", {"CB"}, {"N"})},
      {"no CA", "LYS", residueOf("LYS", {"CB"}, {"CA"})},    {"no C", "LYS", residueOf("LYS", {"CB"}, {"C"})},
      {"N, CA and C on a line", "LYS", collinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelResidue residue = c.residue;
    EXPECT_TRUE(completeSideChain(residue, c.parent).empty());
    ASSERT_EQ(residue.atoms.size(), c.residue.atoms.size());
    for (size_t k = 0; k < residue.atoms.size(); ++k) expectSameAtom(residue.atoms[k], c.residue.atoms[k]);
  }
}
