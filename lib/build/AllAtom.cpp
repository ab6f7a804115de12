// All-atom reconstruction: bases superposed on their beads, backbones from a
// fragment library, a position-based relaxation of bonds, angles and
// clashes; amino acids from standard peptide units and mean side chains.
#include "build/AllAtom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "core/Error.hpp"
#include "core/NeighbourGrid.hpp"
#include "core/Superposition.hpp"
#include "forcefield/SideChainGeometry.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/BaseRebuild.hpp"
#include "io/MmcifWriter.hpp"
#include "io/PdbWriter.hpp"

const char* const kBackboneFragmentsFile = "rna/backbone_fragments.data";

const char* const kBackboneAtomNames[N_BACKBONE_ATOMS] = {"P",   "OP1", "OP2", "O5'", "C5'", "C4'",
                                                          "O4'", "C3'", "O3'", "C2'", "O2'", "C1'"};

namespace {

enum BackboneIndex { BB_P, BB_OP1, BB_OP2, BB_O5, BB_C5, BB_C4, BB_O4, BB_C3, BB_O3, BB_C2, BB_O2, BB_C1 };

double radians(double degrees) { return degrees * M_PI / 180.0; }

// Consecutive nucleotides are linked when C4'(i)-P(i+1) is within this
// distance (the preparation's default gate), amino acids when CA-CA is.
constexpr double C4_P_LINK = 5.0;   // Å
constexpr double CA_CA_LINK = 4.2;  // Å

// --- ideal geometry ------------------------------------------------------------------

// The bonds of the sugar-phosphate backbone and their ideal lengths (Å), of
// the nucleic-acid refinement dictionary (Parkinson et al., Acta Cryst.
// D52:57, 1996); the glycosidic bond and the base bonds are the standard
// base's.
struct IdealBond {
  int a, b;
  double length;
};
const IdealBond kBackboneBonds[] = {
    {BB_P, BB_OP1, 1.485}, {BB_P, BB_OP2, 1.485}, {BB_P, BB_O5, 1.593},  {BB_O5, BB_C5, 1.440},
    {BB_C5, BB_C4, 1.510}, {BB_C4, BB_O4, 1.453}, {BB_C4, BB_C3, 1.524}, {BB_C3, BB_O3, 1.423},
    {BB_C3, BB_C2, 1.525}, {BB_C2, BB_O2, 1.413}, {BB_C2, BB_C1, 1.528}, {BB_O4, BB_C1, 1.414},
};
constexpr double O3_P_BOND = 1.607;  // Å, the phosphodiester link
// Valence angles (degrees) of the link and of the glycosidic bond, which the
// fragment and the standard base do not share.
constexpr double C3_O3_P_ANGLE = 119.7;
constexpr double O3_P_O5_ANGLE = 104.0;
constexpr double O3_P_OP_ANGLE = 108.0;
constexpr double O4_C1_N_ANGLE = 108.5;
constexpr double C2_C1_N_ANGLE = 112.8;
// Base atoms closer than this in the standard base are bonded.
constexpr double BASE_BOND_GATE = 1.7;  // Å

// The side of a 1-3 distance from two bonds and the angle between them.
double thirdSide(double a, double b, double angleDegrees) {
  return std::sqrt(a * a + b * b - 2.0 * a * b * std::cos(radians(angleDegrees)));
}

struct BaseGeometry {
  std::vector<StandardNucleotideAtom> atoms;  // C1' first, the glycosidic N second
  std::vector<std::pair<int, int>> bonds;     // indices into atoms, by the distance gate
  int beadC2 = -1, beadC46 = -1;              // the base beads besides the N
};

const BaseGeometry* baseGeometry(char parent) {
  static const std::map<char, BaseGeometry> bases = [] {
    std::map<char, BaseGeometry> all;
    for (char p : {'A', 'C', 'G', 'U'}) {
      BaseGeometry g;
      g.atoms = standardBaseAtoms(p);
      for (size_t i = 0; i < g.atoms.size(); ++i)
        for (size_t j = i + 1; j < g.atoms.size(); ++j)
          if (g.atoms[i].position.distance(g.atoms[j].position) < BASE_BOND_GATE)
            g.bonds.emplace_back((int)i, (int)j);
      const bool purine = p == 'A' || p == 'G';
      for (size_t i = 0; i < g.atoms.size(); ++i) {
        if (g.atoms[i].name == "C2") g.beadC2 = (int)i;
        if (g.atoms[i].name == (purine ? "C6" : "C4")) g.beadC46 = (int)i;
      }
      all[p] = g;
    }
    return all;
  }();
  if (parent == 0) return nullptr;
  auto it = bases.find(parent);
  return it == bases.end() ? nullptr : &it->second;
}

char nucleotideParent(const std::string& parent) {
  return parent.size() == 1 && std::strchr("ACGU", parent[0]) ? parent[0] : 0;
}

bool isPurine(char parent) { return parent == 'A' || parent == 'G'; }

}  // namespace

const Point3D* CoarseResidue::bead(const char* beadName) const {
  for (size_t k = 0; k < beadNames.size(); ++k)
    if (beadNames[k] == beadName) return &beads[k];
  return nullptr;
}

std::vector<CoarseResidue> coarseResidues(const StructureModel& model) {
  std::vector<CoarseResidue> out;
  for (const ModelChain& c : model.chains)
    for (const ModelResidue& r : c.residues) {
      CoarseResidue cr;
      cr.chainId = c.id;
      cr.number = r.number;
      cr.name = cr.parent = r.standard();
      for (const ModelAtom& a : r.atoms) {
        cr.beadNames.push_back(a.name);
        cr.beads.push_back(a.position);
      }
      out.push_back(cr);
    }
  return out;
}

std::vector<CoarseResidue> coarseResidues(const Topology& topology, const std::vector<Point3D>& coordinates) {
  if (coordinates.size() != topology.atoms.size())
    throw Error("coarseResidues: " + std::to_string(coordinates.size()) + " coordinates for " +
                std::to_string(topology.atoms.size()) + " atoms");
  std::vector<CoarseResidue> residues;
  for (size_t k = 0; k < topology.atoms.size(); ++k) {
    const TopologyAtom& a = topology.atoms[k];
    if (residues.empty() || residues.back().chainId != a.chainId ||
        residues.back().number != a.residueNumber || residues.back().insertionCode != a.insertionCode ||
        residues.back().name != a.residueName) {
      CoarseResidue r;
      r.chainId = a.chainId;
      r.number = a.residueNumber;
      r.insertionCode = a.insertionCode;
      r.name = a.residueName;
      r.parent = a.residueName;
      residues.push_back(r);
    }
    CoarseResidue& r = residues.back();
    r.beadNames.push_back(a.name);
    r.beads.push_back(coordinates[k]);
    if (a.name == "P" && a.serial == 0) r.phosphate = false;
  }
  return residues;
}

bool makeBackboneFragment(const std::array<Point3D, N_MATCH_POINTS>& match,
                          const std::array<Point3D, N_BACKBONE_ATOMS>& atoms, double weight,
                          BackboneFragment* fragment) {
  BackboneFrame frame;
  // The fragment frame is the backbone frame of P, C4' and C1'.
  if (!backboneFrame(match[MATCH_P], match[MATCH_C4], match[MATCH_C1], &frame)) return false;
  fragment->weight = weight;
  for (int k = 0; k < N_MATCH_POINTS; ++k) fragment->match[(size_t)k] = frame.toLocal(match[(size_t)k]);
  for (int k = 0; k < N_BACKBONE_ATOMS; ++k) fragment->atoms[(size_t)k] = frame.toLocal(atoms[(size_t)k]);
  return true;
}

BackboneFragmentLibrary standardFragmentLibrary() {
  const std::vector<StandardNucleotideAtom> standard = standardBackboneAtoms();
  std::array<Point3D, N_BACKBONE_ATOMS> atoms;
  for (int k = 0; k < N_BACKBONE_ATOMS; ++k) atoms[(size_t)k] = standard[(size_t)k].position;
  // The neighbours where an A-form chain puts them: epsilon -153, zeta -71,
  // alpha -68 degrees (O3' of the nucleotide before from P, then its C3'
  // and C4'); P after from this O3'.
  const Point3D &p = atoms[BB_P], &o5 = atoms[BB_O5], &c5 = atoms[BB_C5], &c4 = atoms[BB_C4],
                &c3 = atoms[BB_C3], &o3 = atoms[BB_O3], &o4 = atoms[BB_O4], &c2 = atoms[BB_C2],
                &c1 = atoms[BB_C1];
  Point3D o3Before, c3Before, c4Before, pAfter, n;
  placeAtom(c5, o5, p, O3_P_BOND, radians(O3_P_O5_ANGLE), radians(-68.0), &o3Before);
  placeAtom(o5, p, o3Before, 1.423, radians(C3_O3_P_ANGLE), radians(-71.0), &c3Before);
  placeAtom(p, o3Before, c3Before, 1.524, radians(110.6), radians(-153.0), &c4Before);
  placeAtom(c4, c3, o3, O3_P_BOND, radians(C3_O3_P_ANGLE), radians(-153.0), &pAfter);
  placeGlycosidicN(c1, o4, c2, 1.465, &n);
  BackboneFragmentLibrary library;
  library.fragments.emplace_back();
  makeBackboneFragment({c4Before, p, c4, c1, n, pAfter}, atoms, 1.0, &library.fragments.back());
  return library;
}

std::string formatBackboneFragments(const BackboneFragmentLibrary& library, const std::string& header) {
  std::string text;
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) text += "# " + line + "\n";
  text += "fragments " + std::to_string(library.fragments.size()) + "\n";
  char field[64];
  auto number = [&](double v) {
    snprintf(field, sizeof(field), " %.3f", std::fabs(v) < 0.0005 ? 0.0 : v);
    text += field;
  };
  for (const BackboneFragment& f : library.fragments) {
    snprintf(field, sizeof(field), "%.3f", f.weight);
    text += field;
    for (const Point3D& p : f.match) number(p.x), number(p.y), number(p.z);
    for (const Point3D& p : f.atoms) number(p.x), number(p.y), number(p.z);
    text += "\n";
  }
  return text;
}

BackboneFragmentLibrary readBackboneFragments(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Error("cannot open the backbone fragment library " + path);
  BackboneFragmentLibrary library;
  std::string line;
  int lineNumber = 0;
  long declared = -1;
  auto fault = [&](const std::string& what) {
    return Error(path + ", line " + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (declared < 0) {
      std::string word;
      if (!(fields >> word >> declared) || word != "fragments" || declared < 1)
        throw fault("expected \"fragments N\" with N at least 1");
      continue;
    }
    BackboneFragment f;
    double v[3 * (N_MATCH_POINTS + N_BACKBONE_ATOMS)];
    if (!(fields >> f.weight)) throw fault("expected a fragment: a weight and 54 coordinates");
    for (double& c : v)
      if (!(fields >> c) || !std::isfinite(c))
        throw fault("expected a fragment: a weight and 54 coordinates");
    std::string extra;
    if (fields >> extra) throw fault("more than 55 numbers on a fragment line");
    for (int k = 0; k < N_MATCH_POINTS; ++k)
      f.match[(size_t)k] = Point3D(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    for (int k = 0; k < N_BACKBONE_ATOMS; ++k) {
      const int o = 3 * (N_MATCH_POINTS + k);
      f.atoms[(size_t)k] = Point3D(v[o], v[o + 1], v[o + 2]);
    }
    library.fragments.push_back(f);
  }
  if (declared < 0 || (long)library.fragments.size() != declared)
    throw Error(path + ": " + std::to_string(library.fragments.size()) + " fragments, the header says " +
                std::to_string(declared));
  return library;
}

namespace {

// --- amino-acid side chains ---------------------------------------------------------

// The bonds of a side chain (CA-CB included; proline's CD-N too) with ideal
// lengths (Å; Engh & Huber, Acta Cryst. A47:392, 1991), its planar atoms
// and the atoms of five-membered rings, for the relaxation.
struct SideChainBond {
  const char *a, *b;
  double length;
};
struct SideChainTopology {
  std::vector<SideChainBond> bonds;
  std::vector<std::string> planar;                          // sp2 centres: 120 degrees
  std::vector<std::string> fiveRing;                        // centres in a five-membered ring: 108 degrees
  std::vector<std::pair<const char*, const char*>> across;  // para pairs of a six-membered ring

  double angleAt(const std::string& atom) const {
    if (std::find(fiveRing.begin(), fiveRing.end(), atom) != fiveRing.end()) return 108.0;
    if (std::find(planar.begin(), planar.end(), atom) != planar.end()) return 120.0;
    if (atom == "C") return 120.0;  // the carbonyl C of the backbone
    return 111.0;
  }
};

const SideChainTopology* sideChainTopology(const std::string& residue) {
  static const std::map<std::string, SideChainTopology> table = [] {
    const SideChainBond cacb{"CA", "CB", 1.530};
    const std::vector<SideChainBond> benzene = {
        {"CB", "CG", 1.502},   {"CG", "CD1", 1.384}, {"CG", "CD2", 1.384}, {"CD1", "CE1", 1.382},
        {"CD2", "CE2", 1.382}, {"CE1", "CZ", 1.382}, {"CE2", "CZ", 1.382}};
    const std::vector<std::string> benzeneAtoms = {"CG", "CD1", "CD2", "CE1", "CE2", "CZ"};
    const std::vector<std::pair<const char*, const char*>> para = {
        {"CG", "CZ"}, {"CD1", "CE2"}, {"CD2", "CE1"}};
    std::map<std::string, SideChainTopology> t;
    t["ALA"] = {{cacb}, {}, {}, {}};
    t["SER"] = {{cacb, {"CB", "OG", 1.417}}, {}, {}, {}};
    t["CYS"] = {{cacb, {"CB", "SG", 1.808}}, {}, {}, {}};
    t["VAL"] = {{cacb, {"CB", "CG1", 1.521}, {"CB", "CG2", 1.521}}, {}, {}, {}};
    t["THR"] = {{cacb, {"CB", "OG1", 1.433}, {"CB", "CG2", 1.521}}, {}, {}, {}};
    t["ILE"] = {{cacb, {"CB", "CG1", 1.530}, {"CB", "CG2", 1.521}, {"CG1", "CD1", 1.513}}, {}, {}, {}};
    t["PRO"] = {{cacb, {"CB", "CG", 1.492}, {"CG", "CD", 1.503}, {"CD", "N", 1.473}},
                {},
                {"CA", "CB", "CG", "CD", "N"},
                {}};
    t["MET"] = {{cacb, {"CB", "CG", 1.520}, {"CG", "SD", 1.803}, {"SD", "CE", 1.791}}, {}, {}, {}};
    t["ASP"] = {{cacb, {"CB", "CG", 1.516}, {"CG", "OD1", 1.249}, {"CG", "OD2", 1.249}}, {"CG"}, {}, {}};
    t["ASN"] = {{cacb, {"CB", "CG", 1.516}, {"CG", "OD1", 1.231}, {"CG", "ND2", 1.328}}, {"CG"}, {}, {}};
    t["LEU"] = {{cacb, {"CB", "CG", 1.530}, {"CG", "CD1", 1.521}, {"CG", "CD2", 1.521}}, {}, {}, {}};
    t["LYS"] = {{cacb, {"CB", "CG", 1.520}, {"CG", "CD", 1.520}, {"CD", "CE", 1.520}, {"CE", "NZ", 1.489}},
                {},
                {},
                {}};
    t["GLU"] = {{cacb, {"CB", "CG", 1.520}, {"CG", "CD", 1.516}, {"CD", "OE1", 1.249}, {"CD", "OE2", 1.249}},
                {"CD"},
                {},
                {}};
    t["GLN"] = {{cacb, {"CB", "CG", 1.520}, {"CG", "CD", 1.516}, {"CD", "OE1", 1.231}, {"CD", "NE2", 1.328}},
                {"CD"},
                {},
                {}};
    t["ARG"] = {{cacb,
                 {"CB", "CG", 1.520},
                 {"CG", "CD", 1.520},
                 {"CD", "NE", 1.460},
                 {"NE", "CZ", 1.329},
                 {"CZ", "NH1", 1.326},
                 {"CZ", "NH2", 1.326}},
                {"NE", "CZ"},
                {},
                {}};
    t["HIS"] = {{cacb,
                 {"CB", "CG", 1.497},
                 {"CG", "ND1", 1.378},
                 {"ND1", "CE1", 1.321},
                 {"CE1", "NE2", 1.321},
                 {"NE2", "CD2", 1.374},
                 {"CD2", "CG", 1.354}},
                {},
                {"CG", "ND1", "CE1", "NE2", "CD2"},
                {}};
    SideChainTopology phe{{cacb}, benzeneAtoms, {}, para};
    phe.bonds.insert(phe.bonds.end(), benzene.begin(), benzene.end());
    t["PHE"] = phe;
    SideChainTopology tyr = phe;
    tyr.bonds.push_back({"CZ", "OH", 1.376});
    t["TYR"] = tyr;
    t["TRP"] = {{cacb,
                 {"CB", "CG", 1.498},
                 {"CG", "CD1", 1.365},
                 {"CD1", "NE1", 1.374},
                 {"NE1", "CE2", 1.370},
                 {"CE2", "CD2", 1.409},
                 {"CD2", "CG", 1.433},
                 {"CE2", "CZ2", 1.394},
                 {"CZ2", "CH2", 1.368},
                 {"CH2", "CZ3", 1.400},
                 {"CZ3", "CE3", 1.382},
                 {"CE3", "CD2", 1.398}},
                {"CE2", "CD2", "CZ2", "CH2", "CZ3", "CE3"},
                {"CG", "CD1", "NE1"},
                {{"CD2", "CH2"}, {"CE2", "CZ3"}, {"CZ2", "CE3"}}};
    t["GLY"] = {};
    return t;
  }();
  auto it = table.find(residue);
  return it == table.end() ? nullptr : &it->second;
}

// The stereocentres of a ribose and the atoms of their impropers
// (a - centre) . ((b - centre) x (d - centre)); d is the glycosidic N of a
// purine or of a pyrimidine at C1'.
struct Stereocentre {
  const char *centre, *a, *b;
  const char* d[2];
};
const Stereocentre kStereocentres[] = {{"C1'", "O4'", "C2'", {"N9", "N1"}},
                                       {"C3'", "C4'", "C2'", {"O3'", "O3'"}},
                                       {"C4'", "O4'", "C3'", {"C5'", "C5'"}}};

// A centre's improper in the standard A-form nucleotide (Å^3): its sign is
// a D-ribose's.
double standardImproper(const Stereocentre& centre) {
  static const std::map<std::string, Point3D> at = [] {
    std::map<std::string, Point3D> m;
    for (const StandardNucleotideAtom& a : standardBackboneAtoms()) m[a.name] = a.position;
    Point3D n;
    placeGlycosidicN(m["C1'"], m["O4'"], m["C2'"], 1.46, &n);
    m["N9"] = m["N1"] = n;
    return m;
  }();
  const Point3D c = at.at(centre.centre);
  return (at.at(centre.a) - c).dot((at.at(centre.b) - c).cross(at.at(centre.d[0]) - c));
}

// --- the model under construction ---------------------------------------------------

struct BuiltAtom {
  std::string name, element;
  Point3D position;
  int residue = 0;  // index into the built residues
};

struct BuiltResidue {
  const CoarseResidue* source = nullptr;
  char nucleotide = 0;  // 'A', 'C', 'G', 'U'; 0 for anything else
  bool linkedBefore = false, linkedAfter = false;
  std::map<std::string, int> atomIndex;  // name -> index into the atoms
};

struct Builder {
  std::vector<BuiltAtom> atoms;
  std::vector<BuiltResidue> residues;

  int add(int residue, const std::string& name, const std::string& element, const Point3D& p) {
    residues[(size_t)residue].atomIndex[name] = (int)atoms.size();
    atoms.push_back({name, element, p, residue});
    return (int)atoms.size() - 1;
  }
  int find(int residue, const char* name) const {
    if (residue < 0 || residue >= (int)residues.size()) return -1;
    const auto& m = residues[(size_t)residue].atomIndex;
    auto it = m.find(name);
    return it == m.end() ? -1 : it->second;
  }
};

// The relaxation's terms: distances, anchors to points, and the atoms that
// may not be pushed apart (within three bonds).
struct DistanceTerm {
  int a, b;
  double target, stiffness;
};
struct AnchorTerm {
  int atom;
  Point3D point;
  double stiffness;
};

// The improper (a - c) . ((b - c) x (d - c)) of a stereocentre c, kept on
// the side of its target so that the centre keeps its hand.
struct ChiralTerm {
  int c, a, b, d;
  double target;  // Å^3
};

struct RelaxationTerms {
  std::vector<DistanceTerm> distances;
  std::vector<ChiralTerm> chirals;
  std::vector<AnchorTerm> anchors;
  std::vector<std::vector<int>> bonded;  // adjacency
  std::vector<bool> movable;
};

// Bond stiffness per sweep (a correction's share applied), angle stiffness,
// clash stiffness; anchors of P and C4' to their beads and of the base atoms
// to their superposed places.
constexpr double BOND_STIFFNESS = 1.0;
constexpr double ANGLE_STIFFNESS = 0.6;
constexpr double CLASH_STIFFNESS = 0.5;
constexpr double CHIRAL_STIFFNESS = 0.5;
constexpr double BEAD_ANCHOR = 0.3;
constexpr double BASE_ANCHOR = 0.1;
// Side-chain atoms are held loosely where the fit to the pseudo-atoms put
// them: the bonds and angles reshape the mean side chain.
constexpr double SIDE_CHAIN_ANCHOR = 0.02;
// Closest approach of two atoms more than three bonds apart: hydrogen-bonded
// nitrogens and oxygens come to 2.6-2.9 Å, other heavy-atom pairs to about 3.
constexpr double POLAR_CONTACT = 2.6;  // Å
constexpr double OTHER_CONTACT = 2.9;  // Å

bool isPolar(const std::string& element) { return element == "N" || element == "O"; }

void addBond(RelaxationTerms& t, int a, int b, double length) {
  if (a < 0 || b < 0) return;
  t.distances.push_back({a, b, length, BOND_STIFFNESS});
  t.bonded[(size_t)a].push_back(b);
  t.bonded[(size_t)b].push_back(a);
}

// The atoms within three bonds of a (a itself included), sorted.
std::vector<int> withinThreeBonds(const RelaxationTerms& t, int a) {
  std::vector<int> seen{a}, layer{a};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<int> next;
    for (int x : layer)
      for (int y : t.bonded[(size_t)x])
        if (std::find(seen.begin(), seen.end(), y) == seen.end()) {
          seen.push_back(y);
          next.push_back(y);
        }
    layer = next;
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

void relax(Builder& b, RelaxationTerms& t, int sweeps) {
  // Pairs closer than this are checked for clashes until the next search,
  // 25 sweeps on.
  constexpr double NEAR = 3.6;  // Å
  const int n = (int)b.atoms.size();
  if (n == 0) return;
  std::vector<std::vector<int>> excluded((size_t)n);
  for (int a = 0; a < n; ++a) excluded[(size_t)a] = withinThreeBonds(t, a);
  NeighbourGrid grid;
  // Pairs within the grid's cell size are all found.
  grid.allocate(n, NEAR);
  std::vector<std::pair<int, int>> near;
  auto findNear = [&] {
    grid.clear();
    near.clear();
    for (int a = n - 1; a >= 0; --a) grid.insert(a, b.atoms[(size_t)a].position);
    for (int a = 0; a < n; ++a)
      grid.forEachNear(b.atoms[(size_t)a].position, [&](int c, const Point3D& p) {
        if (c > a && p.distance(b.atoms[(size_t)a].position) < NEAR &&
            !std::binary_search(excluded[(size_t)a].begin(), excluded[(size_t)a].end(), c))
          near.emplace_back(a, c);
      });
  };
  auto pull = [&](int a, int c, double target, double stiffness, bool onlyApart) {
    Point3D& pa = b.atoms[(size_t)a].position;
    Point3D& pc = b.atoms[(size_t)c].position;
    const Point3D d = pc - pa;
    const double length = d.length();
    if (length < 1e-9 || (onlyApart && length >= target)) return;
    const bool ma = t.movable[(size_t)a], mc = t.movable[(size_t)c];
    if (!ma && !mc) return;
    const Point3D shift = d * ((length - target) / length * stiffness);
    if (ma && mc) {
      pa = pa + shift * 0.5;
      pc = pc - shift * 0.5;
    } else if (ma) {
      pa = pa + shift;
    } else {
      pc = pc - shift;
    }
  };
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    if (sweep % 25 == 0) findNear();
    for (const DistanceTerm& d : t.distances) pull(d.a, d.b, d.target, d.stiffness, false);
    for (const auto& pr : near) {
      const double limit =
          isPolar(b.atoms[(size_t)pr.first].element) && isPolar(b.atoms[(size_t)pr.second].element)
              ? POLAR_CONTACT
              : OTHER_CONTACT;
      pull(pr.first, pr.second, limit, CLASH_STIFFNESS, true);
    }
    for (const ChiralTerm& ch : t.chirals) {
      Point3D* p[4] = {&b.atoms[(size_t)ch.c].position, &b.atoms[(size_t)ch.a].position,
                       &b.atoms[(size_t)ch.b].position, &b.atoms[(size_t)ch.d].position};
      const Point3D u = *p[1] - *p[0], v = *p[2] - *p[0], w = *p[3] - *p[0];
      const double volume = u.dot(v.cross(w));
      // One-sided: a centre well on its own hand is left to the bonds and
      // angles; one flattened or mirrored is pushed back to half the target.
      if (volume * ch.target >= 0.25 * ch.target * ch.target) continue;
      // The gradient of the improper by each atom, and the step along it
      // that would reach the target (movable atoms only).
      const Point3D ga = v.cross(w), gb = w.cross(u), gd = u.cross(v);
      const Point3D gradient[4] = {(ga + gb + gd) * -1.0, ga, gb, gd};
      const int atom[4] = {ch.c, ch.a, ch.b, ch.d};
      double norm = 0.0;
      for (int k = 0; k < 4; ++k)
        if (t.movable[(size_t)atom[k]]) norm += gradient[k].squaredLength();
      if (norm < 1e-12) continue;
      const double lambda = (volume - 0.5 * ch.target) / norm * CHIRAL_STIFFNESS;
      for (int k = 0; k < 4; ++k)
        if (t.movable[(size_t)atom[k]]) *p[k] = *p[k] - gradient[k] * lambda;
    }
    for (const AnchorTerm& a : t.anchors) {
      Point3D& p = b.atoms[(size_t)a.atom].position;
      p = p + (a.point - p) * a.stiffness;
    }
  }
  // A last pass of the bonds alone, so that the clash and anchor terms of
  // the final sweep leave the bonds at their lengths.
  for (int sweep = 0; sweep < 20; ++sweep)
    for (const DistanceTerm& d : t.distances)
      if (d.stiffness == BOND_STIFFNESS) pull(d.a, d.b, d.target, 1.0, false);
}

// --- nucleotides ---------------------------------------------------------------------

struct NucleotidePlacement {
  std::map<std::string, Point3D> fragment;  // backbone atoms of the fragment, moved onto the beads
  std::map<std::string, Point3D> base;      // base atoms and C1' of the standard base
};

// Places the standard base of residue r on its three beads; false when a
// bead is missing or the beads span no plane.
bool placeBase(const CoarseResidue& r, char parent, std::map<std::string, Point3D>* out) {
  const BaseGeometry* g = baseGeometry(parent);
  const Point3D* n = r.bead(isPurine(parent) ? "N9" : "N1");
  const Point3D* c2 = r.bead("C2");
  const Point3D* c46 = r.bead(isPurine(parent) ? "C6" : "C4");
  if (!g || !n || !c2 || !c46) return false;
  if ((*c2 - *n).cross(*c46 - *n).length() < 1e-3) return false;
  const RigidMotion m = superpose(
      {g->atoms[1].position, g->atoms[(size_t)g->beadC2].position, g->atoms[(size_t)g->beadC46].position},
      {*n, *c2, *c46}, {1.0, 1.0, 1.0});
  for (const StandardNucleotideAtom& a : g->atoms) (*out)[a.name] = m.apply(a.position);
  return true;
}

// The fragment of the library that best fits the nucleotide's match points
// (those present), moved onto them.
bool placeBackbone(const BackboneFragmentLibrary& library,
                   const std::array<const Point3D*, N_MATCH_POINTS>& query,
                   std::map<std::string, Point3D>* out) {
  std::vector<Point3D> target;
  std::vector<int> used;
  for (int k = 0; k < N_MATCH_POINTS; ++k)
    if (query[(size_t)k]) {
      target.push_back(*query[(size_t)k]);
      used.push_back(k);
    }
  // A first pass in the fragment frame, where each fragment already lies:
  // the query moved into the frame of its own P, C4' and C1' and compared
  // point by point; the closest few then by their superposed RMSD.
  BackboneFrame frame;
  if (!backboneFrame(*query[MATCH_P], *query[MATCH_C4], *query[MATCH_C1], &frame)) return false;
  std::vector<Point3D> local;
  for (const Point3D& p : target) local.push_back(frame.toLocal(p));
  std::vector<std::pair<double, size_t>> ranked;
  for (size_t f = 0; f < library.fragments.size(); ++f) {
    double sum = 0.0;
    for (size_t k = 0; k < used.size(); ++k)
      sum += library.fragments[f].match[(size_t)used[k]].squaredDistance(local[k]);
    ranked.emplace_back(sum, f);
  }
  const size_t candidates = std::min<size_t>(ranked.size(), 16);
  std::partial_sort(ranked.begin(), ranked.begin() + (long)candidates, ranked.end());
  const BackboneFragment* best = nullptr;
  double bestRmsd = std::numeric_limits<double>::infinity();
  std::vector<Point3D> mobile(used.size());
  for (size_t c = 0; c < candidates; ++c) {
    const BackboneFragment& f = library.fragments[ranked[c].second];
    for (size_t k = 0; k < used.size(); ++k) mobile[k] = f.match[(size_t)used[k]];
    const double rmsd = superposedRmsd(mobile, target);
    if (rmsd < bestRmsd) {
      bestRmsd = rmsd;
      best = &f;
    }
  }
  if (!best) return false;
  for (size_t k = 0; k < used.size(); ++k) mobile[k] = best->match[(size_t)used[k]];
  const RigidMotion m = superpose(mobile, target, std::vector<double>(used.size(), 1.0));
  for (int k = 0; k < N_BACKBONE_ATOMS; ++k) (*out)[kBackboneAtomNames[k]] = m.apply(best->atoms[(size_t)k]);
  return true;
}

// The standard trans peptide unit: CA(i) at the origin, C(i), O(i), N(i+1)
// and CA(i+1) in the x-y plane (standard bond lengths and angles of
// Engh & Huber), O on the side of negative y.
struct PeptideUnit {
  Point3D ca, c, o, n, caNext;
};
const PeptideUnit& peptideUnit() {
  static const PeptideUnit unit = [] {
    PeptideUnit u;
    u.ca = Point3D(0, 0, 0);
    u.c = Point3D(1.525, 0, 0);
    const double caCN = radians(116.2), caCO = radians(120.8);
    u.n = u.c + Point3D(-std::cos(caCN), std::sin(caCN), 0) * 1.329;
    u.o = u.c + Point3D(-std::cos(caCO), -std::sin(caCO), 0) * 1.231;
    // Trans: CA(i+1) opposite CA(i) about C-N, so on O's side (O-C-N-CA 0).
    placeAtom(u.o, u.c, u.n, 1.458, radians(121.7), 0.0, &u.caNext);
    return u;
  }();
  return unit;
}

}  // namespace

StructureModel rebuildAllAtom(const std::vector<CoarseResidue>& residues, const AllAtomOptions& options) {
  static const BackboneFragmentLibrary standard = standardFragmentLibrary();
  const BackboneFragmentLibrary& library =
      options.fragments && !options.fragments->fragments.empty() ? *options.fragments : standard;

  Builder b;
  b.residues.resize(residues.size());
  for (size_t i = 0; i < residues.size(); ++i) {
    b.residues[i].source = &residues[i];
    b.residues[i].nucleotide = nucleotideParent(residues[i].parent);
  }
  // Links between consecutive residues of a chain.
  for (size_t i = 1; i < residues.size(); ++i) {
    const CoarseResidue &r0 = residues[i - 1], &r1 = residues[i];
    if (r0.chainId != r1.chainId) continue;
    bool linked = false;
    if (b.residues[i - 1].nucleotide && b.residues[i].nucleotide) {
      const Point3D *c4 = r0.bead("C4'"), *p = r1.bead("P");
      linked = c4 && p && c4->distance(*p) <= C4_P_LINK;
    } else if (!b.residues[i - 1].nucleotide && !b.residues[i].nucleotide) {
      const Point3D *a = r0.bead("CA"), *c = r1.bead("CA");
      linked = a && c && a->distance(*c) <= CA_CA_LINK;
    }
    b.residues[i - 1].linkedAfter = b.residues[i].linkedBefore = linked;
  }

  RelaxationTerms terms;
  std::vector<NucleotidePlacement> placed(residues.size());
  std::vector<bool> built(residues.size(), false);

  // Nucleotides: base and backbone placed, atoms in the standard order
  // (backbone, then the base).
  for (size_t i = 0; i < residues.size(); ++i) {
    const char parent = b.residues[i].nucleotide;
    if (!parent) continue;
    const CoarseResidue& r = residues[i];
    NucleotidePlacement& np = placed[i];
    const Point3D *p = r.bead("P"), *c4 = r.bead("C4'");
    if (!p || !c4 || !placeBase(r, parent, &np.base)) continue;
    const Point3D* n = r.bead(isPurine(parent) ? "N9" : "N1");
    std::array<const Point3D*, N_MATCH_POINTS> query{};
    query[MATCH_C4_BEFORE] = b.residues[i].linkedBefore ? residues[i - 1].bead("C4'") : nullptr;
    query[MATCH_P] = p;
    query[MATCH_C4] = c4;
    query[MATCH_C1] = &np.base["C1'"];
    query[MATCH_N] = n;
    query[MATCH_P_AFTER] = b.residues[i].linkedAfter ? residues[i + 1].bead("P") : nullptr;
    if (!placeBackbone(library, query, &np.fragment)) continue;
    built[i] = true;
    const bool phosphate = r.phosphate;
    for (int k = 0; k < N_BACKBONE_ATOMS; ++k) {
      if (!phosphate && k <= BB_OP2) continue;
      const std::string name = kBackboneAtomNames[k];
      Point3D at = np.fragment[name];
      if (k == BB_P) at = *p;
      if (k == BB_C4) at = *c4;
      if (k == BB_C1) at = np.base["C1'"];
      b.add((int)i, name, name.substr(0, 1), at);
    }
    const BaseGeometry* g = baseGeometry(parent);
    for (size_t k = 1; k < g->atoms.size(); ++k)
      b.add((int)i, g->atoms[k].name, g->atoms[k].element, np.base[g->atoms[k].name]);
  }

  // Amino acids: the peptide units between linked C-alphas, then the side
  // chains.
  const PeptideUnit& unit = peptideUnit();
  std::vector<Point3D> nAt(residues.size()), cAt(residues.size()), oAt(residues.size());
  std::vector<bool> hasN(residues.size(), false), hasC(residues.size(), false);
  auto caOf = [&](size_t i) { return residues[i].bead("CA"); };
  for (size_t i = 0; i + 1 < residues.size(); ++i) {
    if (b.residues[i].nucleotide || !b.residues[i].linkedAfter) continue;
    const Point3D &ca0 = *caOf(i), &ca1 = *caOf(i + 1);
    // The plane of the unit: its normal along the bend of the C-alpha trace
    // at the two ends (the normals of the triads CA(i-1), CA(i), CA(i+1)
    // and CA(i), CA(i+1), CA(i+2)); O towards that normal, as the carbonyls
    // of a right-handed helix point along its axis.
    Point3D normal;
    if (b.residues[i].linkedBefore) normal = normal + (ca0 - *caOf(i - 1)).cross(ca1 - ca0);
    if (b.residues[i + 1].linkedAfter) normal = normal + (ca1 - ca0).cross(*caOf(i + 2) - ca1);
    const Point3D axis = (ca1 - ca0) / ca1.distance(ca0);
    Point3D side = normal - axis * normal.dot(axis);
    if (side.length() < 1e-6) {
      side = axis.cross(std::fabs(axis.x) < 0.9 ? Point3D(1, 0, 0) : Point3D(0, 1, 0));
    }
    side = side / side.length();
    // The unit's own axis and its O side, matched to those.
    const Point3D uAxis = (unit.caNext - unit.ca) / unit.caNext.distance(unit.ca);
    Point3D uSide = (unit.o - unit.ca) - uAxis * (unit.o - unit.ca).dot(uAxis);
    uSide = uSide / uSide.length();
    // Both C-alphas fitted: a distance between them other than the unit's
    // shares its difference between the two ends.
    const Point3D uMid = (unit.ca + unit.caNext) * 0.5, mid = (ca0 + ca1) * 0.5;
    const RigidMotion m =
        superpose({unit.ca, unit.caNext, uMid + uSide}, {ca0, ca1, mid + side}, {1.0, 1.0, 1.0});
    cAt[i] = m.apply(unit.c);
    oAt[i] = m.apply(unit.o);
    hasC[i] = true;
    nAt[i + 1] = m.apply(unit.n);
    hasN[i + 1] = true;
  }
  for (size_t i = 0; i < residues.size(); ++i) {
    if (b.residues[i].nucleotide) continue;
    const CoarseResidue& r = residues[i];
    const int type = res_pdbName_to_index(r.parent.c_str());
    const Point3D* ca = r.bead("CA");
    if (type < 0 || !ca) continue;
    // Chain ends: N (or C and O) at standard bond and angle from the atoms
    // of the residue's one peptide unit, with an extended backbone's
    // torsions.
    if (!hasN[i] && hasC[i] && b.residues[i].linkedAfter)
      placeAtom(nAt[i + 1], cAt[i], *ca, 1.458, radians(111.0), radians(140.0), &nAt[i]), hasN[i] = true;
    if (!hasC[i] && hasN[i] && b.residues[i].linkedBefore) {
      placeAtom(cAt[i - 1], nAt[i], *ca, 1.525, radians(111.0), radians(-120.0), &cAt[i]);
      placeAtom(nAt[i], *ca, cAt[i], 1.231, radians(120.8), radians(140.0), &oAt[i]);
      hasC[i] = true;
    }
    if (!hasN[i] || !hasC[i]) continue;
    built[i] = true;
    b.add((int)i, "N", "N", nAt[i]);
    b.add((int)i, "CA", "C", *ca);
    b.add((int)i, "C", "C", cAt[i]);
    b.add((int)i, "O", "O", oAt[i]);
    BackboneFrame frame;
    if (!backboneFrame(nAt[i], *ca, cAt[i], &frame)) continue;
    // The mean side chain, turned about CA so that its groups' centroids
    // fit the pseudo-atoms (N, CA and C hold it in place).
    std::vector<Point3D> mobile{frame.toLocal(nAt[i]), Point3D(0, 0, 0), frame.toLocal(cAt[i])};
    std::vector<Point3D> target{nAt[i], *ca, cAt[i]};
    const int nPs = v_N_atoms_psAtoms[type];
    for (int g = 1; g < nPs; ++g) {
      Point3D sum;
      int count = 0;
      std::string beadName;
      for (const T_atomName_psAtomInd* e = v_AtomNames_psAtomInds[type]; e->psAtomIndex >= 0; ++e)
        if (e->psAtomIndex == g) {
          const T_sideChainAtomMean* mean = sideChainMeanPosition(type, e->atomName);
          if (!mean) continue;
          sum = sum + Point3D(mean->x, mean->y, mean->z);
          ++count;
          beadName = count == 1 ? e->atomName : v_psA_names_indexOrdered[e->psAtomType];
        }
      const Point3D* bead = r.bead(beadName.c_str());
      if (!bead || count == 0) continue;
      mobile.push_back(sum / (double)count);
      target.push_back(*bead);
    }
    std::vector<Point3D> globalMobile;
    for (const Point3D& p : mobile) globalMobile.push_back(frame.toGlobal(p));
    const RigidMotion m = superpose(globalMobile, target, std::vector<double>(target.size(), 1.0));
    for (const T_sideChainAtomMean* e = v_sideChainMeanPositions[type]; e->atomName[0] != '\0'; ++e) {
      const Point3D local(e->x, e->y, e->z);
      // CB stays where the backbone frame puts it; the rest follows the fit.
      const Point3D at =
          std::strcmp(e->atomName, "CB") == 0 ? frame.toGlobal(local) : m.apply(frame.toGlobal(local));
      b.add((int)i, e->atomName, std::string(1, e->atomName[0]), at);
    }
  }
  // Residues not rebuilt keep their beads; a pseudo-atom at the centre of
  // several atoms ("LYS2") is carbon, as the bead snapshots write it.
  for (size_t i = 0; i < residues.size(); ++i)
    if (!built[i])
      for (size_t k = 0; k < residues[i].beads.size(); ++k) {
        const std::string& name = residues[i].beadNames[k];
        const bool pseudo = name.size() == 4 && name.compare(0, 3, residues[i].parent) == 0;
        b.add((int)i, name, pseudo ? "C" : name.substr(0, 1), residues[i].beads[k]);
      }

  // The relaxation of the nucleotides: bonds, angles, links, clashes.
  terms.bonded.assign(b.atoms.size(), {});
  terms.movable.assign(b.atoms.size(), false);
  for (size_t i = 0; i < residues.size(); ++i) {
    if (!built[i] || !b.residues[i].nucleotide) continue;
    const int r = (int)i;
    const char parent = b.residues[i].nucleotide;
    const NucleotidePlacement& np = placed[i];
    for (const auto& entry : b.residues[i].atomIndex) terms.movable[(size_t)entry.second] = true;
    for (const IdealBond& bond : kBackboneBonds)
      addBond(terms, b.find(r, kBackboneAtomNames[bond.a]), b.find(r, kBackboneAtomNames[bond.b]),
              bond.length);
    const BaseGeometry* g = baseGeometry(parent);
    for (const auto& pr : g->bonds)
      addBond(terms, b.find(r, g->atoms[(size_t)pr.first].name.c_str()),
              b.find(r, g->atoms[(size_t)pr.second].name.c_str()),
              g->atoms[(size_t)pr.first].position.distance(g->atoms[(size_t)pr.second].position));
    if (b.residues[i].linkedBefore && built[i - 1])
      addBond(terms, b.find(r - 1, "O3'"), b.find(r, "P"), O3_P_BOND);
    // Anchors: P and C4' on their beads, the base on its place.
    const CoarseResidue& cr = residues[i];
    if (b.find(r, "P") >= 0) terms.anchors.push_back({b.find(r, "P"), *cr.bead("P"), BEAD_ANCHOR});
    terms.anchors.push_back({b.find(r, "C4'"), *cr.bead("C4'"), BEAD_ANCHOR});
    for (const auto& entry : np.base)
      terms.anchors.push_back({b.find(r, entry.first.c_str()), entry.second, BASE_ANCHOR});
    // The ribose's stereocentres keep a D-ribose's hand.
    for (const Stereocentre& centre : kStereocentres) {
      const int c = b.find(r, centre.centre), a = b.find(r, centre.a), bb = b.find(r, centre.b),
                d = b.find(r, centre.d[isPurine(parent) ? 0 : 1]);
      if (c >= 0 && a >= 0 && bb >= 0 && d >= 0)
        terms.chirals.push_back({c, a, bb, d, standardImproper(centre)});
    }
  }
  // Amino acids: the side chain relaxed to ideal bonds and angles (the mean
  // positions it starts from are averages, whose distances are no bonds),
  // held near its fitted place; the backbone stays as the peptide units put
  // it.
  std::vector<bool> proteinAtom(b.atoms.size(), false);
  for (size_t i = 0; i < residues.size(); ++i) {
    if (!built[i] || b.residues[i].nucleotide) continue;
    const SideChainTopology* topology = sideChainTopology(residues[i].parent);
    if (!topology) continue;
    const int r = (int)i;
    for (const auto& entry : b.residues[i].atomIndex) {
      proteinAtom[(size_t)entry.second] = true;
      const std::string& name = entry.first;
      if (name == "N" || name == "CA" || name == "C" || name == "O") continue;
      terms.movable[(size_t)entry.second] = true;
      terms.anchors.push_back({entry.second, b.atoms[(size_t)entry.second].position, SIDE_CHAIN_ANCHOR});
    }
    // The backbone's bonds give the angles at CA and N; its atoms do not move.
    addBond(terms, b.find(r, "N"), b.find(r, "CA"), 1.458);
    addBond(terms, b.find(r, "CA"), b.find(r, "C"), 1.525);
    addBond(terms, b.find(r, "C"), b.find(r, "O"), 1.231);
    if (b.residues[i].linkedBefore && built[i - 1]) addBond(terms, b.find(r - 1, "C"), b.find(r, "N"), 1.329);
    for (const SideChainBond& bond : topology->bonds)
      addBond(terms, b.find(r, bond.a), b.find(r, bond.b), bond.length);
    // Six-membered rings stay flat: each atom at the ring's width from the
    // one opposite.
    for (const auto& pair : topology->across)
      if (b.find(r, pair.first) >= 0 && b.find(r, pair.second) >= 0)
        terms.distances.push_back({b.find(r, pair.first), b.find(r, pair.second), 2.78, ANGLE_STIFFNESS});
  }

  // Angles: every pair of bonds at an atom, at the reference geometry of
  // its three atoms (the standard base, the fragment, or the ideal angles of
  // the glycosidic bond and the link; for amino acids the ideal angle of the
  // centre: 111 degrees at a tetrahedral atom, 120 at a planar one, 108 in a
  // five-membered ring).
  std::map<std::pair<int, int>, double> bondLength;
  for (const DistanceTerm& d : terms.distances)
    bondLength[{std::min(d.a, d.b), std::max(d.a, d.b)}] = d.target;
  auto lengthOf = [&](int x, int y) { return bondLength.at({std::min(x, y), std::max(x, y)}); };
  for (int centre = 0; centre < (int)b.atoms.size(); ++centre) {
    const std::vector<int>& around = terms.bonded[(size_t)centre];
    for (size_t x = 0; x < around.size(); ++x)
      for (size_t y = x + 1; y < around.size(); ++y) {
        const int a = around[x], c = around[y];
        const BuiltAtom &A = b.atoms[(size_t)a], &B = b.atoms[(size_t)centre], &C = b.atoms[(size_t)c];
        double target = -1.0;
        if (proteinAtom[(size_t)centre]) {
          const SideChainTopology* topology = sideChainTopology(residues[(size_t)B.residue].parent);
          target = thirdSide(lengthOf(a, centre), lengthOf(c, centre), topology->angleAt(B.name));
        } else if (A.residue == B.residue && C.residue == B.residue) {
          const NucleotidePlacement& np = placed[(size_t)B.residue];
          const auto& base = np.base;
          const auto& frag = np.fragment;
          auto in = [](const std::map<std::string, Point3D>& m, const std::string& s) {
            return m.count(s) > 0;
          };
          if (in(base, A.name) && in(base, B.name) && in(base, C.name))
            target = base.at(A.name).distance(base.at(C.name));
          else if (in(frag, A.name) && in(frag, B.name) && in(frag, C.name))
            target = frag.at(A.name).distance(frag.at(C.name));
          else if (B.name == "C1'") {
            const int other = in(base, A.name) ? c : a, glycosidic = other == a ? c : a;
            const bool o4 = b.atoms[(size_t)other].name == "O4'";
            target = thirdSide(o4 ? 1.414 : 1.528, lengthOf(centre, glycosidic),
                               o4 ? O4_C1_N_ANGLE : C2_C1_N_ANGLE);
          }
        } else {
          // Across the link: at O3' (C3'-O3'-P) or at P (O3'-P-O5', O3'-P-OPn).
          auto has = [&](const char* s) { return A.name == s || C.name == s; };
          if (B.name == "O3'" && has("C3'")) target = thirdSide(1.423, O3_P_BOND, C3_O3_P_ANGLE);
          if (B.name == "P" && has("O5'")) target = thirdSide(O3_P_BOND, 1.593, O3_P_O5_ANGLE);
          if (B.name == "P" && (has("OP1") || has("OP2")))
            target = thirdSide(O3_P_BOND, 1.485, O3_P_OP_ANGLE);
        }
        if (target > 0.0) terms.distances.push_back({a, c, target, ANGLE_STIFFNESS});
      }
  }
  if (options.relax) relax(b, terms, options.relaxationSweeps);

  // The model: chains in order of appearance, atoms numbered from 1.
  StructureModel model;
  int serial = 0;
  for (size_t i = 0; i < residues.size(); ++i) {
    const CoarseResidue& r = residues[i];
    if (model.chains.empty() || model.chains.back().id != r.chainId) {
      model.chains.emplace_back();
      model.chains.back().id = r.chainId;
    }
    ModelResidue res;
    res.name = r.name;
    if (r.parent != r.name) res.standardName = r.parent;
    res.number = r.number;
    res.insertionCode = r.insertionCode;
    res.breakBefore = !b.residues[i].linkedBefore;
    std::vector<std::pair<int, int>> order;  // atom index in insertion order
    for (const auto& entry : b.residues[i].atomIndex) order.emplace_back(entry.second, 0);
    std::sort(order.begin(), order.end());
    for (const auto& o : order) {
      const BuiltAtom& a = b.atoms[(size_t)o.first];
      ModelAtom atom;
      atom.name = a.name;
      atom.element = a.element;
      atom.position = a.position;
      atom.serial = ++serial;
      res.atoms.push_back(atom);
    }
    model.chains.back().residues.push_back(res);
  }
  return model;
}

namespace {

std::string residueKey(const std::string& chain, int number, char insertionCode) {
  return chain + "|" + std::to_string(number) + "|" + insertionCode;
}

}  // namespace

AllAtomRebuilder::AllAtomRebuilder(const StructureModel& model, const DataDir& data) {
  const std::string path = data.file(kBackboneFragmentsFile);
  if (std::ifstream(path).good()) {
    fragments_ = readBackboneFragments(path);
    report("all atoms: %zu backbone fragments from %s\n", fragments_.fragments.size(), path.c_str());
  } else {
    report("all atoms: no backbone fragments in %s: the standard A-form nucleotide is used\n", path.c_str());
  }
  for (const ModelChain& chain : model.chains)
    for (const ModelResidue& residue : chain.residues)
      parents_.emplace_back(
          residueKey(std::string(1, chainLetter(chain)), residue.number, residue.insertionCode),
          residue.standard());
  std::stable_sort(parents_.begin(), parents_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

StructureModel AllAtomRebuilder::rebuild(const Topology& topology,
                                         const std::vector<Point3D>& coordinates) const {
  std::vector<CoarseResidue> residues = coarseResidues(topology, coordinates);
  for (CoarseResidue& r : residues) {
    const std::string key = residueKey(r.chainId, r.number, r.insertionCode);
    auto it = std::lower_bound(parents_.begin(), parents_.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it != parents_.end() && it->first == key) r.parent = it->second;
  }
  AllAtomOptions options;
  options.fragments = &fragments_;
  return rebuildAllAtom(residues, options);
}

std::string allAtomSnapshotPath(const std::string& path, SnapshotFormat format, const StructureModel& model) {
  if (format != SnapshotFormat::Pdb) return path;
  const std::string exceeded = pdbColumnsExceeded(model);
  if (exceeded.empty()) return path;
  const size_t dot = path.rfind('.');
  const std::string cif = (dot == std::string::npos ? path : path.substr(0, dot)) + ".cif";
  report("the all-atom model's %s does not fit the PDB format: it is written as mmCIF (%s)\n",
         exceeded.c_str(), cif.c_str());
  return cif;
}

void writeAllAtomSnapshot(const std::string& path, double energy, StructureModel model) {
  char remark[64];
  snprintf(remark, sizeof(remark), " E = %lf", energy);
  model.remarks.insert(model.remarks.begin(), remark);
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".cif") == 0)
    writeStructureMmcif(path, model);
  else
    writeStructurePdb(path, model);
}

AllAtomGeometry measureAllAtomGeometry(const StructureModel& model, double clashDistance) {
  AllAtomGeometry g;
  struct Flat {
    Point3D p;
    int residue;
  };
  std::vector<Flat> flat;
  std::set<std::pair<int, int>> linkPairs;  // bonded atom pairs across residues
  int residueIndex = 0;
  g.closestContact = std::numeric_limits<double>::infinity();
  for (const ModelChain& chain : model.chains) {
    const ModelResidue* before = nullptr;
    int beforeStart = -1;
    for (const ModelResidue& r : chain.residues) {
      const int start = (int)flat.size();
      for (const ModelAtom& a : r.atoms) flat.push_back({a.position, residueIndex});
      auto find = [&](const ModelResidue& res, int first, const char* name) {
        for (size_t k = 0; k < res.atoms.size(); ++k)
          if (res.atoms[k].name == name) return first + (int)k;
        return -1;
      };
      const char parent = nucleotideParent(r.standard());
      if (parent && find(r, start, "C4'") >= 0) {
        ++g.nucleotides;
        g.heavyAtoms += (int)r.atoms.size();
        for (const Stereocentre& centre : kStereocentres) {
          const int c = find(r, start, centre.centre), a = find(r, start, centre.a),
                    b = find(r, start, centre.b), d = find(r, start, centre.d[isPurine(parent) ? 0 : 1]);
          if (c < 0 || a < 0 || b < 0 || d < 0) continue;
          const Point3D pc = flat[(size_t)c].p;
          const double improper =
              (flat[(size_t)a].p - pc).dot((flat[(size_t)b].p - pc).cross(flat[(size_t)d].p - pc));
          ++g.stereocentres;
          if (improper * standardImproper(centre) <= 0.0) ++g.wrongChirality;
        }
        auto measure = [&](int a, int b, double ideal) {
          if (a < 0 || b < 0) return;
          const double dev = std::fabs(flat[(size_t)a].p.distance(flat[(size_t)b].p) - ideal);
          ++g.bonds;
          if (dev <= 0.1) ++g.bondsNearIdeal;
          g.worstBondDeviation = std::max(g.worstBondDeviation, dev);
        };
        for (const IdealBond& bond : kBackboneBonds)
          measure(find(r, start, kBackboneAtomNames[bond.a]), find(r, start, kBackboneAtomNames[bond.b]),
                  bond.length);
        const BaseGeometry* base = baseGeometry(parent);
        for (const auto& pr : base->bonds)
          measure(find(r, start, base->atoms[(size_t)pr.first].name.c_str()),
                  find(r, start, base->atoms[(size_t)pr.second].name.c_str()),
                  base->atoms[(size_t)pr.first].position.distance(base->atoms[(size_t)pr.second].position));
        const int o3 = before && !r.breakBefore ? find(*before, beforeStart, "O3'") : -1,
                  p = find(r, start, "P");
        if (o3 >= 0 && p >= 0) {
          measure(o3, p, O3_P_BOND);
          ++g.links;
          g.longestLink = std::max(g.longestLink, flat[(size_t)o3].p.distance(flat[(size_t)p].p));
        }
      }
      // The bonds between residues (of any residue: a modified nucleotide
      // too) are no contacts.
      if (before && !r.breakBefore)
        for (const auto& link : {std::make_pair("O3'", "P"), std::make_pair("C", "N")}) {
          const int a = find(*before, beforeStart, link.first), b = find(r, start, link.second);
          if (a >= 0 && b >= 0) linkPairs.insert({a, b});
        }
      before = &r;
      beforeStart = start;
      ++residueIndex;
    }
  }
  // Inter-residue contacts, through a grid.
  NeighbourGrid grid;
  grid.allocate((int)flat.size(), 3.0);
  for (int k = (int)flat.size() - 1; k >= 0; --k) grid.insert(k, flat[(size_t)k].p);
  for (int k = 0; k < (int)flat.size(); ++k)
    grid.forEachNear(flat[(size_t)k].p, [&](int j, const Point3D& p) {
      if (j <= k || flat[(size_t)j].residue == flat[(size_t)k].residue || linkPairs.count({k, j})) return;
      const double d = p.distance(flat[(size_t)k].p);
      g.closestContact = std::min(g.closestContact, d);
      if (d < clashDistance) ++g.clashes;
    });
  return g;
}
