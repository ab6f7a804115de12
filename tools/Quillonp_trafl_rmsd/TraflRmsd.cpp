// Template layout and reference beads, both read with the library's PDB reader.
#include "TraflRmsd.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "core/Error.hpp"
#include "core/functions.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/read_pdb.hpp"

namespace {

const char* const kSugarName = "C4'|C4*";

// Base letter of a nucleotide residue name without blanks ("A" or "rA" is
// A, and so on for C, G, U); 0 for any other name.
char baseLetter(const char* name) {
  if (name[0] == 'r') ++name;
  if (name[0] == '\0' || name[1] != '\0') return 0;
  switch (name[0]) {
    case 'A':
    case 'C':
    case 'G':
    case 'U':
      return name[0];
    default:
      return 0;
  }
}

bool isPurine(char base) { return base == 'A' || base == 'G'; }

// A chain identifier in messages: itself, or "' ' (blank)" for a blank one,
// which would otherwise show as a gap.
std::string chainText(char id) { return id == ' ' ? "' ' (blank)" : std::string(1, id); }

// Names of the five beads of a nucleotide in trajectory order.
void beadNames(char base, const char* names[N_BEADS_PER_NUCLEOTIDE]) {
  names[0] = "P";
  names[1] = kSugarName;
  names[2] = isPurine(base) ? "N9" : "N1";
  names[3] = "C2";
  names[4] = isPurine(base) ? "C6" : "C4";
}

std::string residueNameOf(const PdbAtom& atom) {
  char name[sizeof(atom.resName) + 1];
  del_spaces(name, atom.resName);
  return name;
}

int residueNumberAt(const T_read_pdb& pdb, int chainIndex, int r) {
  const T_chain_pointer& chain = pdb.chainTable[chainIndex];
  return pdb.atomTable[pdb.residueTable[chain.firstResidue + r].firstAtom].resSeq;
}

int countAtoms(T_read_pdb* pdb, int r, const char* names) {
  PdbAtom scratch;
  return pdb->get_atom_from_selected_chain(&scratch, r, names);
}

// A residue holds a nucleotide when it has a phosphate or a C4' atom.
bool isNucleotideResidue(T_read_pdb* pdb, int r) {
  return countAtoms(pdb, r, "P") > 0 || countAtoms(pdb, r, kSugarName) > 0;
}

// Residue name of a nucleotide: that of its C4' record, else of its P record.
std::string nucleotideName(T_read_pdb* pdb, int r) {
  PdbAtom atom;
  if (pdb->get_atom_from_selected_chain(&atom, r, kSugarName) == 0)
    pdb->get_atom_from_selected_chain(&atom, r, "P");
  return residueNameOf(atom);
}

// Reads the file into pdb after checking that it can be read at all.
void readPdb(T_read_pdb* pdb, const char* kind, const char* path) {
  checkReadableFile(kind, path);
  pdb->read_file(path);
}

void readRnaChain(T_read_pdb* pdb, int c, const char* templatePath, TemplateChain* chain) {
  const int n = pdb->get_n_residues_in_chain(c);
  for (int r = 0; r < n; ++r) {
    PdbAtom sugar;
    if (pdb->get_atom_from_selected_chain(&sugar, r, kSugarName) == 0)
      fatal("template %s: chain %s, nucleotide %d (residue %d) has no C4' atom\n", templatePath,
            chainText(chain->chainId).c_str(), r + 1, residueNumberAt(*pdb, c, r));
    std::string name = residueNameOf(sugar);
    char base = baseLetter(name.c_str());
    if (base == 0)
      fatal("template %s: chain %s, nucleotide %d (residue %d): unrecognized nucleotide name %s\n",
            templatePath, chainText(chain->chainId).c_str(), r + 1, sugar.resSeq, name.c_str());
    chain->bases.push_back(base);
    chain->resSeq.push_back(sugar.resSeq);
  }
  chain->nPoints = N_BEADS_PER_NUCLEOTIDE * n;
}

void readProteinChain(T_read_pdb* pdb, int c, const char* templatePath, TemplateChain* chain) {
  const int n = pdb->get_n_residues_in_chain(c);
  for (int r = 0; r < n; ++r) {
    PdbAtom alpha;
    if (pdb->get_atom_from_selected_chain(&alpha, r, "CA") == 0)
      fatal("template %s: chain %s, residue %d (residue number %d) has no CA atom\n", templatePath,
            chainText(chain->chainId).c_str(), r + 1, residueNumberAt(*pdb, c, r));
    std::string name = residueNameOf(alpha);
    int type = res_pdbName_to_index(name.c_str());
    if (type < 0)
      fatal("template %s: chain %s, residue %d (residue number %d): unknown amino-acid name %s\n",
            templatePath, chainText(chain->chainId).c_str(), r + 1, alpha.resSeq, name.c_str());
    chain->nPoints += v_N_atoms_psAtoms[type];
  }
}

}  // namespace

void checkReadableFile(const char* kind, const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) fatal("cannot open %s file %s: %s\n", kind, path, strerror(errno));
  if (S_ISDIR(info.st_mode)) fatal("cannot open %s file %s: it is a directory\n", kind, path);
  FILE* f = fopen(path, "r");
  if (!f) fatal("cannot open %s file %s: %s\n", kind, path, strerror(errno));
  fclose(f);
}

TemplateLayout readTemplateLayout(const char* templatePath) {
  T_read_pdb pdb;
  readPdb(&pdb, "template", templatePath);
  TemplateLayout layout;
  std::map<char, int> seen;
  for (int c = 0; c < pdb.n_chains; ++c) {
    TemplateChain chain;
    chain.chainId = pdb.get_chain_id(c);
    chain.occurrence = ++seen[chain.chainId];
    chain.firstPoint = layout.nPoints;
    pdb.select_chain_for_reading(c);
    // Classified as the simulator does: phosphates or C4' atoms make an RNA
    // chain, CA atoms a protein chain.
    int nNucleotideAtoms = 0, nAlpha = 0;
    for (int r = 0; r < pdb.get_n_residues_in_chain(c); ++r) {
      nNucleotideAtoms += countAtoms(&pdb, r, "P") + countAtoms(&pdb, r, kSugarName);
      nAlpha += countAtoms(&pdb, r, "CA");
    }
    if (nNucleotideAtoms > 0 && nAlpha > 0)
      fatal("template %s: chain %s holds both nucleotide atoms (P, C4') and CA atoms\n", templatePath,
            chainText(chain.chainId).c_str());
    if (nNucleotideAtoms == 0 && nAlpha == 0)
      fatal("template %s: chain %s is neither RNA nor protein: it has no P, C4' or CA atom\n", templatePath,
            chainText(chain.chainId).c_str());
    chain.isRna = nNucleotideAtoms > 0;
    if (chain.isRna) {
      readRnaChain(&pdb, c, templatePath, &chain);
      layout.nNucleotides += (int)chain.bases.size();
    } else {
      readProteinChain(&pdb, c, templatePath, &chain);
    }
    layout.nPoints += chain.nPoints;
    layout.chains.push_back(chain);
  }
  if (layout.nNucleotides == 0) fatal("template %s holds no RNA nucleotide to superpose\n", templatePath);
  return layout;
}

std::vector<Point3D> readReferenceBeads(const char* referencePath, const char* templatePath,
                                        const TemplateLayout& layout) {
  T_read_pdb pdb;
  readPdb(&pdb, "reference", referencePath);
  // Reference chains that hold nucleotides, by identifier in file order.
  std::map<char, std::vector<int>> byId;
  for (int c = 0; c < pdb.n_chains; ++c) {
    pdb.select_chain_for_reading(c);
    for (int r = 0; r < pdb.get_n_residues_in_chain(c); ++r)
      if (isNucleotideResidue(&pdb, r)) {
        byId[pdb.get_chain_id(c)].push_back(c);
        break;
      }
  }

  std::vector<Point3D> beads;
  beads.reserve((size_t)N_BEADS_PER_NUCLEOTIDE * (size_t)layout.nNucleotides);
  for (const TemplateChain& chain : layout.chains) {
    if (!chain.isRna) continue;
    const char id = chain.chainId;
    const std::string idText = chainText(id);
    const std::vector<int>& candidates = byId[id];
    if ((int)candidates.size() < chain.occurrence) {
      if (chain.occurrence == 1)
        fatal("reference %s has no RNA chain %s, which the template %s holds\n", referencePath,
              idText.c_str(), templatePath);
      fatal("reference %s has %d RNA chain(s) with identifier %s, the template %s has more\n", referencePath,
            (int)candidates.size(), idText.c_str(), templatePath);
    }
    const int c = candidates[chain.occurrence - 1];
    pdb.select_chain_for_reading(c);
    std::vector<int> residues;  // nucleotide residues of the reference chain
    for (int r = 0; r < pdb.get_n_residues_in_chain(c); ++r)
      if (isNucleotideResidue(&pdb, r)) residues.push_back(r);
    if (residues.size() != chain.bases.size())
      fatal("chain %s: the template %s has %d nucleotides, the reference %s has %d\n", idText.c_str(),
            templatePath, (int)chain.bases.size(), referencePath, (int)residues.size());

    for (size_t k = 0; k < residues.size(); ++k) {
      const int r = residues[k];
      const int position = (int)k + 1;
      std::string name = nucleotideName(&pdb, r);
      if (baseLetter(name.c_str()) != chain.bases[k])
        fatal(
            "chain %s, nucleotide %d: the template %s has %c (residue %d), the reference %s has %s (residue "
            "%d)\n",
            idText.c_str(), position, templatePath, chain.bases[k], chain.resSeq[k], referencePath,
            name.c_str(), residueNumberAt(pdb, c, r));
      const char* names[N_BEADS_PER_NUCLEOTIDE];
      beadNames(chain.bases[k], names);
      for (const char* atomName : names) {
        PdbAtom atom;
        if (pdb.get_atom_from_selected_chain(&atom, r, atomName) == 0)
          fatal("reference %s: chain %s, nucleotide %d (residue %d) has no %s atom\n", referencePath,
                idText.c_str(), position, residueNumberAt(pdb, c, r), atomName);
        beads.push_back(atom.coords);
      }
    }
  }
  return beads;
}

std::vector<int> rnaPointIndices(const TemplateLayout& layout) {
  std::vector<int> indices;
  for (const TemplateChain& chain : layout.chains)
    if (chain.isRna)
      for (int i = 0; i < chain.nPoints; ++i) indices.push_back(chain.firstPoint + i);
  return indices;
}
