// The preparation of a structure model for the simulator: waters, ions and
// ligands removed; modified residues mapped to their parents, pseudouridine's
// atoms given uracil's roles; chain breaks from the geometry; the 5'
// phosphate rebuilt; DNA, unknown and incomplete residues refused or
// dropped; short segments dropped; the summary on standard error.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "io/Preparation.hpp"
#include "io/read_pdb.hpp"
#include "state/RNAStructure.hpp"

namespace {

// A nucleotide with plausible bond lengths (Å), its P at the origin; the
// next one is the same moved by kStep, which puts its P 1.6 Å from this
// one's O3' (and 3.0 Å from its C4').
struct TemplateAtom {
  const char* name;
  double x, y, z;
};
const TemplateAtom kSugarPhosphate[] = {
    {"P", 0.000, 0.000, 0.000},     {"OP1", -0.500, 1.400, 0.000},  {"OP2", -0.482, -0.899, -1.072},
    {"O5'", 1.590, 0.000, 0.000},   {"C5'", 2.329, 0.423, -1.161},  {"C4'", 3.812, 0.325, -0.893},
    {"O4'", 4.187, 1.348, 0.064},   {"C3'", 4.276, -1.006, -0.322}, {"O3'", 5.608, -1.273, -0.734},
    {"C2'", 3.637, -1.999, -1.280}, {"O2'", 2.280, -2.186, -0.946}, {"C1'", 4.402, 0.744, 1.320},
};
// Uracil; cytosine has N4 for O4.
const TemplateAtom kPyrimidine[] = {
    {"N1", 4.301, 1.789, 2.350}, {"C2", 4.473, 1.463, 3.690}, {"O2", 4.709, 0.300, 4.015},
    {"N3", 4.377, 2.451, 4.663}, {"C4", 4.110, 3.764, 4.296}, {"O4", 4.025, 4.639, 5.157},
    {"C5", 3.938, 4.090, 2.956}, {"C6", 4.033, 3.102, 1.983},
};
// Guanine; adenine has N6 for O6 and no N2.
const TemplateAtom kPurine[] = {
    {"N9", 4.301, 1.789, 2.350}, {"C8", 4.449, 1.605, 3.709}, {"N7", 4.281, 2.828, 4.326},
    {"C5", 4.029, 3.768, 3.347}, {"C6", 3.789, 5.133, 3.415}, {"O6", 3.778, 5.707, 4.514},
    {"N1", 3.561, 5.856, 2.253}, {"C2", 3.572, 5.213, 1.023}, {"N2", 3.352, 5.912, -0.099},
    {"N3", 3.812, 3.849, 0.955}, {"C4", 4.041, 3.126, 2.117},
};
const Point3D kStep(6.423, -0.681, -1.978);

// Pseudouridine: uracil's ring bonded to C1' through C5; its atoms sit where
// uracil's atoms of the paired names sit.
const std::pair<const char*, const char*> kPseudouridineNames[] = {{"N1", "C5"}, {"C2", "C4"}, {"O2", "O4"},
                                                                   {"C4", "C2"}, {"O4", "O2"}, {"C5", "N1"}};

enum class Base { Pyrimidine, Purine, Pseudouridine };

Base baseOf(const std::string& name) {
  if (name == "PSU") return Base::Pseudouridine;
  for (const char* purine : {"A", "G", "DA", "DG", "OMG", "YYG", "A2M", "1MA", "7MG"})
    if (name == purine) return Base::Purine;
  return Base::Pyrimidine;
}

ModelAtom atomAt(const std::string& name, const Point3D& p) {
  ModelAtom atom;
  atom.name = name;
  atom.position = p;
  atom.element = name.substr(0, 1);
  return atom;
}

// A nucleotide in place slot of a chain (slot 0 at the origin).
ModelResidue nucleotide(const std::string& name, int number, int slot, bool hetero = false) {
  ModelResidue r;
  r.name = name;
  r.number = number;
  const Point3D shift = kStep * (double)slot;
  const Base base = baseOf(name);
  for (const TemplateAtom& a : kSugarPhosphate)
    r.atoms.push_back(atomAt(a.name, Point3D(a.x, a.y, a.z) + shift));
  if (base == Base::Purine) {
    for (const TemplateAtom& a : kPurine) r.atoms.push_back(atomAt(a.name, Point3D(a.x, a.y, a.z) + shift));
  } else {
    for (const TemplateAtom& a : kPyrimidine) {
      std::string atomName = a.name;
      if (base == Base::Pseudouridine) {
        for (const auto& renamed : kPseudouridineNames)
          if (atomName == renamed.first) {
            atomName = renamed.second;
            break;
          }
      } else if (atomName == "O4" && name == "C") {
        atomName = "N4";
      }
      r.atoms.push_back(atomAt(atomName, Point3D(a.x, a.y, a.z) + shift));
    }
  }
  for (ModelAtom& a : r.atoms) a.hetero = hetero;
  return r;
}

// Nucleotides numbered 1, 2, ... one per letter ("GCU"), or one per name.
ModelChain rnaChain(const std::string& id, const std::vector<std::string>& names) {
  ModelChain chain;
  chain.id = id;
  for (size_t i = 0; i < names.size(); ++i)
    chain.residues.push_back(nucleotide(names[i], (int)i + 1, (int)i));
  return chain;
}
std::vector<std::string> letters(const std::string& sequence) {
  std::vector<std::string> names;
  for (char c : sequence) names.push_back(std::string(1, c));
  return names;
}

// An amino acid in place slot of a chain: backbone and, for ALA and MET
// (MSE with SE for SD), the side chain.
ModelResidue aminoAcid(const std::string& name, int number, int slot) {
  ModelResidue r;
  r.name = name;
  r.number = number;
  const Point3D shift(3.83 * slot, 0.0, 0.0);  // C(i)-N(i+1) 1.33 Å
  const TemplateAtom atoms[] = {{"N", 0.0, 0.0, 0.0},   {"CA", 1.2, 0.8, 0.0}, {"C", 2.5, 0.0, 0.0},
                                {"O", 2.6, -1.23, 0.0}, {"CB", 1.2, 1.6, 1.3}, {"CG", 1.2, 3.1, 1.3},
                                {"SD", 1.2, 3.9, 2.9},  {"CE", 1.2, 5.6, 2.9}};
  const size_t count = name == "GLY" ? 4 : name == "ALA" ? 5 : 8;
  for (size_t k = 0; k < count; ++k) {
    std::string atomName = atoms[k].name;
    if (name == "MSE" && atomName == "SD") atomName = "SE";
    r.atoms.push_back(atomAt(atomName, Point3D(atoms[k].x, atoms[k].y, atoms[k].z) + shift));
  }
  if (name == "MSE")
    for (ModelAtom& a : r.atoms) a.hetero = true;
  return r;
}

// A residue of one atom (a water's oxygen, an ion), recorded as HETATM.
ModelResidue oneAtom(const std::string& residueName, const std::string& atomName, int number,
                     const Point3D& p) {
  ModelResidue r;
  r.name = residueName;
  r.number = number;
  r.atoms.push_back(atomAt(atomName, p));
  r.atoms[0].hetero = true;
  return r;
}

// A sulphate (five atoms) at p.
ModelResidue sulphate(int number, const Point3D& p) {
  ModelResidue r;
  r.name = "SO4";
  r.number = number;
  r.atoms.push_back(atomAt("S", p));
  const Point3D arms[] = {{1.5, 0, 0}, {-1.5, 0, 0}, {0, 1.5, 0}, {0, 0, 1.5}};
  int k = 1;
  for (const Point3D& arm : arms) r.atoms.push_back(atomAt("O" + std::to_string(k++), p + arm));
  for (ModelAtom& a : r.atoms) a.hetero = true;
  return r;
}

StructureModel modelOf(std::vector<ModelChain> chains) {
  StructureModel model;
  model.source = "test.pdb";
  model.chains = std::move(chains);
  return model;
}

ModelAtom* atomNamed(ModelResidue& residue, const std::string& name) {
  for (ModelAtom& a : residue.atoms)
    if (a.name == name) return &a;
  return nullptr;
}

void removeAtoms(ModelResidue& residue, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto it = residue.atoms.begin();
    while (it != residue.atoms.end() && it->name != name) ++it;
    ASSERT_NE(it, residue.atoms.end()) << name;
    residue.atoms.erase(it);
  }
}

void moveResidues(ModelChain& chain, size_t from, const Point3D& by) {
  for (size_t r = from; r < chain.residues.size(); ++r)
    for (ModelAtom& a : chain.residues[r].atoms) a.position = a.position + by;
}

// The message of the Error that preparing throws; empty when it prepares.
std::string prepareError(StructureModel model, const PrepareOptions& options = PrepareOptions()) {
  try {
    prepareModel(model, options);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

std::vector<bool> breaksOf(const ModelChain& chain) {
  std::vector<bool> breaks;
  for (const ModelResidue& r : chain.residues) breaks.push_back(r.breakBefore);
  return breaks;
}

// Angle a-b-c and torsion a-b-c-d, degrees.
double angleDegrees(const Point3D& a, const Point3D& b, const Point3D& c) {
  return (a - b).anglePrecise(c - b) * 180.0 / M_PI;
}
double torsionDegrees(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  const Point3D b1 = b - a, b2 = c - b, b3 = d - c;
  const Point3D n1 = b1.cross(b2), n2 = b2.cross(b3);
  return std::atan2(n1.cross(n2).dot(b2) / b2.length(), n1.dot(n2)) * 180.0 / M_PI;
}

}  // namespace

// Waters, ions (single atoms: CA the calcium is a residue name, CA the
// C-alpha an atom name) and ligands go, counted by name; what stays is the
// chain, unbroken where they stood between its nucleotides.
TEST(Preparation, RemovesWatersIonsAndLigandsByName) {
  StructureModel model = modelOf({rnaChain("A", letters("GCUAG")), ModelChain()});
  std::vector<ModelResidue>& rna = model.chains[0].residues;
  const Point3D away(40.0, 40.0, 40.0);
  rna.insert(rna.begin() + 1, oneAtom("HOH", "O", 201, away));
  rna.insert(rna.begin() + 3, oneAtom("MG", "MG", 301, away + Point3D(3, 0, 0)));
  rna.insert(rna.begin() + 4, oneAtom("WAT", "O", 202, away + Point3D(6, 0, 0)));
  rna.insert(rna.begin() + 6, sulphate(401, away + Point3D(9, 0, 0)));
  for (const auto& extra : {std::make_pair("DOD", "O"), std::make_pair("NA", "NA"), std::make_pair("K", "K"),
                            std::make_pair("ZN", "ZN"), std::make_pair("CL", "CL"),
                            std::make_pair("CA", "CA"), std::make_pair("HOH", "O")})
    rna.push_back(
        oneAtom(extra.first, extra.second, 500 + (int)rna.size(), away + Point3D(0, 3.0 * rna.size(), 0)));
  ModelChain& protein = model.chains[1];
  protein.id = "P";
  for (int k = 0; k < 3; ++k) protein.residues.push_back(aminoAcid("ALA", k + 1, k));
  protein.residues.insert(protein.residues.begin() + 1, oneAtom("CA", "CA", 601, away + Point3D(0, 0, 5)));

  const PreparationReport report = prepareModel(model);
  const std::map<std::string, int> waters = {{"DOD", 1}, {"HOH", 2}, {"WAT", 1}};
  const std::map<std::string, int> ions = {{"CA", 2}, {"CL", 1}, {"K", 1}, {"MG", 1}, {"NA", 1}, {"ZN", 1}};
  const std::map<std::string, int> ligands = {{"SO4", 1}};
  EXPECT_EQ(report.watersRemoved, waters);
  EXPECT_EQ(report.ionsRemoved, ions);
  EXPECT_EQ(report.ligandsRemoved, ligands);
  ASSERT_EQ(model.chains.size(), 2u);
  std::vector<std::string> names;
  for (const ModelResidue& r : model.chains[0].residues) names.push_back(r.name);
  EXPECT_EQ(names, letters("GCUAG"));
  EXPECT_EQ(breaksOf(model.chains[0]), std::vector<bool>(5, false));
  EXPECT_EQ(model.chains[1].residues.size(), 3u);
  EXPECT_EQ(report.nucleotidesKept, 5);
  EXPECT_EQ(report.aminoAcidsKept, 3);
  EXPECT_TRUE(report.chainBreaks.empty());
  EXPECT_TRUE(report.residuesDropped.empty());
}

// A modified residue keeps its name and stands for its parent: the file's
// own list first, then gemmi's table, then the project's own.
TEST(Preparation, ModifiedResiduesStandForTheirParents) {
  struct Case {
    const char* name;
    const char* fileParent;  // in the file's list, or null
    const char* parent;
  };
  const std::vector<Case> cases = {
      {"PSU", nullptr, "U"},  // gemmi
      {"OMG", nullptr, "G"},  // gemmi
      {"5MC", nullptr, "C"},  // own table
      {"A2M", nullptr, "A"},  // own table
      {"YYG", nullptr, "G"},  // own table
      {"XYZ", "C", "C"},      // the file's list only
      {"1MA", "G", "G"},      // the file's list before gemmi's (which says A)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StructureModel model = modelOf({ModelChain()});
    model.chains[0].id = "A";
    model.chains[0].residues = {nucleotide("U", 1, 0), nucleotide(c.name, 2, 1, true), nucleotide("U", 3, 2)};
    if (c.fileParent) model.modifiedResidues[c.name] = c.fileParent;
    const PreparationReport report = prepareModel(model);
    ASSERT_EQ(model.chains.size(), 1u);
    ASSERT_EQ(model.chains[0].residues.size(), 3u);
    const ModelResidue& modified = model.chains[0].residues[1];
    EXPECT_EQ(modified.name, c.name);
    EXPECT_EQ(modified.standard(), c.parent);
    EXPECT_EQ(report.modifiedMapped,
              std::vector<std::string>{std::string("A 2 ") + c.name + " -> " + c.parent});
    EXPECT_TRUE(model.chains[0].residues[0].standardName.empty());
    EXPECT_EQ(report.nucleotidesKept, 3);
  }
}

// Modified amino acids stand for theirs: selenomethionine for methionine,
// its selenium for the sulphur; phosphoserine for serine, its phosphorus
// hidden from the set-up (which would take the chain for RNA).
TEST(Preparation, ModifiedAminoAcids) {
  ModelResidue sep = aminoAcid("ALA", 4, 3);
  sep.name = "SEP";
  const Point3D cb = sep.atoms.back().position;
  sep.atoms.push_back(atomAt("OG", cb + Point3D(0, 1.4, 0)));
  sep.atoms.push_back(atomAt("P", cb + Point3D(0, 2.2, 1.3)));
  for (ModelAtom& a : sep.atoms) a.hetero = true;
  ModelChain chain;
  chain.id = "P";
  chain.residues = {aminoAcid("ALA", 1, 0), aminoAcid("MSE", 2, 1), aminoAcid("GLY", 3, 2), sep,
                    aminoAcid("ALA", 5, 4)};
  StructureModel model = modelOf({chain});
  const PreparationReport report = prepareModel(model);
  ASSERT_EQ(model.chains[0].residues.size(), 5u);
  const ModelResidue& mse = model.chains[0].residues[1];
  EXPECT_EQ(mse.standard(), "MET");
  const ModelAtom* sd = nullptr;
  EXPECT_EQ(mse.countAtoms("SD", &sd), 1);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->name, "SE");
  EXPECT_EQ(model.chains[0].residues[3].standard(), "SER");
  for (const ModelResidue& r : model.chains[0].residues) EXPECT_EQ(r.countAtoms("P"), 0) << r.name;
  EXPECT_EQ(report.modifiedMapped, (std::vector<std::string>{"P 2 MSE -> MET", "P 4 SEP -> SER"}));
  EXPECT_EQ(report.aminoAcidsKept, 5);
}

// Pseudouridine is bonded to C1' through C5: C5, C4 and C2 play uracil's
// N1, C2 and C4, and its own N1 no longer answers to N1. The same from the
// geometry alone for a C-glycoside of another name, and from the names when
// the ring cannot be walked; a uridine keeps its atoms as they are.
TEST(Preparation, CGlycosideAtomsPlayTheParentsRoles) {
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::string> removed;  // atoms taken out of the base
    bool cGlycoside;
  };
  const std::vector<Case> cases = {
      {"pseudouridine", "PSU", {}, true},
      {"pseudouridine without O4 (roles from the names)", "PSU", {"O4"}, true},
      {"uridine", "U", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructureModel model = modelOf({rnaChain("A", {"U", c.name, "U"})});
    removeAtoms(model.chains[0].residues[1], c.removed);
    prepareModel(model);
    const ModelResidue& residue = model.chains[0].residues[1];
    for (const auto& role :
         {std::make_pair("N1", "C5"), std::make_pair("C2", "C4"), std::make_pair("C4", "C2")}) {
      const ModelAtom* atom = nullptr;
      EXPECT_EQ(residue.countAtoms(role.first, &atom), 1) << role.first;
      ASSERT_NE(atom, nullptr);
      EXPECT_EQ(atom->name, c.cGlycoside ? role.second : role.first) << role.first;
    }
  }
  // Another name, the parent from the file's list: found from the bonds.
  StructureModel model = modelOf({rnaChain("A", {"U", "PSU", "U"})});
  model.chains[0].residues[1].name = "ZPS";
  model.modifiedResidues["ZPS"] = "U";
  prepareModel(model);
  const ModelResidue& residue = model.chains[0].residues[1];
  EXPECT_EQ(residue.standard(), "U");
  const ModelAtom* n1 = nullptr;
  EXPECT_EQ(residue.countAtoms("N1", &n1), 1);
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(n1->name, "C5");
  EXPECT_EQ(n1->roleName(), "N1");
}

// Breaks between consecutive nucleotides from the geometry: O3'-P beyond its
// gate, or C4'-P beyond its gate without O3'; each reported with the
// distance.
TEST(Preparation, ChainBreaksFromTheGeometry) {
  struct Case {
    const char* what;
    bool protein;
    const char* removed;  // from the third residue, or null
    Point3D shift;        // of residues 4-6, Å
    const char* from;     // the atoms whose distance the report gives (third residue, fourth)
    const char* to;
    const char* report;  // the break between 3 and 4, or null
  };
  const std::vector<Case> cases = {
      {"bonded", false, nullptr, Point3D(), "O3'", "P", nullptr},
      {"gap", false, nullptr, Point3D(8.0, 0, 0), "O3'", "P", "A 3/4 (O3'-P %.1f A)"},
      {"no O3', C4'-P within its gate", false, "O3'", Point3D(1.0, 0, 0), "C4'", "P", nullptr},
      {"no O3', C4'-P beyond its gate", false, "O3'", Point3D(4.0, 0, 0), "C4'", "P", "A 3/4 (C4'-P %.1f A)"},
      {"peptide bond", true, nullptr, Point3D(0.5, 0, 0), "C", "N", nullptr},
      {"protein gap", true, nullptr, Point3D(3.0, 0, 0), "C", "N", "A 3/4 (C-N %.1f A)"},
      {"no C, CA-CA within its gate", true, "C", Point3D(0.3, 0, 0), "CA", "CA", nullptr},
      {"no C, CA-CA beyond its gate", true, "C", Point3D(1.0, 0, 0), "CA", "CA", "A 3/4 (CA-CA %.1f A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructureModel model;
    if (c.protein) {
      ModelChain chain;
      chain.id = "A";
      for (int k = 0; k < 6; ++k) chain.residues.push_back(aminoAcid("MET", k + 1, k));
      model = modelOf({chain});
    } else {
      model = modelOf({rnaChain("A", letters("GCUAGC"))});
    }
    ModelChain& chain = model.chains[0];
    if (c.removed) removeAtoms(chain.residues[2], {c.removed});
    moveResidues(chain, 3, c.shift);
    const double distance =
        atomNamed(chain.residues[2], c.from)->position.distance(atomNamed(chain.residues[3], c.to)->position);
    PrepareOptions options;
    options.dropIncomplete = true;  // a MET without its C is still modelled (C is no atom of the model)
    const PreparationReport report = prepareModel(model, options);
    ASSERT_EQ(model.chains[0].residues.size(), 6u);
    std::vector<bool> expected(6, false);
    expected[3] = c.report != nullptr;
    EXPECT_EQ(breaksOf(model.chains[0]), expected);
    if (c.report) {
      char text[64];
      snprintf(text, sizeof(text), c.report, distance);
      EXPECT_EQ(report.chainBreaks, std::vector<std::string>{text});
    } else {
      EXPECT_TRUE(report.chainBreaks.empty());
    }
  }
}

// A missing 5' phosphate, of the chain's first nucleotide or of the first
// after a break, is rebuilt from O5', C5' and C4': 1.593 Å from O5', the
// angle C5'-O5'-P 120.9 degrees, the torsion C4'-C5'-O5'-P 180 degrees.
TEST(Preparation, RebuildsAMissingFivePrimePhosphate) {
  StructureModel model = modelOf({rnaChain("A", letters("UCGAUC"))});
  ModelChain& chain = model.chains[0];
  moveResidues(chain, 3, Point3D(10.0, 0, 0));
  for (size_t r : {0, 3}) removeAtoms(chain.residues[r], {"P", "OP1", "OP2"});
  const PreparationReport report = prepareModel(model);
  ASSERT_EQ(model.chains[0].residues.size(), 6u);
  EXPECT_EQ(report.phosphatesRebuilt, (std::vector<std::string>{"A 1 U", "A 4 A"}));
  EXPECT_EQ(report.chainBreaks, std::vector<std::string>{"A 3/4 (4 has no P)"});
  EXPECT_EQ(breaksOf(model.chains[0]), (std::vector<bool>{false, false, false, true, false, false}));
  for (size_t r : {0, 3}) {
    SCOPED_TRACE(r);
    ModelResidue& residue = model.chains[0].residues[r];
    const ModelAtom& p = residue.atoms.front();
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.element, "P");
    EXPECT_EQ(p.occupancy, 1.0);
    EXPECT_EQ(p.bfactor, 0.0);
    EXPECT_EQ(p.serial, 0);
    const Point3D o5 = atomNamed(residue, "O5'")->position, c5 = atomNamed(residue, "C5'")->position,
                  c4 = atomNamed(residue, "C4'")->position;
    EXPECT_NEAR(p.position.distance(o5), 1.593, 1e-9);
    EXPECT_NEAR(angleDegrees(c5, o5, p.position), 120.9, 1e-9);
    EXPECT_NEAR(std::fabs(torsionDegrees(c4, c5, o5, p.position)), 180.0, 1e-6);
  }
}

// DNA is refused, naming the chain: deoxynucleotides and gemmi's DNA kind.
// A few deoxynucleotides in a chain of mostly ribonucleotides (a chimeric
// strand) stand for their ribonucleotides and are listed with the mapped.
TEST(Preparation, DeoxynucleotidesAndDna) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"deoxynucleotides", {"DG", "DC", "DA", "DT"}, "chain D is DNA (residue 1 DG; 4 deoxynucleotide(s)"},
      {"a 5-methyl-deoxycytidine in a DNA chain", {"5CM", "DC", "A"}, "chain D is DNA (residue 1 5CM; 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = prepareError(modelOf({rnaChain("D", c.names)}));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find("remove chain D from the file"), std::string::npos) << message;
  }

  StructureModel chimeric = modelOf({rnaChain("D", {"G", "5CM", "A", "DT", "C", "DI", "U", "G"})});
  const PreparationReport report = prepareModel(chimeric);
  EXPECT_EQ(report.modifiedMapped, (std::vector<std::string>{"D 2 5CM -> C", "D 4 DT -> U", "D 6 DI -> G"}));
  EXPECT_EQ(report.nucleotidesKept, 8);
}

// A residue no table knows: a nucleotide whose atoms show its base when
// bonded into the chain (listed as mapped from its atoms); refused when its
// atoms show no base (chain, number with insertion code, name); a ligand
// when it stands apart. A known nucleotide recorded as HETATM and bonded to
// nothing is a ligand too.
TEST(Preparation, UnknownResiduesAndFreeNucleotides) {
  StructureModel known = modelOf({rnaChain("A", letters("GAGCUA"))});
  removeAtoms(known.chains[0].residues[1], {"O6"});  // the fixture's adenine is guanine's shape
  for (size_t r = 1; r <= 4; ++r) known.chains[0].residues[r].name = "ZZ" + known.chains[0].residues[r].name;
  const PreparationReport mapped = prepareModel(known);
  EXPECT_EQ(mapped.modifiedMapped,
            (std::vector<std::string>{"A 2 ZZA -> A (from its atoms)", "A 3 ZZG -> G (from its atoms)",
                                      "A 4 ZZC -> C (from its atoms)", "A 5 ZZU -> U (from its atoms)"}));

  StructureModel bonded = modelOf({rnaChain("A", letters("GCUAG"))});
  ModelResidue& unknown = bonded.chains[0].residues[2];
  unknown.name = "ZZZ";
  unknown.number = 2;
  unknown.insertionCode = 'A';
  removeAtoms(unknown, {"N1", "C2", "O2", "N3", "C4", "O4", "C5", "C6"});
  const std::string message = prepareError(bonded);
  EXPECT_NE(message.find("structure file test.pdb, chain A: residue 2A ZZZ is bonded into the chain"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("MODRES"), std::string::npos) << message;

  StructureModel apart = modelOf({rnaChain("A", letters("GCUAG"))});
  ModelResidue ligand = nucleotide("ZZZ", 101, 0, true);
  ModelResidue freeG = nucleotide("G", 102, 0, true);
  for (ModelAtom& a : ligand.atoms) a.position = a.position + Point3D(0, 30, 0);
  for (ModelAtom& a : freeG.atoms) a.position = a.position + Point3D(0, -30, 0);
  apart.chains[0].residues.push_back(ligand);
  apart.chains[0].residues.push_back(freeG);
  const PreparationReport report = prepareModel(apart);
  EXPECT_EQ(report.ligandsRemoved, (std::map<std::string, int>{{"G", 1}, {"ZZZ", 1}}));
  EXPECT_EQ(report.nucleotidesKept, 5);
}

// A residue that lacks an atom of the coarse-grained model that cannot be
// rebuilt: refused with the --drop-incomplete hint, or dropped with it (the
// chain breaks there).
TEST(Preparation, IncompleteResidues) {
  const std::vector<std::string> all = {"P",   "OP1", "OP2", "O5'", "C5'", "C4'", "O4'", "C3'", "O3'", "C2'",
                                        "O2'", "C1'", "N1",  "C2",  "O2",  "N3",  "C4",  "O4",  "C5",  "C6"};
  auto allBut = [&](const std::vector<std::string>& kept) {
    std::vector<std::string> removed;
    for (const std::string& name : all)
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) removed.push_back(name);
    return removed;
  };
  struct Case {
    const char* what;
    bool rna;
    std::vector<std::string> removed;  // from the fourth residue
    const char* lacks;
  };
  const std::vector<Case> cases = {
      {"a phosphate alone", true, allBut({"P", "OP1", "OP2", "O5'"}), "C4', N1, C2, C4"},
      {"C5' and C4' alone", true, allBut({"C5'", "C4'"}), "P, N1, C2, C4"},
      {"amino acid without its C-alpha", false, {"CA"}, "CA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructureModel model;
    if (c.rna) {
      model = modelOf({rnaChain("A", letters("GCUUAGC"))});
    } else {
      ModelChain chain;
      chain.id = "A";
      for (int k = 0; k < 7; ++k) chain.residues.push_back(aminoAcid("MET", k + 1, k));
      model = modelOf({chain});
    }
    ModelResidue& incomplete = model.chains[0].residues[3];
    removeAtoms(incomplete, c.removed);
    const std::string label = "residue 4 " + incomplete.name + " lacks " + c.lacks;
    const std::string message = prepareError(model);
    EXPECT_NE(
        message.find("structure file test.pdb, chain A: " + label + ", which the coarse-grained model needs"),
        std::string::npos)
        << message;
    EXPECT_NE(message.find("run with --drop-incomplete to drop it"), std::string::npos) << message;

    PrepareOptions drop;
    drop.dropIncomplete = true;
    const std::string name = incomplete.name;
    const PreparationReport report = prepareModel(model, drop);
    ASSERT_EQ(model.chains[0].residues.size(), 6u);
    EXPECT_EQ(model.chains[0].residues[3].number, 5);
    EXPECT_EQ(report.residuesDropped, std::vector<std::string>{"A 4 " + name + ": no " + c.lacks});
    EXPECT_EQ(c.rna ? report.nucleotidesDropped : report.aminoAcidsDropped, 1);
    EXPECT_TRUE(report.basesRebuilt.empty());
    EXPECT_TRUE(report.nucleotidesRebuilt.empty());
    // The chain breaks where a residue was dropped, RNA and protein alike.
    EXPECT_TRUE(model.chains[0].residues[3].breakBefore);
  }
}

// A disordered base (the sugar there, the base missing in part or in
// whole) is rebuilt and listed, not refused; so is a nucleotide whose
// backbone lacks atoms of the model or what places the base (P and O5', the
// ribose's C1'). The atoms present stay where they are. A base that lacks
// only atoms the coarse-grained model does not use is left as it is.
TEST(Preparation, DisorderedNucleotidesAreRebuilt) {
  StructureModel model = modelOf({rnaChain("A", letters("GCUGGGCAU"))});
  std::vector<ModelResidue>& residues = model.chains[0].residues;
  removeAtoms(residues[1], {"N1", "C2", "O2", "N3", "C4", "N4", "C5", "C6"});
  removeAtoms(residues[3], {"N9", "C6", "O6"});
  removeAtoms(residues[4], {"P", "OP1", "O5'"});
  removeAtoms(residues[5], {"N2"});
  removeAtoms(residues[6], {"C2'", "O2'", "C1'", "N1", "C2", "O2", "N3", "C4", "N4", "C5", "C6"});
  const Point3D c8 = atomNamed(residues[3], "C8")->position;
  const PreparationReport report = prepareModel(model);
  std::vector<ModelResidue>& prepared = model.chains[0].residues;
  EXPECT_EQ(report.basesRebuilt,
            (std::vector<std::string>{"A 2 C: N1, C2, O2, N3, C4, N4, C5, C6", "A 4 G: N9, C6, O6"}));
  EXPECT_EQ(report.nucleotidesRebuilt,
            (std::vector<std::string>{"A 5 G: P, OP1, O5'",
                                      "A 7 C: C2', O2', C1', N1, C2, O2, N3, C4, N4, C5, C6"}));
  // Breaks are judged before the rebuilding: a nucleotide without P is not
  // bonded to the one before it.
  EXPECT_EQ(report.chainBreaks, std::vector<std::string>{"A 4/5 (5 has no P)"});
  EXPECT_TRUE(report.residuesDropped.empty());
  EXPECT_EQ(report.nucleotidesKept, 9);
  EXPECT_EQ(prepared[3].countAtoms("N9|C6|O6"), 3);
  EXPECT_EQ(atomNamed(prepared[3], "C8")->position.distance(c8), 0.0);
  EXPECT_EQ(prepared[5].countAtoms("N2"), 0);
}

// A truncated side chain is completed and listed, not refused.
TEST(Preparation, TruncatedSideChainsAreCompleted) {
  ModelChain chain;
  chain.id = "B";
  for (int k = 0; k < 5; ++k) chain.residues.push_back(aminoAcid("MET", k + 1, k));
  StructureModel model = modelOf({chain});
  removeAtoms(model.chains[0].residues[2], {"SD", "CE"});
  const PreparationReport report = prepareModel(model);
  EXPECT_EQ(report.sideChainsCompleted, std::vector<std::string>{"B 3 MET: SD, CE"});
  EXPECT_TRUE(report.residuesDropped.empty());
  EXPECT_EQ(report.aminoAcidsKept, 5);
  EXPECT_EQ(model.chains[0].residues[2].countAtoms("SD|CE"), 2);
}

// A phosphate left at an end of a chain (its nucleoside disordered) is
// dropped and listed; the same residue inside the chain is refused.
TEST(Preparation, PhosphatesAtChainEndsAreDropped) {
  auto phosphateOnly = [](ModelResidue& r) {
    std::vector<ModelAtom> kept;
    for (const ModelAtom& a : r.atoms)
      if (a.name == "P" || a.name == "OP1" || a.name == "OP2" || a.name == "O5'") kept.push_back(a);
    r.atoms = kept;
  };
  StructureModel model = modelOf({rnaChain("A", letters("GCUAGCA"))});
  phosphateOnly(model.chains[0].residues[0]);
  phosphateOnly(model.chains[0].residues[6]);
  const PreparationReport report = prepareModel(model);
  ASSERT_EQ(model.chains[0].residues.size(), 5u);
  EXPECT_EQ(model.chains[0].residues[0].number, 2);
  EXPECT_EQ(report.residuesDropped,
            (std::vector<std::string>{"A 7 A: a terminal phosphate", "A 1 G: a terminal phosphate"}));
  EXPECT_EQ(report.nucleotidesDropped, 2);
  EXPECT_EQ(report.nucleotidesKept, 5);

  StructureModel inside = modelOf({rnaChain("A", letters("GCUAGCA"))});
  phosphateOnly(inside.chains[0].residues[3]);
  EXPECT_NE(prepareError(inside).find("residue 4 A lacks C4', N9, C2, C6"), std::string::npos);
}

// The refusal of an incomplete residue as a program prints it.
TEST(Preparation, IncompleteResidueMessage) {
  StructureModel model = modelOf({rnaChain("B", letters("GGCAU"))});
  removeAtoms(model.chains[0].residues[2], {"C5'", "C4'", "O4'", "C3'", "O3'", "C2'", "O2'", "C1'", "N1",
                                            "C2", "O2", "N3", "C4", "N4", "C5", "C6"});
  EXPECT_EXIT(
      exitLikeAProgram([&] { prepareModel(model); }), ::testing::ExitedWithCode(1),
      regexLiteral(
          "structure file test.pdb, chain B: residue 3 C lacks C4', N1, C2, C4, which the coarse-grained "
          "model needs (1 incomplete residue(s) in the chain): complete the residue, or run with "
          "--drop-incomplete to drop it (the chain breaks there)\n"));
}

// RNA segments (between breaks) shorter than the minimum go; a chain left
// empty goes.
TEST(Preparation, ShortSegmentsAndEmptyChains) {
  struct Case {
    int minSegmentLength;
    size_t kept;
    size_t dropped;
  };
  for (const Case& c : {Case{3, 3, 2}, Case{2, 5, 0}}) {
    SCOPED_TRACE(c.minSegmentLength);
    StructureModel model = modelOf({rnaChain("A", letters("GCUAG")), rnaChain("B", letters("G"))});
    moveResidues(model.chains[1], 0, Point3D(0, 30, 0));
    moveResidues(model.chains[0], 2, Point3D(9, 0, 0));
    PrepareOptions options;
    options.minSegmentLength = c.minSegmentLength;
    const PreparationReport report = prepareModel(model, options);
    ASSERT_EQ(model.chains.size(), 1u);
    EXPECT_EQ(model.chains[0].id, "A");
    EXPECT_EQ(model.chains[0].residues.size(), c.kept);
    EXPECT_FALSE(model.chains[0].residues[0].breakBefore);
    std::vector<std::string> dropped;
    if (c.dropped == 2)
      dropped = {"A 1 G: in a segment of 2 nucleotide(s)", "A 2 C: in a segment of 2 nucleotide(s)"};
    dropped.push_back("B 1 G: in a segment of 1 nucleotide(s)");
    EXPECT_EQ(report.residuesDropped, dropped);
    EXPECT_EQ(report.nucleotidesKept, (int)c.kept);
  }
}

// A clean model, as the strict reader gives it, comes out as it went in.
TEST(Preparation, CleanModelStaysAsItIs) {
  TempDir dir;
  writeFile(dir.file("clean.pdb"), makeTestRnaPdb({"GCAUGC", "GAUC"}));
  const StructureModel before = readPdbModel(dir.file("clean.pdb").c_str());
  StructureModel model = before;
  const PreparationReport report = prepareModel(model);
  ASSERT_EQ(model.chains.size(), before.chains.size());
  for (size_t c = 0; c < model.chains.size(); ++c) {
    ASSERT_EQ(model.chains[c].residues.size(), before.chains[c].residues.size());
    for (size_t r = 0; r < model.chains[c].residues.size(); ++r) {
      const ModelResidue& a = before.chains[c].residues[r];
      const ModelResidue& b = model.chains[c].residues[r];
      EXPECT_EQ(a.name, b.name);
      EXPECT_TRUE(b.standardName.empty());
      EXPECT_FALSE(b.breakBefore);
      ASSERT_EQ(a.atoms.size(), b.atoms.size());
      for (size_t k = 0; k < a.atoms.size(); ++k) {
        EXPECT_EQ(a.atoms[k].name, b.atoms[k].name);
        EXPECT_TRUE(b.atoms[k].role.empty());
        EXPECT_EQ(a.atoms[k].position.x, b.atoms[k].position.x);
      }
    }
  }
  EXPECT_EQ(report.nucleotidesKept, 10);
  EXPECT_TRUE(report.chainBreaks.empty());
  EXPECT_TRUE(report.phosphatesRebuilt.empty());
  EXPECT_TRUE(report.modifiedMapped.empty());
}

// The RNA set-up reads what the preparation made: the parent's name, the
// roles of pseudouridine's atoms, the rebuilt phosphate.
TEST(Preparation, TheSetUpReadsThePreparedModel) {
  StructureModel model = modelOf({rnaChain("A", {"G", "C", "PSU", "A", "U"})});
  removeAtoms(model.chains[0].residues[0], {"P", "OP1", "OP2"});
  prepareModel(model);
  const Point3D c5 = atomNamed(model.chains[0].residues[2], "C5")->position;
  const Point3D p = model.chains[0].residues[0].atoms.front().position;
  TempDir dir;
  writeTestDataDir(dir.path());
  ScopedCwd cwd(dir.path());
  RNAStructure rna;
  const int chains[] = {0};
  rna.createFromModel(model, 0, chains, 1, &testForceField());
  EXPECT_EQ(rna.nucleotides[2].baseType, 3);  // U
  EXPECT_EQ(rna.nucleotides[2].atomNitrogen.coords.x, c5.x);
  EXPECT_EQ(rna.nucleotides[0].atomP.coords.x, p.x);
}

// The summary: a handful of lines of counts and residue lists, the empty
// ones left out, long lists cut.
TEST(Preparation, SummaryOnStandardError) {
  PreparationReport report;
  report.read.format = "PDB (gzip)";
  report.read.modelsInFile = 20;
  report.read.modelTaken = 2;
  report.read.alternateLocations = {"A 12 (B)"};
  report.watersRemoved = {{"HOH", 120}, {"WAT", 2}};
  report.ionsRemoved = {{"MG", 3}};
  for (int k = 1; k <= 10; ++k) report.modifiedMapped.push_back("A " + std::to_string(k) + " PSU -> U");
  report.phosphatesRebuilt = {"A 1 G"};
  report.nucleotidesKept = 76;
  ::testing::internal::CaptureStderr();
  report.print();
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "structure: PDB (gzip), model 2 of 20\n"
      "  alternate locations: 1 residue(s), conformer taken: A 12 (B)\n"
      "  removed: 122 water(s) (HOH 120, WAT 2), 3 ion(s) (MG 3)\n"
      "  modified residues mapped: 10 (A 1 PSU -> U; A 2 PSU -> U; A 3 PSU -> U; A 4 PSU -> U; A 5 PSU -> U; "
      "A 6 PSU -> U; A 7 PSU -> U; A 8 PSU -> U; ... and 2 more)\n"
      "  5' phosphates rebuilt: 1 (A 1 G)\n"
      "  kept: 76 nucleotide(s), 0 amino acid(s)\n");
}

// From the file to the summary: a PDB file with waters, an ion, a
// pseudouridine named by MODRES, a missing 5' phosphate, a conformer and a
// gap.
TEST(Preparation, FileToSummary) {
  std::string text = "MODRES 1ABC PSU A    3   U  PSEUDOURIDINE\n";
  int serial = 1;
  char line[128];
  auto add = [&](const char* record, const std::string& name, char altLoc, const std::string& residue,
                 int number, const Point3D& p, double occupancy) {
    snprintf(line, sizeof(line), "%-6s%5d %-4s%c%3s A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", record,
             serial++, (name.size() < 4 ? " " + name : name).c_str(), altLoc, residue.c_str(), number, p.x,
             p.y, p.z, occupancy, 30.0, name.substr(0, name == "MG" ? 2 : 1).c_str());
    text += line;
  };
  const std::vector<std::string> names = {"U", "C", "PSU", "G", "U", "C", "A", "G"};
  for (size_t i = 0; i < names.size(); ++i) {
    const ModelResidue r = nucleotide(names[i], (int)i + 1, (int)i);
    const Point3D gap = i >= 5 ? Point3D(7.0, 0, 0) : Point3D();
    for (const ModelAtom& a : r.atoms) {
      if (i == 0 && (a.name == "P" || a.name == "OP1" || a.name == "OP2")) continue;
      if (i == 1 && a.name == "C1'") {
        add("ATOM", a.name, 'A', names[i], 2, a.position, 0.4);
        add("ATOM", a.name, 'B', names[i], 2, a.position + Point3D(0.2, 0, 0), 0.6);
        continue;
      }
      add(names[i] == "PSU" ? "HETATM" : "ATOM", a.name, ' ', names[i], (int)i + 1, a.position + gap, 1.0);
    }
  }
  add("HETATM", "MG", ' ', "MG", 101, Point3D(30, 30, 30), 1.0);
  add("HETATM", "O", ' ', "HOH", 102, Point3D(33, 30, 30), 1.0);
  add("HETATM", "O", ' ', "HOH", 103, Point3D(36, 30, 30), 1.0);
  TempDir dir;
  writeFile(dir.file("in.pdb"), text + "END\n");
  PreparationReport report;
  StructureModel model = readStructureFile(dir.file("in.pdb"), ReadOptions(), &report.read);
  const ReadSummary read = report.read;
  report = prepareModel(model);
  report.read = read;
  ::testing::internal::CaptureStderr();
  report.print();
  char gapLine[96];
  snprintf(gapLine, sizeof(gapLine), "  chain breaks: 1 (A 5/6 (O3'-P %.1f A))\n",
           Point3D(5.608, -1.273, -0.734).distance(Point3D(7.0, 0, 0) + kStep));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("structure: PDB, model 1 of 1\n"
                        "  alternate locations: 1 residue(s), conformer taken: A 2 (B)\n"
                        "  removed: 2 water(s) (HOH 2), 1 ion(s) (MG 1)\n"
                        "  modified residues mapped: 1 (A 3 PSU -> U)\n"
                        "  5' phosphates rebuilt: 1 (A 1 U)\n") +
                gapLine + "  kept: 8 nucleotide(s), 0 amino acid(s)\n");
  ASSERT_EQ(model.chains.size(), 1u);
  EXPECT_EQ(model.chains[0].residues[2].standard(), "U");
}
