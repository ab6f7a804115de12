// Quillonp_allatom_check: reads an all-atom model (PDB or mmCIF, through
// gemmi) and prints its geometry as the all-atom reconstruction is judged:
// heavy atoms per nucleotide, bonds within 0.1 Å of ideal, inter-residue
// contacts closer than 2.0 Å, the longest O3'-P link; with a reference
// structure, the heavy-atom RMSD to it over the atoms both hold.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "build/AllAtom.hpp"
#include "core/Error.hpp"
#include "core/Superposition.hpp"
#include "io/StructureReader.hpp"

namespace {

const char* kUsage =
    "usage: Quillonp_allatom_check MODEL [REFERENCE] [--chain C]\n"
    "\n"
    "Prints one line of name=value fields: nucleotides, atoms_per_nt, bonds,\n"
    "bonds_near_ideal (share within 0.1 A of ideal), clashes_per_10nt (inter-\n"
    "residue heavy-atom pairs closer than 2.0 A, links excepted), closest,\n"
    "longest_link, stereocentres and wrong_chirality (ribose C1', C3', C4'\n"
    "whose improper has the sign of an L-ribose); with a reference also matched (atoms of the same chain,\n"
    "residue number, insertion code and name in both) and rmsd (A, after\n"
    "optimal superposition); when amino acids match, protein_matched and\n"
    "protein_rmsd (their atoms alone, superposed on their own) and\n"
    "protein_backbone_rmsd (N, CA, C and O alone). --chain C keeps chain C of\n"
    "both files.\n";

// The key joins chain id, residue number with insertion code, and atom name, e.g. "A|12|C4'" or
// "A|12B|C4'"; model and reference atoms pair up when their keys are equal.
std::string atomKey(const ModelChain& c, const ModelResidue& r, const ModelAtom& a) {
  return c.id + "|" + std::to_string(r.number) + r.insertionCode + "|" + a.name;
}

// An empty name keeps every chain. Otherwise all chains with that id stay, in order, and a model
// without one is an error.
void keepChain(StructureModel* model, const std::string& chain) {
  if (chain.empty()) return;
  std::vector<ModelChain> kept;
  for (ModelChain& c : model->chains)
    if (c.id == chain) kept.push_back(c);
  if (kept.empty()) throw Error(model->source + ": no chain " + chain);
  model->chains = kept;
}

// The nucleotides of a model as read carry no parent: a residue named A, C,
// G or U is its own, any other keeps its name.
int run(int argc, char** argv) {
  std::vector<std::string> files;
  std::string chain;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Help anywhere on the line returns before any file is read.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // "--chain" as the last word has no value, so it falls to the unknown-option branch below.
    if (a == "--chain" && i + 1 < argc) {
      chain = argv[++i];
    } else if (a.rfind("--chain=", 0) == 0) {
      chain = a.substr(8);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
      return 1;
    } else {
      files.push_back(a);
    }
  }
  // One model is required, plus at most one reference.
  if (files.empty() || files.size() > 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  StructureModel model = readStructureFile(files[0]);
  keepChain(&model, chain);
  // Breaks between nucleotides: a residue whose P is farther than 2.0 Å
  // from the O3' before is not linked to it.
  for (ModelChain& c : model.chains)
    for (size_t k = 1; k < c.residues.size(); ++k) {
      const ModelAtom *o3 = nullptr, *p = nullptr;
      c.residues[k - 1].countAtoms("O3'", &o3);
      c.residues[k].countAtoms("P", &p);
      const ModelAtom *cc = nullptr, *n = nullptr;
      c.residues[k - 1].countAtoms("C", &cc);
      c.residues[k].countAtoms("N", &n);
      // Either an O3'-P or a C-N distance under 2.0 Å joins two residues, so one pass serves
      // nucleic acids and proteins. countAtoms leaves a pointer null when the atom is absent, and
      // that counts as no link.
      const bool rnaLink = o3 && p && o3->position.distance(p->position) < 2.0;
      const bool peptide = cc && n && cc->position.distance(n->position) < 2.0;
      // Residue 0 of each chain keeps its breakBefore as read.
      c.residues[k].breakBefore = !rnaLink && !peptide;
    }
  const AllAtomGeometry g = measureAllAtomGeometry(model);
  // Each ratio is 0 when its denominator is 0. Clashes are scaled per ten nucleotides, e.g. 3
  // clashes over 30 nucleotides print 1.000.
  std::printf(
      "nucleotides=%d atoms_per_nt=%.2f bonds=%d bonds_near_ideal=%.4f clashes_per_10nt=%.3f closest=%.3f "
      "longest_link=%.3f stereocentres=%d wrong_chirality=%d",
      g.nucleotides, g.nucleotides ? (double)g.heavyAtoms / g.nucleotides : 0.0, g.bonds,
      g.bonds ? (double)g.bondsNearIdeal / g.bonds : 0.0,
      g.nucleotides ? 10.0 * g.clashes / g.nucleotides : 0.0, g.closestContact, g.longestLink,
      g.stereocentres, g.wrongChirality);
  if (files.size() == 2) {
    StructureModel reference = readStructureFile(files[1]);
    keepChain(&reference, chain);
    std::map<std::string, Point3D> wanted;
    for (const ModelChain& c : reference.chains)
      for (const ModelResidue& r : c.residues)
        for (const ModelAtom& a : r.atoms)
          if (a.element != "H" && a.element != "D") wanted.emplace(atomKey(c, r, a), a.position);
    std::vector<Point3D> mine, theirs, mineProtein, theirsProtein, mineBackbone, theirsBackbone;
    for (const ModelChain& c : model.chains)
      for (const ModelResidue& r : c.residues) {
        // A residue counts as an amino acid when it has CA and no C4'.
        const bool aminoAcid = r.countAtoms("CA") > 0 && r.countAtoms("C4'") == 0;
        for (const ModelAtom& a : r.atoms) {
          auto it = wanted.find(atomKey(c, r, a));
          // Atoms absent from the reference, hydrogens among them, stay unmatched.
          if (it == wanted.end()) continue;
          mine.push_back(a.position);
          theirs.push_back(it->second);
          if (!aminoAcid) continue;
          mineProtein.push_back(a.position);
          theirsProtein.push_back(it->second);
          if (a.name == "N" || a.name == "CA" || a.name == "C" || a.name == "O") {
            mineBackbone.push_back(a.position);
            theirsBackbone.push_back(it->second);
          }
        }
      }
    // With no matched atoms, rmsd prints as 0.
    std::printf(" matched=%zu rmsd=%.3f", mine.size(), mine.empty() ? 0.0 : superposedRmsd(mine, theirs));
    // Backbone atoms are a subset of the protein ones, so a nonempty backbone list means both
    // protein lists are nonempty.
    if (!mineBackbone.empty())
      std::printf(" protein_matched=%zu protein_rmsd=%.3f protein_backbone_rmsd=%.3f", mineProtein.size(),
                  superposedRmsd(mineProtein, theirsProtein), superposedRmsd(mineBackbone, theirsBackbone));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runMain([&] { return run(argc, argv); });
}
