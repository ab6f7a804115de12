// Preparing a structure model for the simulator: what is neither RNA nor
// protein goes, modified residues stand for their parents, chain breaks come
// from the geometry, missing 5' phosphates are rebuilt and what cannot be
// modelled is dropped or refused.
#include "io/Preparation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <gemmi/resinfo.hpp>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/BaseRebuild.hpp"
#include "io/SideChainRebuild.hpp"

namespace {

// --- what a residue is ----------------------------------------------------------

enum class Kind { Water, Ion, Ligand, Nucleotide, Dna, AminoAcid, Unknown };

struct Identity {
  Kind kind = Kind::Unknown;
  // The standard residue it stands for: "A", "C", "G" or "U" for a
  // nucleotide, the three-letter name for an amino acid.
  std::string parent;
  bool standard = false;   // its own name is the standard one
  bool fromAtoms = false;  // the parent read from the atoms, no table knowing the name
};

struct NamedParent {
  const char* name;
  const char* parent;
};

// Water under the names of the common file formats and force fields.
const char* const v_waterNames[] = {"HOH", "WAT",  "H2O",  "DOD", "D2O", "SOL",
                                    "TIP", "TIP3", "TIP4", "TP3", "T3P", "SPC"};

// The standard ribonucleotides (the set-up also reads the old names rA ... rU)
// and deoxyribonucleotides.
const char* const v_rnaNames[] = {"A", "C", "G", "U", "rA", "rC", "rG", "rU"};
const char* const v_dnaNames[] = {"DA", "DC", "DG", "DT", "DU", "DI"};

// Modified nucleotides of RNA structures that gemmi's residue table (0.5.7)
// does not list, with their parent; the others of the common ones (PSU, 5MU,
// 1MA, 2MG, 7MG, M2G, OMC, OMG, OMU, H2U, 4SU, 1MG, 6MZ, ...) are in it.
const NamedParent v_ownModifiedNucleotides[] = {
    {"5MC", "C"},  // 5-methylcytidine
    {"A2M", "A"},  // 2'-O-methyladenosine
    {"YYG", "G"},  // wybutosine (tRNA-Phe position 37)
    {"G7M", "G"},  // N7-methylguanosine
    {"IU", "U"},   // 5-iodouridine
    // Inosine: hypoxanthine is guanine without its N2 amine, with the same
    // N9, C2 and C6, and it pairs as G does (gemmi lists it as a standard
    // residue of its own).
    {"I", "G"},
    // Nucleoside di- and triphosphates: the 5' end of transcribed RNAs (gemmi
    // lists some as ligands; unbonded ones stay ligands).
    {"GTP", "G"},
    {"GDP", "G"},
    {"ATP", "A"},
    {"CTP", "C"},
    {"UTP", "U"},
};

template <size_t N>
bool isOneOf(const std::string& name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

bool isWater(const std::string& name) {
  return isOneOf(name, v_waterNames) || gemmi::find_tabulated_residue(name).is_water();
}

// A standard residue: its own parent.
bool standardIdentity(const std::string& name, Identity* id) {
  if (isOneOf(name, v_rnaNames)) {
    *id = Identity{Kind::Nucleotide, name.substr(name.size() - 1), true};
    return true;
  }
  if (isOneOf(name, v_dnaNames)) {
    *id = Identity{Kind::Dna, name, true};
    return true;
  }
  if (res_pdbName_to_index(name.c_str()) >= 0) {
    *id = Identity{Kind::AminoAcid, name, true};
    return true;
  }
  return false;
}

// The three-letter name of one of the twenty amino acids by its letter, or
// null.
const char* aminoAcidOfLetter(char letter) {
  for (const T_res_name& r : v_res_names)
    if (r.fastaName == letter) return r.pdbName;
  return nullptr;
}

// gemmi's residue table: a modified residue's one-letter code (lower case) is
// its parent's.
bool tabulatedIdentity(const std::string& name, Identity* id) {
  const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
  const char letter = (char)toupper((unsigned char)info.one_letter_code);
  if (info.is_rna() && letter != '\0' && strchr("ACGU", letter)) {
    *id = Identity{Kind::Nucleotide, std::string(1, letter), false};
    return true;
  }
  if (info.is_dna()) {
    *id = Identity{Kind::Dna, name, false};
    return true;
  }
  const char* aminoAcid = info.is_amino_acid() ? aminoAcidOfLetter(letter) : nullptr;
  if (aminoAcid) {
    *id = Identity{Kind::AminoAcid, aminoAcid, false};
    return true;
  }
  return false;
}

// The ribonucleotide a deoxynucleotide stands for in an RNA chain: its base
// letter, thymine as uracil (5-methyluracil) and hypoxanthine as guanine;
// '\0' when the base is unknown.
char riboParentOfDeoxy(const std::string& name) {
  const char letter = name.size() == 2 && name[0] == 'D'
                          ? name[1]
                          : (char)toupper((unsigned char)gemmi::find_tabulated_residue(name).one_letter_code);
  switch (letter) {
    case 'A':
    case 'C':
    case 'G':
    case 'U':
      return letter;
    case 'T':
      return 'U';
    case 'I':
      return 'G';
    default:
      return '\0';
  }
}

bool ownIdentity(const std::string& name, Identity* id) {
  for (const NamedParent& m : v_ownModifiedNucleotides)
    if (name == m.name) {
      *id = Identity{Kind::Nucleotide, m.parent, false};
      return true;
    }
  return false;
}

// What a residue name stands for: a standard residue; else the parent the
// file names (itself looked up, it may be a deoxynucleotide); else gemmi's
// table; else the project's own table. Kind::Unknown when none knows it.
Identity identify(const std::string& name, const std::map<std::string, std::string>& fileModified) {
  Identity id;
  if (isWater(name)) return Identity{Kind::Water, "", false};
  if (standardIdentity(name, &id)) return id;
  auto listed = fileModified.find(name);
  if (listed != fileModified.end() && listed->second != name &&
      (standardIdentity(listed->second, &id) || tabulatedIdentity(listed->second, &id) ||
       ownIdentity(listed->second, &id))) {
    id.standard = false;
    return id;
  }
  if (tabulatedIdentity(name, &id) || ownIdentity(name, &id)) return id;
  return Identity();
}

bool isHydrogen(const ModelAtom& atom) {
  if (!atom.element.empty()) return atom.element == "H" || atom.element == "D";
  size_t k = 0;
  while (k < atom.name.size() && isdigit((unsigned char)atom.name[k])) ++k;
  return k < atom.name.size() && atom.name[k] == 'H';
}

int heavyAtomCount(const ModelResidue& residue) {
  int n = 0;
  for (const ModelAtom& atom : residue.atoms) n += isHydrogen(atom) ? 0 : 1;
  return n;
}

const ModelAtom* findAtom(const ModelResidue& residue, const char* names) {
  const ModelAtom* atom = nullptr;
  residue.countAtoms(names, &atom);
  return atom;
}

// The backbone atoms of a polymer residue: P or C4' of a nucleotide, N, CA
// and C of an amino acid.
bool hasPolymerBackbone(const ModelResidue& r) {
  return findAtom(r, "P") || findAtom(r, "C4'|C4*") ||
         (findAtom(r, "N") && findAtom(r, "CA") && findAtom(r, "C"));
}

// The parent of a nucleotide that no table knows, from its atoms: a ribose
// (C1', C4') carrying through N9 a purine, guanine with O6 and adenine
// otherwise, or through N1 a pyrimidine, cytosine with N4 and uracil with
// O4; '\0' when the atoms say none of these (a residue without a base).
char parentFromAtoms(const ModelResidue& r) {
  const ModelAtom* c1 = findAtom(r, "C1'|C1*");
  if (!c1 || !findAtom(r, "C4'|C4*")) return '\0';
  auto bondedToC1 = [&](const char* name) {
    const ModelAtom* atom = findAtom(r, name);
    return atom && atom->position.distance(c1->position) <= 1.7;
  };
  if (bondedToC1("N9") && findAtom(r, "C8") && findAtom(r, "C4")) return findAtom(r, "O6") ? 'G' : 'A';
  if (bondedToC1("N1") && findAtom(r, "C2") && findAtom(r, "C4")) {
    if (findAtom(r, "N4")) return 'C';
    if (findAtom(r, "O4")) return 'U';
  }
  return '\0';
}

// A covalent bond (Å) joins the residues in chain order: O3'(a)-P(b) within
// the phosphodiester gate, or C(a)-N(b) within a peptide bond's reach.
constexpr double PEPTIDE_BOND_GATE = 2.0;  // Å; a peptide bond is 1.33 Å
bool bondedInOrder(const ModelResidue& a, const ModelResidue& b, double o3pGate) {
  const ModelAtom* o3 = findAtom(a, "O3'|O3*");
  const ModelAtom* p = findAtom(b, "P");
  if (o3 && p && o3->position.distance(p->position) <= o3pGate) return true;
  const ModelAtom* c = findAtom(a, "C");
  const ModelAtom* n = findAtom(b, "N");
  return c && n && c->position.distance(n->position) <= PEPTIDE_BOND_GATE;
}

// --- labels ---------------------------------------------------------------------

// "A 12 G": chain, number with insertion code, name.
std::string residueLabel(const ModelChain& chain, const ModelResidue& r) {
  return std::string(chainName(chain)) + " " + residueNumberText(r) + " " + r.name;
}

std::string joinNames(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (size_t k = 0; k < names.size(); ++k) text += (k ? separator : "") + names[k];
  return text;
}

// The first few items of a list joined, the rest counted.
std::string listItems(const std::vector<std::string>& items, size_t shown = 8) {
  std::vector<std::string> first(items.begin(), items.begin() + (long)std::min(shown, items.size()));
  std::string text = joinNames(first, "; ");
  if (items.size() > shown) text += "; ... and " + std::to_string(items.size() - shown) + " more";
  return text;
}

// --- removing what is neither RNA nor protein -----------------------------------

// Classifies the residues of a chain, refuses DNA and residues bonded into
// the chain that no table knows, and removes waters, ions and ligands. A
// residue of a known parent recorded as HETATM and bonded to neither
// neighbour is a ligand (a free nucleotide or amino acid bound to the
// chain); so is a residue of the kind the chain is not (an amino acid in an
// RNA chain, a nucleotide in a protein chain). Returns the identities of the
// residues kept.
std::vector<Identity> removeOthers(ModelChain& chain, const StructureModel& model,
                                   const PrepareOptions& options, PreparationReport& report) {
  const size_t n = chain.residues.size();
  std::vector<Identity> ids(n);
  for (size_t r = 0; r < n; ++r) {
    const ModelResidue& residue = chain.residues[r];
    ids[r] = identify(residue.name, model.modifiedResidues);
    if (ids[r].kind == Kind::Unknown && heavyAtomCount(residue) == 1) ids[r].kind = Kind::Ion;
  }

  // Whether each residue is bonded to its neighbours in the chain (waters
  // and ions do not count as neighbours).
  std::vector<size_t> polymerSlots;
  for (size_t r = 0; r < n; ++r)
    if (ids[r].kind != Kind::Water && ids[r].kind != Kind::Ion) polymerSlots.push_back(r);
  std::vector<bool> bonded(n, false);
  for (size_t k = 0; k + 1 < polymerSlots.size(); ++k) {
    const size_t a = polymerSlots[k], b = polymerSlots[k + 1];
    if (bondedInOrder(chain.residues[a], chain.residues[b], options.maxO3PDistance))
      bonded[a] = bonded[b] = true;
  }
  for (size_t r = 0; r < n; ++r) {
    const ModelResidue& residue = chain.residues[r];
    Identity& id = ids[r];
    bool hetero = false;
    for (const ModelAtom& a : residue.atoms) hetero = hetero || a.hetero;
    if (id.kind == Kind::Unknown && (!bonded[r] || !hasPolymerBackbone(residue))) id.kind = Kind::Ligand;
    // A nucleotide bonded into the chain that no table knows stands for
    // the parent its atoms show.
    const char parent = id.kind == Kind::Unknown ? parentFromAtoms(residue) : '\0';
    if (parent != '\0') id = Identity{Kind::Nucleotide, std::string(1, parent), false, true};
    if ((id.kind == Kind::Nucleotide || id.kind == Kind::Dna || id.kind == Kind::AminoAcid) && hetero &&
        !bonded[r])
      id.kind = Kind::Ligand;
  }

  // A few deoxynucleotides in an RNA chain (chimeric strands) stand for
  // their ribonucleotides: the coarse-grained model has no 2'-hydroxyl. A
  // chain of mostly deoxynucleotides is DNA.
  int ribo = 0, deoxy = 0;
  for (size_t r = 0; r < n; ++r) {
    ribo += ids[r].kind == Kind::Nucleotide;
    deoxy += ids[r].kind == Kind::Dna;
  }
  if (deoxy > 0 && ribo > deoxy)
    for (size_t r = 0; r < n; ++r) {
      const char parent = ids[r].kind == Kind::Dna ? riboParentOfDeoxy(chain.residues[r].name) : '\0';
      if (parent != '\0') ids[r] = Identity{Kind::Nucleotide, std::string(1, parent), false};
    }

  std::vector<std::string> dna, unknown;
  int nucleotides = 0, aminoAcids = 0;
  for (size_t r = 0; r < n; ++r) {
    const ModelResidue& residue = chain.residues[r];
    if (ids[r].kind == Kind::Dna) dna.push_back("residue " + residueNumberText(residue) + " " + residue.name);
    if (ids[r].kind == Kind::Unknown)
      unknown.push_back("residue " + residueNumberText(residue) + " " + residue.name);
    nucleotides += ids[r].kind == Kind::Nucleotide;
    aminoAcids += ids[r].kind == Kind::AminoAcid;
  }
  if (!dna.empty())
    fatal(
        "structure file %s: chain %s is DNA (%s; %d deoxynucleotide(s) in the chain); Quillon models RNA and "
        "proteins: remove chain %s from the file\n",
        model.source.c_str(), chainName(chain), dna[0].c_str(), (int)dna.size(), chainName(chain));
  if (!unknown.empty())
    fatal(
        "structure file %s, chain %s: %s is bonded into the chain but is no nucleotide or amino acid "
        "known to the residue tables (%d such residue(s) in the chain): replace it by its standard parent, "
        "name the parent in a MODRES record, or remove it from the file\n",
        model.source.c_str(), chainName(chain), unknown[0].c_str(), (int)unknown.size());

  // The chain is of the kind most of its residues are.
  const Kind minority = nucleotides >= aminoAcids ? Kind::AminoAcid : Kind::Nucleotide;
  std::vector<ModelResidue> kept;
  std::vector<Identity> keptIds;
  for (size_t r = 0; r < n; ++r) {
    ModelResidue& residue = chain.residues[r];
    Kind kind = ids[r].kind == minority ? Kind::Ligand : ids[r].kind;
    if (kind == Kind::Water) {
      ++report.watersRemoved[residue.name];
    } else if (kind == Kind::Ion) {
      ++report.ionsRemoved[residue.name];
    } else if (kind == Kind::Ligand) {
      ++report.ligandsRemoved[residue.name];
    } else {
      kept.push_back(std::move(residue));
      keptIds.push_back(ids[r]);
    }
  }
  chain.residues = std::move(kept);
  return keptIds;
}

// --- C-glycosides -----------------------------------------------------------------

// Heavy atoms of the base: neither sugar nor phosphate (primed or starred
// names, the phosphate oxygens) nor hydrogens.
bool isBaseAtom(const ModelAtom& atom) {
  if (isHydrogen(atom)) return false;
  if (atom.name.find('\'') != std::string::npos || atom.name.find('*') != std::string::npos) return false;
  static const char* const phosphate[] = {"P", "OP1", "OP2", "OP3", "O1P", "O2P", "O3P"};
  return !isOneOf(atom.name, phosphate);
}

bool isCarbon(const ModelAtom& atom) {
  return atom.element.empty() ? !atom.name.empty() && atom.name[0] == 'C' : atom.element == "C";
}

constexpr double COVALENT_BOND_GATE = 1.7;  // Å: the longest ring or glycosidic bond taken for a bond

// A pyrimidine whose base is bonded to C1' through a carbon (pseudouridine:
// C5) gets its ring atoms the roles of the parent's ring, from the bonds:
// the six-membered ring through the glycosidic carbon is walked from it
// towards the ring neighbour that carries an exocyclic atom (pseudouridine's
// C4 with O4, as uracil's C2 carries O2), and the atoms met play N1, C2, N3,
// C4, C5 and C6 (pseudouridine: C5, C4, N3, C2, N1, C6). When the ring cannot
// be walked (atoms missing) and the glycosidic carbon is C5, the names give
// the same roles; otherwise the atoms named N1, C2 and C4 get roles that
// match nothing, and the residue is incomplete.
void assignCGlycosideRoles(ModelResidue& residue) {
  const ModelAtom* c1 = findAtom(residue, "C1'|C1*");
  if (!c1) return;
  std::vector<ModelAtom*> base;
  for (ModelAtom& atom : residue.atoms)
    if (isBaseAtom(atom)) base.push_back(&atom);
  const size_t n = base.size();
  size_t x = n;  // the base atom bonded to C1'
  double nearest = COVALENT_BOND_GATE;
  for (size_t i = 0; i < n; ++i) {
    const double d = base[i]->position.distance(c1->position);
    if (d <= nearest) {
      nearest = d;
      x = i;
    }
  }
  if (x == n || !isCarbon(*base[x])) return;

  std::vector<std::vector<size_t>> bonds(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (base[i]->position.distance(base[j]->position) <= COVALENT_BOND_GATE) {
        bonds[i].push_back(j);
        bonds[j].push_back(i);
      }
  // The six-membered rings through x, each found in both directions.
  std::vector<std::vector<size_t>> rings;
  std::vector<size_t> path = {x};
  std::function<void()> walk = [&]() {
    for (size_t next : bonds[path.back()]) {
      if (path.size() == 6) {
        if (next == x) rings.push_back(path);
        continue;
      }
      if (std::find(path.begin(), path.end(), next) != path.end()) continue;
      path.push_back(next);
      walk();
      path.pop_back();
    }
  };
  walk();
  static const char* const roles[] = {"N1", "C2", "N3", "C4", "C5", "C6"};
  if (rings.size() == 2) {
    std::vector<size_t> ring = rings[0];
    auto hasExocyclic = [&](size_t i) {
      for (size_t j : bonds[i])
        if (std::find(ring.begin(), ring.end(), j) == ring.end()) return true;
      return false;
    };
    const bool forward = hasExocyclic(ring[1]), backward = hasExocyclic(ring[5]);
    if (forward != backward) {
      if (backward) std::reverse(ring.begin() + 1, ring.end());
      for (size_t k = 0; k < 6; ++k) base[ring[k]]->role = base[ring[k]]->name == roles[k] ? "" : roles[k];
      return;
    }
  }
  ModelAtom* c4 = nullptr;
  ModelAtom* c2 = nullptr;
  ModelAtom* n1 = nullptr;
  for (ModelAtom* atom : base) {
    if (atom->name == "C4") c4 = atom;
    if (atom->name == "C2") c2 = atom;
    if (atom->name == "N1") n1 = atom;
  }
  if (base[x]->name == "C5" && c4 && c2) {
    base[x]->role = "N1";
    c4->role = "C2";
    c2->role = "C4";
    if (n1) n1->role = "C5";
    return;
  }
  for (ModelAtom* atom : {c4, c2, n1})
    if (atom) atom->role = atom->name + "#";
}

// --- chain breaks and the 5' phosphate --------------------------------------------

// The P of a nucleotide from its own O5', C5' and C4': 1.593 Å from O5', the
// angle C5'-O5'-P 120.9 degrees and the torsion C4'-C5'-O5'-P 180 degrees
// (trans), the geometry of the phosphodiester backbone. False when an atom is
// missing.
constexpr double P_O5_BOND = 1.593;                     // Å
constexpr double C5_O5_P_ANGLE = 120.9 * M_PI / 180.0;  // radians
constexpr double C4_C5_O5_P_TORSION = M_PI;             // radians

bool rebuildPhosphate(ModelResidue& residue) {
  const ModelAtom* o5 = findAtom(residue, "O5'|O5*");
  const ModelAtom* c5 = findAtom(residue, "C5'|C5*");
  const ModelAtom* c4 = findAtom(residue, "C4'|C4*");
  Point3D p;
  if (!o5 || !c5 || !c4 ||
      !placeAtom(c4->position, c5->position, o5->position, P_O5_BOND, C5_O5_P_ANGLE, C4_C5_O5_P_TORSION, &p))
    return false;
  ModelAtom phosphorus;
  phosphorus.name = "P";
  phosphorus.element = "P";
  phosphorus.position = p;
  phosphorus.occupancy = 1.0;
  phosphorus.bfactor = 0.0;
  phosphorus.serial = 0;
  phosphorus.hetero = o5->hetero;
  residue.atoms.insert(residue.atoms.begin(), phosphorus);
  return true;
}

// Marks breaks between consecutive residues. Nucleotides: O3'(i)-P(i+1)
// beyond its gate, or C4'(i)-P(i+1) beyond its gate when O3' is absent; a
// nucleotide without P is not bonded to its predecessor either. Amino acids:
// C(i)-N(i+1) beyond the peptide gate, or CA(i)-CA(i+1) beyond its gate when
// C or N is absent.
constexpr double CA_CA_GATE = 4.2;  // Å; consecutive C-alphas are 3.8 Å apart (2.9 Å cis)
void markBreaks(ModelChain& chain, bool rna, const PrepareOptions& options, PreparationReport& report) {
  char distance[64];
  auto gap = [&distance](const ModelAtom* a, const ModelAtom* b, const char* what, double gate) {
    const double d = a->position.distance(b->position);
    snprintf(distance, sizeof(distance), "%s %.1f A", what, d);
    return d > gate ? std::string(distance) : std::string();
  };
  for (size_t i = 1; i < chain.residues.size(); ++i) {
    const ModelResidue& before = chain.residues[i - 1];
    ModelResidue& after = chain.residues[i];
    std::string why;
    if (rna) {
      const ModelAtom* p = findAtom(after, "P");
      const ModelAtom* o3 = findAtom(before, "O3'|O3*");
      const ModelAtom* c4 = findAtom(before, "C4'|C4*");
      if (!p)
        why = residueNumberText(after) + " has no P";
      else if (o3)
        why = gap(o3, p, "O3'-P", options.maxO3PDistance);
      else if (c4)
        why = gap(c4, p, "C4'-P", options.maxC4PDistance);
      else
        why = residueNumberText(before) + " has no O3' or C4'";
    } else {
      const ModelAtom* c = findAtom(before, "C");
      const ModelAtom* n = findAtom(after, "N");
      const ModelAtom* ca0 = findAtom(before, "CA");
      const ModelAtom* ca1 = findAtom(after, "CA");
      if (c && n)
        why = gap(c, n, "C-N", PEPTIDE_BOND_GATE);
      else if (ca0 && ca1)
        why = gap(ca0, ca1, "CA-CA", CA_CA_GATE);
    }
    if (why.empty()) continue;
    after.breakBefore = true;
    report.chainBreaks.push_back(std::string(chainName(chain)) + " " + residueNumberText(before) + "/" +
                                 residueNumberText(after) + " (" + why + ")");
  }
}

// --- terminal phosphates -----------------------------------------------------------

// A residue at an end of an RNA chain that holds neither C4' nor a base atom
// is what remains of a nucleotide whose nucleoside is disordered: its
// phosphate. It cannot be modelled and nothing is bonded beyond it, so it is
// dropped and listed rather than refused.
void removeTerminalPhosphates(ModelChain& chain, std::vector<Identity>& ids, PreparationReport& report) {
  auto remnant = [](const ModelResidue& r) { return r.countAtoms("C4'|C4*|C1'|C1*|N1|N9|C2|C4|C6") == 0; };
  auto drop = [&](size_t r) {
    report.residuesDropped.push_back(residueLabel(chain, chain.residues[r]) + ": a terminal phosphate");
    ++report.nucleotidesDropped;
    chain.residues.erase(chain.residues.begin() + (long)r);
    ids.erase(ids.begin() + (long)r);
  };
  while (!chain.residues.empty() && remnant(chain.residues.back())) drop(chain.residues.size() - 1);
  while (!chain.residues.empty() && remnant(chain.residues.front())) drop(0);
}

// --- completeness ------------------------------------------------------------------

// The atoms of the coarse-grained model a residue lacks, as "C2, N1".
std::string missingAtoms(const ModelResidue& residue, const Identity& id) {
  std::vector<std::string> missing;
  auto need = [&](const char* names, const char* shown) {
    if (residue.countAtoms(names) == 0) missing.push_back(shown);
  };
  if (id.kind == Kind::Nucleotide) {
    const bool purine = id.parent == "A" || id.parent == "G";
    need("P", "P");
    need("C4'|C4*", "C4'");
    need(purine ? "N9" : "N1", purine ? "N9" : "N1");
    need("C2", "C2");
    need(purine ? "C6" : "C4", purine ? "C6" : "C4");
  } else {
    const int type = res_pdbName_to_index(id.parent.c_str());
    need("CA", "CA");
    // A group of several atoms may come as its pseudo-atom ("MET1"), as a
    // snapshot writes it.
    const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[type];
    auto groupSize = [&](int p) {
      int n = 0;
      for (const T_atomName_psAtomInd* e = list; e->atomName[0] != '\0'; ++e) n += e->psAtomIndex == p;
      return n;
    };
    for (const T_atomName_psAtomInd* e = list; e->atomName[0] != '\0'; ++e) {
      if (strcmp(e->atomName, "CA") == 0) continue;
      if (groupSize(e->psAtomIndex) > 1 && residue.countAtoms(v_psA_names_indexOrdered[e->psAtomType]) > 0)
        continue;
      need(e->atomName, e->atomName);
    }
  }
  return joinNames(missing, ", ");
}

// --- one chain ----------------------------------------------------------------------

void prepareChain(ModelChain& chain, const StructureModel& model, const PrepareOptions& options,
                  PreparationReport& report) {
  std::vector<Identity> ids = removeOthers(chain, model, options, report);
  if (chain.residues.empty()) return;
  const bool rna = ids[0].kind == Kind::Nucleotide;

  // Modified residues stand for their parents.
  for (size_t r = 0; r < chain.residues.size(); ++r) {
    ModelResidue& residue = chain.residues[r];
    if (!ids[r].standard) {
      residue.standardName = ids[r].parent;
      report.modifiedMapped.push_back(std::string(chainName(chain)) + " " + residueNumberText(residue) + " " +
                                      residue.name + " -> " + ids[r].parent +
                                      (ids[r].fromAtoms ? " (from its atoms)" : ""));
    }
    if (rna && (ids[r].parent == "C" || ids[r].parent == "U")) assignCGlycosideRoles(residue);
    // A nucleoside di- or triphosphate (GTP): its alpha phosphate is the P.
    if (rna && residue.countAtoms("P") == 0)
      for (ModelAtom& atom : residue.atoms)
        if (atom.name == "PA") atom.role = "P";
    // Selenomethionine: the selenium stands for methionine's sulphur.
    if (ids[r].parent == "MET" && residue.countAtoms("SD") == 0)
      for (ModelAtom& atom : residue.atoms)
        if (atom.name == "SE") atom.role = "SD";
    // Atoms by which the set-up would take the chain for the other kind (the
    // P of a phosphoserine in a protein chain, a CA in a modified
    // nucleotide) answer to no name.
    for (ModelAtom& atom : residue.atoms) {
      const std::string& name = atom.roleName();
      if (rna ? name == "CA" : (name == "P" || name == "C4'" || name == "C4*")) atom.role = atom.name + "#";
    }
  }

  if (rna) removeTerminalPhosphates(chain, ids, report);
  markBreaks(chain, rna, options, report);
  if (rna) {
    for (size_t r = 0; r < chain.residues.size(); ++r) {
      ModelResidue& residue = chain.residues[r];
      if ((r == 0 || residue.breakBefore) && residue.countAtoms("P") == 0 && rebuildPhosphate(residue))
        report.phosphatesRebuilt.push_back(std::string(chainName(chain)) + " " + residueNumberText(residue) +
                                           " " + residue.name);
    }
  }

  // Disordered nucleotides: when the coarse-grained model lacks atoms, the
  // base is rebuilt from the standard base (on the atoms present or placed
  // from the sugar), and when that is not enough the missing backbone atoms
  // from a standard A-form nucleotide first. A residue that stays
  // incomplete is left as it was, to be dropped or refused below.
  if (rna)
    for (size_t r = 0; r < chain.residues.size(); ++r) {
      if (missingAtoms(chain.residues[r], ids[r]).empty()) continue;
      ModelResidue rebuilt = chain.residues[r];
      std::vector<std::string> added = rebuildBase(rebuilt, ids[r].parent[0]);
      std::vector<std::string>* list = &report.basesRebuilt;
      if (!missingAtoms(rebuilt, ids[r]).empty()) {
        rebuilt = chain.residues[r];
        added = rebuildSugarPhosphate(rebuilt);
        const std::vector<std::string> base = rebuildBase(rebuilt, ids[r].parent[0]);
        added.insert(added.end(), base.begin(), base.end());
        list = &report.nucleotidesRebuilt;
      }
      if (added.empty() || !missingAtoms(rebuilt, ids[r]).empty()) continue;
      chain.residues[r] = std::move(rebuilt);
      list->push_back(residueLabel(chain, chain.residues[r]) + ": " + joinNames(added, ", "));
    }

  // Truncated side chains: the missing atoms at their mean positions.
  if (!rna)
    for (size_t r = 0; r < chain.residues.size(); ++r) {
      const std::vector<std::string> added = completeSideChain(chain.residues[r], ids[r].parent);
      if (!added.empty())
        report.sideChainsCompleted.push_back(residueLabel(chain, chain.residues[r]) + ": " +
                                             joinNames(added, ", "));
    }

  // Incomplete residues: dropped (the chain breaks there) or refused.
  std::vector<std::string> incomplete;
  std::vector<ModelResidue> kept;
  bool breakNext = false;
  for (size_t r = 0; r < chain.residues.size(); ++r) {
    ModelResidue& residue = chain.residues[r];
    const std::string missing = missingAtoms(residue, ids[r]);
    if (!missing.empty()) {
      incomplete.push_back("residue " + residueNumberText(residue) + " " + residue.name + " lacks " +
                           missing);
      report.residuesDropped.push_back(residueLabel(chain, residue) + ": no " + missing);
      ++(rna ? report.nucleotidesDropped : report.aminoAcidsDropped);
      breakNext = true;
      continue;
    }
    if (breakNext) residue.breakBefore = true;
    breakNext = false;
    kept.push_back(std::move(residue));
  }
  if (!incomplete.empty() && !options.dropIncomplete)
    fatal(
        "structure file %s, chain %s: %s, which the coarse-grained model needs (%d incomplete residue(s) in "
        "the chain): complete the residue, or run with --drop-incomplete to drop it (the chain breaks "
        "there)\n",
        model.source.c_str(), chainName(chain), listItems(incomplete, 3).c_str(), (int)incomplete.size());
  chain.residues = std::move(kept);

  // Segments too short to be modelled.
  {
    std::vector<ModelResidue> segmentsKept;
    for (size_t first = 0; first < chain.residues.size();) {
      size_t end = first + 1;
      while (end < chain.residues.size() && !chain.residues[end].breakBefore) ++end;
      const int length = (int)(end - first);
      for (size_t r = first; r < end; ++r) {
        if (length >= options.minSegmentLength) {
          segmentsKept.push_back(std::move(chain.residues[r]));
        } else {
          ++(rna ? report.nucleotidesDropped : report.aminoAcidsDropped);
          report.residuesDropped.push_back(residueLabel(chain, chain.residues[r]) + ": in a segment of " +
                                           std::to_string(length) + (rna ? " nucleotide(s)" : " residue(s)"));
        }
      }
      first = end;
    }
    chain.residues = std::move(segmentsKept);
  }
  if (!chain.residues.empty()) chain.residues[0].breakBefore = false;
  (rna ? report.nucleotidesKept : report.aminoAcidsKept) += (int)chain.residues.size();
}

// "HOH 120, MG 3" and the total.
std::string countsByName(const std::map<std::string, int>& counts, int* total) {
  std::vector<std::string> items;
  *total = 0;
  for (const auto& entry : counts) {
    items.push_back(entry.first + " " + std::to_string(entry.second));
    *total += entry.second;
  }
  return joinNames(items, ", ");
}

}  // namespace

PreparationReport prepareModel(StructureModel& model, const PrepareOptions& options) {
  PreparationReport report;
  for (ModelChain& chain : model.chains) prepareChain(chain, model, options, report);
  std::vector<ModelChain> kept;
  for (ModelChain& chain : model.chains)
    if (!chain.residues.empty()) kept.push_back(std::move(chain));
  model.chains = std::move(kept);
  return report;
}

void PreparationReport::print() const {
  if (!read.format.empty())
    report("structure: %s, model %d of %d\n", read.format.c_str(), read.modelTaken, read.modelsInFile);
  else
    report("structure:\n");
  if (!read.alternateLocations.empty())
    report("  alternate locations: %d residue(s), conformer taken: %s\n", (int)read.alternateLocations.size(),
           listItems(read.alternateLocations).c_str());
  std::vector<std::string> removed;
  int total = 0;
  for (const auto& category :
       {std::make_pair("water(s)", &watersRemoved), std::make_pair("ion(s)", &ionsRemoved),
        std::make_pair("ligand(s)", &ligandsRemoved)}) {
    const std::string names = countsByName(*category.second, &total);
    if (total > 0) removed.push_back(std::to_string(total) + " " + category.first + " (" + names + ")");
  }
  if (!removed.empty()) report("  removed: %s\n", joinNames(removed, ", ").c_str());
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"modified residues mapped", &modifiedMapped},
      {"5' phosphates rebuilt", &phosphatesRebuilt},
      {"bases rebuilt", &basesRebuilt},
      {"nucleotides rebuilt", &nucleotidesRebuilt},
      {"side chains completed", &sideChainsCompleted},
      {"chain breaks", &chainBreaks},
      {"residues dropped", &residuesDropped},
  };
  for (const auto& list : lists)
    if (!list.second->empty())
      report("  %s: %d (%s)\n", list.first, (int)list.second->size(), listItems(*list.second).c_str());
  if (nucleotidesDropped + aminoAcidsDropped > 0)
    report("  kept: %d nucleotide(s), %d amino acid(s); dropped: %d nucleotide(s), %d amino acid(s)\n",
           nucleotidesKept, aminoAcidsKept, nucleotidesDropped, aminoAcidsDropped);
  else
    report("  kept: %d nucleotide(s), %d amino acid(s)\n", nucleotidesKept, aminoAcidsKept);
}
