// Reading the training structures with gemmi: first model, first alternate
// location, standard nucleotides and the twenty amino acids only.
#include <algorithm>
#include <exception>
#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/resinfo.hpp>

#include "Potentials.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

namespace {

// The first record of the atom name in the residue: with alternate locations
// that is the first location, as the file lists it.
const gemmi::Atom* firstAtom(const gemmi::Residue& res, const char* name) {
  // Linear scan over the residue's atoms; the returned pointer points into res.atoms and is null
  // when no atom has that name, which every caller tests before use.
  for (const gemmi::Atom& a : res.atoms)
    if (a.name == name) return &a;
  return nullptr;
}

// Dereferences without a check, so callers pass only pointers already tested non-null.
Point3D toPoint(const gemmi::Atom* a) { return Point3D(a->pos.x, a->pos.y, a->pos.z); }

// Only the four standard names map to 0 to 3; a modified nucleotide gets -1, so readNucleotide
// reads its backbone but not its base.
int baseTypeOfName(const std::string& name) {
  if (name == "A") return 0;
  if (name == "C") return 1;
  if (name == "G") return 2;
  if (name == "U") return 3;
  return -1;
}

// A residue that belongs to a nucleic-acid polymer: a standard or modified
// nucleotide (it has a P or a C4'); ions, ligands and waters are not.
bool isNucleotideLike(const gemmi::Residue& res) {
  // A standard name qualifies even without atoms; any other residue qualifies only through a C4'
  // in the primed or the older asterisk spelling.
  if (baseTypeOfName(res.name) >= 0) return true;
  return firstAtom(res, "C4'") != nullptr || firstAtom(res, "C4*") != nullptr;
}

RnaResidueRead readNucleotide(const gemmi::Residue& res) {
  RnaResidueRead r;
  r.baseType = baseTypeOfName(res.name);
  // Each sugar atom is looked up under the primed name first, then under the asterisk name.
  const gemmi::Atom* p = firstAtom(res, "P");
  const gemmi::Atom* c4 = firstAtom(res, "C4'");
  if (!c4) c4 = firstAtom(res, "C4*");
  const gemmi::Atom* o3 = firstAtom(res, "O3'");
  if (!o3) o3 = firstAtom(res, "O3*");
  if (p) {
    r.hasP = true;
    r.P = toPoint(p);
  }
  if (o3) {
    r.hasO3 = true;
    r.O3 = toPoint(o3);
  }
  {
    // One row per backbone atom, new name then old name; the row index k is the slot in
    // r.backbone.
    static const char* const names[12][2] = {{"P", "P"},     {"OP1", "O1P"}, {"OP2", "O2P"}, {"O5'", "O5*"},
                                             {"C5'", "C5*"}, {"C4'", "C4*"}, {"O4'", "O4*"}, {"C3'", "C3*"},
                                             {"O3'", "O3*"}, {"C2'", "C2*"}, {"O2'", "O2*"}, {"C1'", "C1*"}};
    r.hasBackbone = true;
    // The loop stops at the first missing atom, so hasBackbone is false and later slots stay
    // unset: if O4' (k = 6) is missing, slots 0 to 5 are filled.
    for (int k = 0; k < 12 && r.hasBackbone; ++k) {
      const gemmi::Atom* a = firstAtom(res, names[k][0]);
      if (!a) a = firstAtom(res, names[k][1]);
      if (a) r.backbone[(size_t)k] = toPoint(a);
      r.hasBackbone = a != nullptr;
    }
  }
  // Modified nucleotides return here, before complete can be set.
  if (r.baseType < 0) return r;
  // Purines A (0) and G (2) use N9 and C6, pyrimidines N1 and C4; completeness also needs P, so a
  // residue without a phosphate is never complete.
  const bool purine = r.baseType == 0 || r.baseType == 2;
  const gemmi::Atom* n = firstAtom(res, purine ? "N9" : "N1");
  const gemmi::Atom* c2 = firstAtom(res, "C2");
  const gemmi::Atom* c46 = firstAtom(res, purine ? "C6" : "C4");
  if (p && c4 && n && c2 && c46) {
    r.complete = true;
    r.C4 = toPoint(c4);
    r.N = toPoint(n);
    r.C2 = toPoint(c2);
    r.C4C6 = toPoint(c46);
  }
  return r;
}

ProteinResidueRead readAminoAcid(const gemmi::Residue& res) {
  ProteinResidueRead r;
  r.residueType = res_pdbName_to_index(res.name.c_str());
  // A negative index ends the read with no pseudo-atoms.
  if (r.residueType < 0) return r;
  const int nPs = v_N_atoms_psAtoms[r.residueType];
  std::vector<Point3D> sums(nPs);
  std::vector<int> counts(nPs, 0);
  r.psAtomTypes.assign(nPs, 0);
  // The table ends at an entry with a negative psAtomIndex; several atoms may share one
  // pseudo-atom index, and their positions are summed, then averaged below.
  for (const T_atomName_psAtomInd* e = v_AtomNames_psAtomInds[r.residueType]; e->psAtomIndex >= 0; ++e) {
    const gemmi::Atom* a = firstAtom(res, e->atomName);
    // Any listed atom missing leaves the residue incomplete and without psAtoms.
    if (!a) return r;  // incomplete
    sums[e->psAtomIndex] = sums[e->psAtomIndex] + toPoint(a);
    counts[e->psAtomIndex]++;
    r.psAtomTypes[e->psAtomIndex] = e->psAtomType;
  }
  r.psAtoms.resize(nPs);
  // Each pseudo-atom needs at least one atom; two atoms at x = 1 and x = 3 give x = 2.
  for (int k = 0; k < nPs; ++k) {
    if (counts[k] == 0) return r;
    r.psAtoms[k] = sums[k] / (double)counts[k];
  }
  // Pseudo-atom 0 serves as CA.
  r.CA = r.psAtoms[0];
  r.complete = true;
  return r;
}

}  // namespace

// Returns false with reason set only when the file cannot be parsed or has no model; otherwise
// true, even if no chain is read.
bool readStructure(const std::string& folder, const std::string& relPath,
                   const std::map<std::string, ChainListing>& rnaChains, bool readProtein, StructureRead* out,
                   std::string* reason, Manifest* manifest) {
  out->path = relPath;
  gemmi::Structure st;
  try {
    // MaybeGzipped accepts gzipped files too; parse errors arrive as exceptions and become the
    // reason.
    st = gemmi::read_structure(gemmi::MaybeGzipped(folder + "/" + relPath));
  } catch (const std::exception& e) {
    *reason = std::string("unreadable: ") + e.what();
    return false;
  }
  if (st.models.empty()) {
    *reason = "no model";
    return false;
  }
  // mmCIF files may hold several gemmi chains of one author chain name
  // (polymer, ligands, waters): residues of one name are read as one chain.
  const gemmi::Model& model = st.models[0];
  // Unique chain names in first-seen order.
  std::vector<std::string> names;
  for (const gemmi::Chain& chain : model.chains)
    if (std::find(names.begin(), names.end(), chain.name) == names.end()) names.push_back(chain.name);
  for (const std::string& name : names) {
    auto listed = rnaChains.find(name);
    // A chain listed as RNA is read only as RNA, never as protein.
    if (listed != rnaChains.end()) {
      RnaChainRead rc;
      rc.chainId = name;
      rc.clusterSize = listed->second.clusterSize;
      rc.cluster = listed->second.cluster;
      // Each chain of a cluster gets an equal share: a cluster of 4 gives 0.25 each.
      rc.weight = 1.0 / rc.clusterSize;
      for (const gemmi::Chain& chain : model.chains) {
        if (chain.name != name) continue;
        const gemmi::Residue* prevRes = nullptr;
        for (const gemmi::Residue& res : chain.residues) {
          // The seqid test compares only with the last kept residue, so alternates are skipped
          // only when adjacent.
          if (!isNucleotideLike(res)) continue;
          // A second residue at the same number is an alternate residue.
          if (prevRes && prevRes->seqid == res.seqid) continue;
          prevRes = &res;
          rc.residues.push_back(readNucleotide(res));
        }
      }
      int complete = 0;
      for (const RnaResidueRead& r : rc.residues) complete += r.complete ? 1 : 0;
      manifest->add("rna\t" + relPath + "\t" + name + "\tresidues " + std::to_string(rc.residues.size()) +
                    "\tcomplete " + std::to_string(complete) + "\tweight 1/" +
                    std::to_string(rc.clusterSize));
      out->rnaChains.push_back(std::move(rc));
      continue;
    }
    // With readProtein false, only listed RNA chains are read.
    if (!readProtein) continue;
    ProteinChainRead pc;
    pc.chainId = name;
    int complete = 0;
    for (const gemmi::Chain& chain : model.chains) {
      if (chain.name != name) continue;
      const gemmi::Residue* prevRes = nullptr;
      for (const gemmi::Residue& res : chain.residues) {
        // Residues gemmi tabulates as amino acids are kept; readAminoAcid then decides whether its
        // own table knows the name.
        gemmi::ResidueInfo info = gemmi::find_tabulated_residue(res.name);
        if (!info.is_amino_acid()) continue;
        if (prevRes && prevRes->seqid == res.seqid) continue;
        prevRes = &res;
        pc.residues.push_back(readAminoAcid(res));
        if (pc.residues.back().complete) ++complete;
      }
    }
    // Chains with no amino acid are dropped without a manifest line, whereas listed RNA chains are
    // recorded even when empty.
    if (pc.residues.empty()) continue;
    manifest->add("protein\t" + relPath + "\t" + name + "\tresidues " + std::to_string(pc.residues.size()) +
                  "\tcomplete " + std::to_string(complete));
    out->proteinChains.push_back(std::move(pc));
  }
  return true;
}
