// Rebuilding a nucleotide's base from the standard base geometry: superposed
// on the base atoms present when they fix its orientation, placed from the
// sugar when they do not. Rebuilding missing backbone atoms from a standard
// A-form nucleotide superposed on the backbone atoms present.
#include "io/BaseRebuild.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/Superposition.hpp"

namespace {

// --- the standard bases -----------------------------------------------------------

struct StandardAtom {
  const char* name;
  const char* element;
  double x, y, z;  // Å, in the base's own frame
};

// The standard reference coordinates of the four bases (the nucleic-acid base
// frames of Olson et al., J. Mol. Biol. 313:229, 2001, built on the average
// bond lengths and angles of high-resolution small-molecule structures):
// every heavy atom of the base and the C1' it hangs from, in the base's own
// frame (the base in the xy plane). C1' comes first, the glycosidic N
// second.
const StandardAtom v_adenine[] = {
    {"C1'", "C", -2.479, 5.346, 0.000}, {"N9", "N", -1.291, 4.498, 0.000}, {"C8", "C", 0.024, 4.897, 0.000},
    {"N7", "N", 0.877, 3.902, 0.000},   {"C5", "C", 0.071, 2.771, 0.000},  {"C6", "C", 0.369, 1.398, 0.000},
    {"N6", "N", 1.611, 0.909, 0.000},   {"N1", "N", -0.668, 0.532, 0.000}, {"C2", "C", -1.912, 1.023, 0.000},
    {"N3", "N", -2.320, 2.290, 0.000},  {"C4", "C", -1.267, 3.124, 0.000},
};
const StandardAtom v_guanine[] = {
    {"C1'", "C", -2.477, 5.399, 0.000}, {"N9", "N", -1.289, 4.551, 0.000}, {"C8", "C", 0.023, 4.962, 0.000},
    {"N7", "N", 0.870, 3.969, 0.000},   {"C5", "C", 0.071, 2.833, 0.000},  {"C6", "C", 0.424, 1.460, 0.000},
    {"O6", "O", 1.554, 0.955, 0.000},   {"N1", "N", -0.700, 0.641, 0.000}, {"C2", "C", -1.999, 1.087, 0.000},
    {"N2", "N", -2.949, 0.139, -0.001}, {"N3", "N", -2.342, 2.364, 0.001}, {"C4", "C", -1.265, 3.177, 0.000},
};
const StandardAtom v_cytosine[] = {
    {"C1'", "C", -2.477, 5.402, 0.000}, {"N1", "N", -1.285, 4.542, 0.000}, {"C2", "C", -1.472, 3.158, 0.000},
    {"O2", "O", -2.628, 2.709, 0.001},  {"N3", "N", -0.391, 2.344, 0.000}, {"C4", "C", 0.837, 2.868, 0.000},
    {"N4", "N", 1.875, 2.027, 0.001},   {"C5", "C", 1.056, 4.275, 0.000},  {"C6", "C", -0.023, 5.068, 0.000},
};
const StandardAtom v_uracil[] = {
    {"C1'", "C", -2.481, 5.354, 0.000}, {"N1", "N", -1.284, 4.500, 0.000}, {"C2", "C", -1.462, 3.131, 0.000},
    {"O2", "O", -2.563, 2.608, 0.000},  {"N3", "N", -0.302, 2.397, 0.000}, {"C4", "C", 0.989, 2.884, 0.000},
    {"O4", "O", 1.935, 2.094, -0.001},  {"C5", "C", 1.089, 4.311, 0.000},  {"C6", "C", -0.024, 5.053, 0.000},
};

struct StandardBase {
  char parent;
  const StandardAtom* atoms;
  size_t count;
  // The base atom that closes the glycosidic torsion chi, O4'-C1'-N9-C4 for
  // purines and O4'-C1'-N1-C2 for pyrimidines.
  const char* chiAtom;
};

const StandardBase* standardBase(char parent) {
  static const StandardBase bases[] = {
      {'A', v_adenine, std::size(v_adenine), "C4"},
      {'G', v_guanine, std::size(v_guanine), "C4"},
      {'C', v_cytosine, std::size(v_cytosine), "C2"},
      {'U', v_uracil, std::size(v_uracil), "C2"},
  };
  for (const StandardBase& base : bases)
    if (base.parent == parent) return &base;
  return nullptr;
}

Point3D positionOf(const StandardAtom& atom) { return Point3D(atom.x, atom.y, atom.z); }

// --- placing the base from the sugar ------------------------------------------------

// The valence angles at C1' of the glycosidic bond in ribonucleotides, the
// same for purines and pyrimidines to within a degree: O4'-C1'-N 108.5
// degrees and C2'-C1'-N 112.8 degrees (the medians of RNA structures are
// 108.6-108.9 and 112.4-112.9 degrees). The C1'-N bond itself is the standard
// base's (1.46 Å purines, 1.47 Å pyrimidines).
constexpr double O4_C1_N_ANGLE = 108.5 * M_PI / 180.0;  // radians
constexpr double C2_C1_N_ANGLE = 112.8 * M_PI / 180.0;  // radians
// The glycosidic torsion given to a base placed from the sugar: anti, as in
// A-form RNA, where chi is -160 degrees within about 10 (the medians of RNA
// structures are -158 to -164 degrees for the four bases).
constexpr double CHI_ANTI = -160.0 * M_PI / 180.0;  // radians

// How far the points are from lying on one line, Å: the largest distance of
// one of them from the line through the two farthest apart (0 for fewer than
// three).
double spreadFromLine(const std::vector<Point3D>& points) {
  size_t first = 0, second = 0;
  double longest = 0.0;
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j)
      if (points[i].squaredDistance(points[j]) > longest) {
        longest = points[i].squaredDistance(points[j]);
        first = i;
        second = j;
      }
  if (longest == 0.0) return 0.0;
  Point3D axis = points[second] - points[first];
  axis = axis / axis.length();
  double spread = 0.0;
  for (const Point3D& p : points) spread = std::max(spread, (p - points[first]).cross(axis).length());
  return spread;
}

// The atoms present orient the base by themselves when one of them stands
// further than MIN_SPREAD from the line through the two farthest apart;
// closer to a line they leave the turn about it ill-determined (in the
// pyrimidines C1', N1, C4 and O4 or N4 are on one line), and the sugar
// orients the base.
constexpr double MIN_SPREAD = 0.5;  // Å
// The weight of the base placed from the sugar against the base atoms
// present (weight 1) when they fix the base together: small, so that the
// base passes through the atoms present and the sugar only turns it about
// the line they leave nearly free. Chosen on RNA structures with C1' and
// three base atoms kept near a line: 0.01 pulls the base towards chi -160
// degrees where the atoms present say otherwise, 0.0001 leaves the turn to
// their coordinate noise.
constexpr double SUGAR_GUIDE_WEIGHT = 0.0003;

// The motion that takes the standard base onto the base placed from C1',
// O4' and C2': the glycosidic N at the valence angles on the beta face, then
// the chi atom at the standard bond and angle C1'-N-X and the torsion
// CHI_ANTI. False when the sugar atoms are degenerate.
bool placeFromSugar(const StandardBase& base, const Point3D& c1, const Point3D& o4, const Point3D& c2,
                    RigidMotion* motion) {
  const StandardAtom* chiAtom = nullptr;
  for (size_t k = 0; k < base.count; ++k)
    if (std::string(base.atoms[k].name) == base.chiAtom) chiAtom = &base.atoms[k];
  const Point3D standardC1 = positionOf(base.atoms[0]), standardN = positionOf(base.atoms[1]),
                standardX = positionOf(*chiAtom);
  Point3D n, x;
  if (!placeGlycosidicN(c1, o4, c2, standardN.distance(standardC1), &n)) return false;
  const double angle = (standardC1 - standardN).anglePrecise(standardX - standardN);
  if (!placeAtom(o4, c1, n, standardX.distance(standardN), angle, CHI_ANTI, &x)) return false;
  *motion = superpose({standardC1, standardN, standardX}, {c1, n, x}, {1.0, 1.0, 1.0});
  return true;
}

const ModelAtom* findAtom(const ModelResidue& residue, const char* names) {
  const ModelAtom* atom = nullptr;
  residue.countAtoms(names, &atom);
  return atom;
}

ModelAtom addedAtom(const std::string& name, const std::string& element, const Point3D& position,
                    bool hetero) {
  ModelAtom atom;
  atom.name = name;
  atom.element = element;
  atom.position = position;
  atom.occupancy = 1.0;
  atom.bfactor = 0.0;
  atom.serial = 0;
  atom.hetero = hetero;
  return atom;
}

// --- the standard backbone ----------------------------------------------------------

struct BackboneAtom {
  const char* name;  // with the old star name as an alternative, as residues are searched
  const char* shown;
  Point3D position;
};

double degrees(double value) { return value * M_PI / 180.0; }

// A standard A-form nucleotide's backbone. The C3'-endo ribose (nu0 ... nu4
// = 2.5, -25.5, 37.5, -37.0, 21.9 degrees) with C5' is built from standard
// bond lengths and angles; the rest hangs from it by bond, valence angle and
// torsion (the bonds and angles of nucleic-acid refinement dictionaries,
// Parkinson et al., Acta Cryst. D52:57, 1996; the A-form torsions of RNA
// helices). O2' goes to the face of O3' (the cis diol of a ribose).
const std::vector<BackboneAtom>& standardBackbone() {
  static const std::vector<BackboneAtom> atoms = [] {
    const Point3D c5(10.536, -2.586, 6.522), c4(11.408, -2.250, 7.706), o4(12.500, -3.200, 7.800),
        c3(12.106, -0.901, 7.655), c2(13.275, -1.108, 8.607), c1(13.655, -2.556, 8.300);
    Point3D o3, o5, p, op1, op2, o2;
    placeAtom(c5, c4, c3, 1.423, degrees(110.6), degrees(82.0), &o3);  // delta
    placeAtom(c3, c4, c5, 1.440, degrees(110.2), degrees(54.0), &o5);  // gamma
    placeAtom(c4, c5, o5, 1.593, degrees(120.9), degrees(178.0), &p);  // beta
    // The phosphate oxygens 120 degrees either side of the O3' of the
    // nucleotide before, which sits at alpha (O3'-P-O5'-C5', -68 degrees).
    placeAtom(c5, o5, p, 1.485, degrees(108.1), degrees(-68.0 + 120.0), &op1);
    placeAtom(c5, o5, p, 1.485, degrees(108.1), degrees(-68.0 - 120.0), &op2);
    // O2': of the two places 120 degrees from C1' about C3'-C2', the one on
    // O3's side of the ring's mean plane through C1', C2', C3'.
    const Point3D ringNormal = (c1 - c2).cross(c3 - c2);
    const double o3Side = (o3 - c2).dot(ringNormal);
    const double c1Torsion = c4.torsionalAngle(c3, c2, c1);
    for (double turn : {2.0 * M_PI / 3.0, -2.0 * M_PI / 3.0}) {
      Point3D candidate;
      placeAtom(c4, c3, c2, 1.413, degrees(110.8), c1Torsion + turn, &candidate);
      if ((candidate - c2).dot(ringNormal) * o3Side > 0.0) o2 = candidate;
    }
    return std::vector<BackboneAtom>{
        {"P", "P", p},          {"OP1|O1P", "OP1", op1}, {"OP2|O2P", "OP2", op2}, {"O5'|O5*", "O5'", o5},
        {"C5'|C5*", "C5'", c5}, {"C4'|C4*", "C4'", c4},  {"O4'|O4*", "O4'", o4},  {"C3'|C3*", "C3'", c3},
        {"O3'|O3*", "O3'", o3}, {"C2'|C2*", "C2'", c2},  {"O2'|O2*", "O2'", o2},  {"C1'|C1*", "C1'", c1},
    };
  }();
  return atoms;
}

bool isPhosphateOxygen(const BackboneAtom& atom) { return atom.shown[0] == 'O' && atom.shown[1] == 'P'; }

}  // namespace

std::vector<std::string> rebuildSugarPhosphate(ModelResidue& residue) {
  const std::vector<BackboneAtom>& backbone = standardBackbone();
  std::vector<bool> present(backbone.size(), false);
  std::vector<Point3D> standard, found;
  for (size_t k = 0; k < backbone.size(); ++k) {
    const ModelAtom* atom = findAtom(residue, backbone[k].name);
    if (!atom) continue;
    present[k] = true;
    if (isPhosphateOxygen(backbone[k])) continue;
    standard.push_back(backbone[k].position);
    found.push_back(atom->position);
  }
  if (std::find(present.begin(), present.end(), false) == present.end()) return {};
  if (found.size() < 3 || spreadFromLine(found) < MIN_SPREAD) return {};
  const RigidMotion motion = superpose(standard, found, std::vector<double>(found.size(), 1.0));
  const bool hetero = residue.atoms.front().hetero;
  std::vector<std::string> added;
  for (size_t k = 0; k < backbone.size(); ++k) {
    if (present[k]) continue;
    const std::string name = backbone[k].shown;
    residue.atoms.push_back(addedAtom(name, name.substr(0, 1), motion.apply(backbone[k].position), hetero));
    added.push_back(name);
  }
  return added;
}

std::vector<std::string> rebuildBase(ModelResidue& residue, char parent) {
  const StandardBase* base = standardBase(parent);
  if (!base) return {};
  // The atoms of the standard base present (C1' under its old name too):
  // their standard positions and where they are.
  std::vector<bool> present(base->count, false);
  std::vector<Point3D> standard, found;
  for (size_t k = 0; k < base->count; ++k) {
    const ModelAtom* atom = findAtom(residue, k == 0 ? "C1'|C1*" : base->atoms[k].name);
    if (!atom) continue;
    present[k] = true;
    standard.push_back(positionOf(base->atoms[k]));
    found.push_back(atom->position);
  }
  if (found.size() == base->count) return {};
  const ModelAtom* c1 = findAtom(residue, "C1'|C1*");
  const ModelAtom* o4 = findAtom(residue, "O4'|O4*");
  const ModelAtom* c2 = findAtom(residue, "C2'|C2*");
  const bool sugar = c1 && o4 && c2;

  RigidMotion motion;
  const double spread = spreadFromLine(found);
  if (spread >= MIN_SPREAD) {
    motion = superpose(standard, found, std::vector<double>(found.size(), 1.0));
  } else if (sugar) {
    if (!placeFromSugar(*base, c1->position, o4->position, c2->position, &motion)) return {};
    if (found.size() > 1) {
      // Base atoms besides C1': the base goes through them, turned about
      // them by the sugar.
      std::vector<double> weights(found.size(), 1.0);
      for (size_t k = 0; k < base->count; ++k)
        if (!present[k]) {
          standard.push_back(positionOf(base->atoms[k]));
          found.push_back(motion.apply(positionOf(base->atoms[k])));
          weights.push_back(SUGAR_GUIDE_WEIGHT);
        }
      motion = superpose(standard, found, weights);
    }
  } else {
    return {};
  }

  const bool hetero = residue.atoms.front().hetero;
  std::vector<std::string> added;
  for (size_t k = 1; k < base->count; ++k) {
    if (present[k]) continue;
    residue.atoms.push_back(addedAtom(base->atoms[k].name, base->atoms[k].element,
                                      motion.apply(positionOf(base->atoms[k])), hetero));
    added.push_back(base->atoms[k].name);
  }
  return added;
}

bool placeAtom(const Point3D& a, const Point3D& b, const Point3D& c, double bond, double angle,
               double torsion, Point3D* d) {
  Point3D bc = c - b;
  const Point3D normal = (b - a).cross(bc);
  if (bc.length() == 0.0 || normal.length() == 0.0) return false;
  bc = bc / bc.length();
  const Point3D n = normal / normal.length();
  const Point3D m = n.cross(bc);  // in the plane of a, b, c, towards a's side
  *d = c + (bc * -std::cos(angle) + m * (std::sin(angle) * std::cos(torsion)) +
            n * (std::sin(angle) * std::sin(torsion))) *
               bond;
  return true;
}

std::vector<StandardNucleotideAtom> standardBaseAtoms(char parent) {
  std::vector<StandardNucleotideAtom> atoms;
  const StandardBase* base = standardBase(parent);
  if (!base) return atoms;
  for (size_t k = 0; k < base->count; ++k)
    atoms.push_back({base->atoms[k].name, base->atoms[k].element, positionOf(base->atoms[k])});
  return atoms;
}

std::vector<StandardNucleotideAtom> standardBackboneAtoms() {
  std::vector<StandardNucleotideAtom> atoms;
  for (const BackboneAtom& atom : standardBackbone())
    atoms.push_back({atom.shown, std::string(1, atom.shown[0]), atom.position});
  return atoms;
}

bool placeGlycosidicN(const Point3D& c1, const Point3D& o4, const Point3D& c2, double bond, Point3D* n) {
  Point3D u = o4 - c1, v = c2 - c1;
  if (u.length() == 0.0 || v.length() == 0.0) return false;
  u = u / u.length();
  v = v / v.length();
  Point3D w = u.cross(v);
  if (w.length() < 1e-6) return false;
  w = w / w.length();
  // The direction a u + b v + c w with the two cosines as dot products.
  const double g = u.dot(v), cosU = std::cos(O4_C1_N_ANGLE), cosV = std::cos(C2_C1_N_ANGLE);
  const double a = (cosU - g * cosV) / (1.0 - g * g), b = (cosV - g * cosU) / (1.0 - g * g);
  const double inPlane = a * a + b * b + 2.0 * a * b * g;
  const double c = std::sqrt(std::max(0.0, 1.0 - inPlane));
  *n = c1 + (u * a + v * b + w * c) * bond;
  return true;
}
