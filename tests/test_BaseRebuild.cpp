// Rebuilding a nucleotide's base: from the sugar alone on the beta face at
// the anti glycosidic torsion; through the base atoms present when some
// are there; the same under a rigid motion of the input; nothing added to a
// complete base or placed without the atoms that fix it.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.hpp"
#include "io/BaseRebuild.hpp"

namespace {

// A C3'-endo ribose built from standard bond lengths, valence angles and
// ring torsions (nu0 ... nu4 = 2.5, -25.5, 37.5, -37.0, 21.9 degrees), set
// off the axes; C5' hangs from C4' on the beta face, the face of the base
// in a D-ribonucleotide.
const std::pair<const char*, Point3D> kSugar[] = {
    {"C5'", {10.536, -2.586, 6.522}}, {"C4'", {11.408, -2.250, 7.706}}, {"O4'", {12.500, -3.200, 7.800}},
    {"C3'", {12.106, -0.901, 7.655}}, {"C2'", {13.275, -1.108, 8.607}}, {"C1'", {13.655, -2.556, 8.300}},
};

// The covalent bonds of each base and its glycosidic bond, with their
// textbook lengths (Å) from small-molecule structures; the first is the
// glycosidic bond, the second closes chi (N9-C4 or N1-C2).
struct Bond {
  const char* a;
  const char* b;
  double length;
};
const std::vector<Bond>& bondsOf(char parent) {
  static const std::vector<Bond> adenine = {{"C1'", "N9", 1.462}, {"N9", "C4", 1.374}, {"N1", "C2", 1.339},
                                            {"C2", "N3", 1.331},  {"N3", "C4", 1.344}, {"C4", "C5", 1.383},
                                            {"C5", "C6", 1.406},  {"C6", "N1", 1.351}, {"C5", "N7", 1.388},
                                            {"N7", "C8", 1.311},  {"C8", "N9", 1.373}, {"C6", "N6", 1.335}};
  static const std::vector<Bond> guanine = {{"C1'", "N9", 1.462}, {"N9", "C4", 1.375}, {"N1", "C2", 1.373},
                                            {"C2", "N3", 1.323},  {"N3", "C4", 1.350}, {"C4", "C5", 1.379},
                                            {"C5", "C6", 1.419},  {"C6", "N1", 1.391}, {"C5", "N7", 1.388},
                                            {"N7", "C8", 1.305},  {"C8", "N9", 1.374}, {"C2", "N2", 1.341},
                                            {"C6", "O6", 1.237}};
  static const std::vector<Bond> cytosine = {{"C1'", "N1", 1.470}, {"N1", "C2", 1.397}, {"C2", "N3", 1.353},
                                             {"N3", "C4", 1.335},  {"C4", "C5", 1.425}, {"C5", "C6", 1.339},
                                             {"C6", "N1", 1.367},  {"C2", "O2", 1.240}, {"C4", "N4", 1.335}};
  static const std::vector<Bond> uracil = {{"C1'", "N1", 1.469}, {"N1", "C2", 1.379}, {"C2", "N3", 1.373},
                                           {"N3", "C4", 1.380},  {"C4", "C5", 1.431}, {"C5", "C6", 1.337},
                                           {"C6", "N1", 1.375},  {"C2", "O2", 1.219}, {"C4", "O4", 1.232}};
  return parent == 'A' ? adenine : parent == 'G' ? guanine : parent == 'C' ? cytosine : uracil;
}

// The base heavy atoms of a parent, sorted.
std::vector<std::string> baseAtomsOf(char parent) {
  std::vector<std::string> names;
  for (const Bond& bond : bondsOf(parent))
    for (const char* name : {bond.a, bond.b})
      if (std::string(name) != "C1'" && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

ModelAtom atomAt(const std::string& name, const Point3D& p) {
  ModelAtom atom;
  atom.name = name;
  atom.position = p;
  atom.element = name.substr(0, 1);
  atom.occupancy = 0.6;
  atom.bfactor = 45.0;
  atom.serial = 7;
  return atom;
}

// A nucleotide of the parent with the sugar and no base.
ModelResidue sugarOnly(char parent) {
  ModelResidue r;
  r.name = std::string(1, parent);
  r.number = 12;
  for (const auto& atom : kSugar) r.atoms.push_back(atomAt(atom.first, atom.second));
  return r;
}

const ModelAtom* byRole(const ModelResidue& residue, const std::string& name) {
  const ModelAtom* atom = nullptr;
  residue.countAtoms(name.c_str(), &atom);
  return atom;
}
Point3D at(const ModelResidue& residue, const std::string& name) {
  const ModelAtom* atom = byRole(residue, name);
  EXPECT_NE(atom, nullptr) << name;
  return atom ? atom->position : Point3D();
}

// Torsion a-b-c-d and angle a-b-c, degrees.
double torsionDegrees(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  const Point3D b1 = b - a, b2 = c - b, b3 = d - c;
  const Point3D n1 = b1.cross(b2), n2 = b2.cross(b3);
  return std::atan2(n1.cross(n2).dot(b2) / b2.length(), n1.dot(n2)) * 180.0 / M_PI;
}
double angleDegrees(const Point3D& a, const Point3D& b, const Point3D& c) {
  return (a - b).anglePrecise(c - b) * 180.0 / M_PI;
}
bool purine(char parent) { return parent == 'A' || parent == 'G'; }
// Sugar atoms have primed names, base atoms none.
bool isBaseAtom(const ModelAtom& atom) { return atom.name.find('\'') == std::string::npos; }
// chi: O4'-C1'-N9-C4 for purines, O4'-C1'-N1-C2 for pyrimidines, degrees.
double chiDegrees(const ModelResidue& r, char parent) {
  return purine(parent) ? torsionDegrees(at(r, "O4'"), at(r, "C1'"), at(r, "N9"), at(r, "C4"))
                        : torsionDegrees(at(r, "O4'"), at(r, "C1'"), at(r, "N1"), at(r, "C2"));
}

// p turned by angle (radians, right-handed) about the axis through origin
// along unit direction axis.
Point3D turned(const Point3D& p, const Point3D& origin, const Point3D& axis, double angle) {
  const Point3D v = p - origin;
  return origin + v * std::cos(angle) + axis.cross(v) * std::sin(angle) +
         axis * (axis.dot(v) * (1.0 - std::cos(angle)));
}

// A whole nucleotide whose base is turned 40 degrees about the glycosidic
// bond from where the sugar alone puts it (chi -120 instead of -160), so
// that a base completed from the atoms present and one placed from the
// sugar differ.
ModelResidue wholeNucleotide(char parent) {
  ModelResidue r = sugarOnly(parent);
  rebuildBase(r, parent);
  const Point3D c1 = at(r, "C1'"), n = at(r, purine(parent) ? "N9" : "N1");
  const Point3D axis = (n - c1) / (n - c1).length();
  for (ModelAtom& atom : r.atoms)
    if (isBaseAtom(atom)) atom.position = turned(atom.position, c1, axis, 40.0 * M_PI / 180.0);
  return r;
}

// The residue with only the sugar and the base atoms named in kept.
ModelResidue keepOnly(const ModelResidue& whole, const std::vector<std::string>& kept) {
  ModelResidue r = whole;
  r.atoms.clear();
  for (const ModelAtom& atom : whole.atoms)
    if (!isBaseAtom(atom) || std::find(kept.begin(), kept.end(), atom.name) != kept.end())
      r.atoms.push_back(atom);
  return r;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// From the sugar alone every base atom comes, with the textbook bond lengths,
// on the face of C5' (the beta face: the base and C5' on the same side of
// the plane C1'-O4'-C4'), at the standard valence angles at C1' and at chi
// -160 degrees; the atoms added carry their element, occupancy 1, B-factor 0,
// serial 0 and the record type of the residue.
TEST(BaseRebuild, BaseFromSugarLiesOnBetaFaceAtAntiChi) {
  for (char parent : {'A', 'C', 'G', 'U'}) {
    SCOPED_TRACE(std::string(1, parent));
    ModelResidue r = sugarOnly(parent);
    const bool hetero = parent == 'G';
    for (ModelAtom& atom : r.atoms) atom.hetero = hetero;
    const std::vector<std::string> added = rebuildBase(r, parent);
    EXPECT_EQ(sorted(added), baseAtomsOf(parent));
    for (const Bond& bond : bondsOf(parent))
      EXPECT_NEAR(at(r, bond.a).distance(at(r, bond.b)), bond.length, 0.02) << bond.a << "-" << bond.b;

    const Point3D c1 = at(r, "C1'"), o4 = at(r, "O4'"), c2 = at(r, "C2'"), c4 = at(r, "C4'");
    const Point3D n = at(r, purine(parent) ? "N9" : "N1");
    const Point3D normal = (o4 - c1).cross(c4 - c1);
    EXPECT_GT((n - c1).dot(normal) * (at(r, "C5'") - c4).dot(normal), 0.0) << "base off the beta face";
    EXPECT_NEAR(angleDegrees(o4, c1, n), 108.5, 0.1);
    EXPECT_NEAR(angleDegrees(c2, c1, n), 112.8, 0.1);
    EXPECT_NEAR(chiDegrees(r, parent), -160.0, 0.1);

    for (const std::string& name : added) {
      const ModelAtom* atom = byRole(r, name);
      ASSERT_NE(atom, nullptr);
      EXPECT_EQ(atom->element, name.substr(0, 1)) << name;
      EXPECT_EQ(atom->occupancy, 1.0);
      EXPECT_EQ(atom->bfactor, 0.0);
      EXPECT_EQ(atom->serial, 0);
      EXPECT_EQ(atom->hetero, hetero);
      EXPECT_TRUE(atom->role.empty());
    }
  }
}

// A partial base is completed through the atoms present, which stay where
// they are; the added atoms sit at textbook bond lengths from the present
// ones they bond to. The base was turned to chi -120 degrees: atoms that
// fix it (off a line) give it back as it was; a glycosidic N alone, off the
// sugar's place for it, leaves the turn to the sugar (chi -160); atoms
// within a few hundredths of an Å of a line with C1' (uracil's N1, C4, O4)
// share it with the sugar. A prepared pseudouridine is completed by the
// roles of its atoms.
TEST(BaseRebuild, PartialBaseIsCompletedThroughTheAtomsPresent) {
  struct Case {
    char parent;
    std::vector<std::string> kept;
    bool pseudouridine;  // the kept atoms under pseudouridine's names, with uracil's roles
    Point3D nudge;       // Å, moves the first kept atom off its place
    // chi of the completed base, degrees, within chiTolerance; when 0, the
    // added atoms are the whole nucleotide's.
    double chi, chiTolerance;
  };
  const Case cases[] = {
      {'G', {"N9", "C8", "N7"}, false, {}, 0.0, 0.0},
      {'A', {"C2", "N3", "C4"}, false, {}, 0.0, 0.0},
      {'C', {"C2", "N3", "N4", "C6"}, false, {}, 0.0, 0.0},
      {'U', {"N1", "C2", "N3", "C4", "C5"}, true, {}, 0.0, 0.0},
      {'C', {"N1"}, false, {0.1, -0.1, 0.05}, -160.0, 2.0},
      {'U', {"N1", "C4", "O4"}, false, {}, -140.0, 19.0},
  };
  // Pseudouridine's atoms that play uracil's, by uracil's name.
  const std::pair<const char*, const char*> psu[] = {{"N1", "C5"}, {"C2", "C4"}, {"O2", "O4"},
                                                     {"C4", "C2"}, {"O4", "O2"}, {"C5", "N1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parent) + " with " + ::testing::PrintToString(c.kept));
    const ModelResidue whole = wholeNucleotide(c.parent);
    ModelResidue r = keepOnly(whole, c.kept);
    for (ModelAtom& atom : r.atoms)
      if (atom.name == c.kept[0]) atom.position = atom.position + c.nudge;
    if (c.pseudouridine) {
      r.name = "PSU";
      r.standardName = "U";
      for (ModelAtom& atom : r.atoms)
        for (const auto& role : psu)
          if (atom.name == role.first) {
            atom.role = role.first;
            atom.name = role.second;
            break;
          }
    }
    const ModelResidue before = r;
    const std::vector<std::string> added = rebuildBase(r, c.parent);

    std::vector<std::string> missing;
    for (const std::string& name : baseAtomsOf(c.parent))
      if (std::find(c.kept.begin(), c.kept.end(), name) == c.kept.end()) missing.push_back(name);
    EXPECT_EQ(sorted(added), missing);
    ASSERT_EQ(r.atoms.size(), before.atoms.size() + added.size());
    for (size_t k = 0; k < before.atoms.size(); ++k) {
      EXPECT_EQ(r.atoms[k].name, before.atoms[k].name);
      EXPECT_EQ(r.atoms[k].position.distance(before.atoms[k].position), 0.0)
          << before.atoms[k].name << " moved";
    }
    for (const Bond& bond : bondsOf(c.parent)) {
      const bool aAdded = std::find(added.begin(), added.end(), bond.a) != added.end();
      const bool bAdded = std::find(added.begin(), added.end(), bond.b) != added.end();
      if (aAdded != bAdded) {
        EXPECT_NEAR(at(r, bond.a).distance(at(r, bond.b)), bond.length, 0.05) << bond.a << "-" << bond.b;
      }
    }
    if (c.chiTolerance == 0.0) {
      for (const std::string& name : added) EXPECT_LT(at(r, name).distance(at(whole, name)), 0.01) << name;
    } else {
      EXPECT_NEAR(chiDegrees(r, c.parent), c.chi, c.chiTolerance);
    }
  }
}

// Moving the input rigidly moves the rebuilt atoms the same way, whether
// the sugar places the base, the atoms present fix it, or both.
TEST(BaseRebuild, FollowsRotationAndTranslationOfTheInput) {
  const Point3D axis = Point3D(1.0, 2.0, -1.0) / std::sqrt(6.0), origin(-3.0, 4.0, 1.5),
                shift(5.0, -7.0, 3.0);
  auto move = [&](const Point3D& p) { return turned(p, origin, axis, 1.2) + shift; };
  const std::pair<char, std::vector<std::string>> cases[] = {
      {'G', {}}, {'A', {"N9", "C8", "N7"}}, {'U', {"N1", "C4", "O4"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.first));
    ModelResidue r = keepOnly(wholeNucleotide(c.first), c.second);
    ModelResidue moved = r;
    for (ModelAtom& atom : moved.atoms) atom.position = move(atom.position);
    const std::vector<std::string> added = rebuildBase(r, c.first);
    ASSERT_EQ(rebuildBase(moved, c.first), added);
    ASSERT_FALSE(added.empty());
    for (const std::string& name : added)
      EXPECT_LT(move(at(r, name)).distance(at(moved, name)), 1e-6) << name;
  }
}

// A complete base gets nothing and stays as it was.
TEST(BaseRebuild, CompleteBaseGetsNothing) {
  for (char parent : {'A', 'C', 'G', 'U'}) {
    SCOPED_TRACE(std::string(1, parent));
    ModelResidue r = wholeNucleotide(parent);
    const ModelResidue before = r;
    EXPECT_TRUE(rebuildBase(r, parent).empty());
    ASSERT_EQ(r.atoms.size(), before.atoms.size());
    for (size_t k = 0; k < r.atoms.size(); ++k)
      EXPECT_EQ(r.atoms[k].position.distance(before.atoms[k].position), 0.0);
  }
}

// Without C1', O4' and C2' the base atoms present must fix the base by
// themselves: too few of them, or all on one line, and nothing is placed;
// nor for a parent that is no ribonucleotide.
TEST(BaseRebuild, NothingPlacedWithoutTheAtomsThatFixTheBase) {
  struct Case {
    const char* what;
    char parent;
    std::vector<std::string> removed;  // from the sugar
    std::vector<std::string> kept;     // of the base
  };
  const Case cases[] = {
      {"no C1', no base", 'A', {"C1'"}, {}},
      {"no C2', no base", 'G', {"C2'"}, {}},
      {"no O4', C1' and N1", 'U', {"O4'"}, {"N1"}},
      {"no O4', C1' and three atoms on a line", 'U', {"O4'"}, {"N1", "C4", "O4"}},
      {"no C1', two base atoms", 'C', {"C1'"}, {"C5", "C6"}},
      {"no C1', three base atoms on a line", 'U', {"C1'"}, {"N1", "C4", "O4"}},
      {"a parent that is no ribonucleotide", 'T', {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelResidue r = keepOnly(wholeNucleotide(c.parent == 'T' ? 'U' : c.parent), c.kept);
    r.atoms.erase(std::remove_if(r.atoms.begin(), r.atoms.end(),
                                 [&](const ModelAtom& atom) {
                                   return std::find(c.removed.begin(), c.removed.end(), atom.name) !=
                                          c.removed.end();
                                 }),
                  r.atoms.end());
    const size_t atoms = r.atoms.size();
    EXPECT_TRUE(rebuildBase(r, c.parent).empty());
    EXPECT_EQ(r.atoms.size(), atoms);
  }
}

// The backbone from the standard A-form nucleotide: on the ribose alone it
// adds P, OP1, OP2, O5', O3' and O2' at the standard bonds and the A-form
// torsions (gamma 54, beta 178, delta 82 degrees), O2' on the face of O3';
// removed again and rebuilt on other atoms, it comes back where it was;
// phosphate atoms alone place nothing.
TEST(BaseRebuild, BackboneFromTheStandardNucleotide) {
  ModelResidue r = sugarOnly('U');
  EXPECT_EQ(sorted(rebuildSugarPhosphate(r)), sorted({"P", "OP1", "OP2", "O5'", "O3'", "O2'"}));
  const std::pair<std::pair<const char*, const char*>, double> bonds[] = {
      {{"P", "O5'"}, 1.593},   {{"O5'", "C5'"}, 1.440}, {{"C3'", "O3'"}, 1.423},
      {{"C2'", "O2'"}, 1.413}, {{"P", "OP1"}, 1.485},   {{"P", "OP2"}, 1.485}};
  for (const auto& bond : bonds)
    EXPECT_NEAR(at(r, bond.first.first).distance(at(r, bond.first.second)), bond.second, 1e-6)
        << bond.first.first << "-" << bond.first.second;
  EXPECT_NEAR(torsionDegrees(at(r, "O5'"), at(r, "C5'"), at(r, "C4'"), at(r, "C3'")), 54.0, 1e-6);
  EXPECT_NEAR(torsionDegrees(at(r, "P"), at(r, "O5'"), at(r, "C5'"), at(r, "C4'")), 178.0, 1e-6);
  EXPECT_NEAR(torsionDegrees(at(r, "C5'"), at(r, "C4'"), at(r, "C3'"), at(r, "O3'")), 82.0, 1e-6);
  const Point3D ringNormal = (at(r, "C1'") - at(r, "C2'")).cross(at(r, "C3'") - at(r, "C2'"));
  EXPECT_GT((at(r, "O2'") - at(r, "C2'")).dot(ringNormal) * (at(r, "O3'") - at(r, "C2'")).dot(ringNormal),
            0.0);

  const ModelResidue whole = r;
  ModelResidue partial = r;
  partial.atoms.erase(std::remove_if(partial.atoms.begin(), partial.atoms.end(),
                                     [](const ModelAtom& atom) {
                                       return atom.name == "C1'" || atom.name == "O4'" ||
                                              atom.name == "C2'" || atom.name == "P";
                                     }),
                      partial.atoms.end());
  EXPECT_EQ(sorted(rebuildSugarPhosphate(partial)), sorted({"C1'", "O4'", "C2'", "P"}));
  for (const char* name : {"C1'", "O4'", "C2'", "P"})
    EXPECT_LT(at(partial, name).distance(at(whole, name)), 1e-6);

  ModelResidue phosphate;
  for (const ModelAtom& atom : whole.atoms)
    if (atom.name == "P" || atom.name == "OP1" || atom.name == "OP2" || atom.name == "O5'")
      phosphate.atoms.push_back(atom);
  EXPECT_TRUE(rebuildSugarPhosphate(phosphate).empty());
  EXPECT_EQ(phosphate.atoms.size(), 4u);
}
