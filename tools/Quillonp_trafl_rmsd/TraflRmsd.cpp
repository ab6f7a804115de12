// Template layout and reference beads, both read and set up with the
// library's structure reader, as the simulator reads its input.
#include "TraflRmsd.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "core/Error.hpp"
#include "system/EntireStructure.hpp"

namespace {

// Indexed by baseType: 0 is A, 1 is C, 2 is G and 3 is U.
const char kBaseLetters[] = "ACGU";  // by Nucleotide_Base3Atoms::baseType

// The residue number plus any insertion code: resSeq 12 with iCode 'A' gives "12A".
std::string residueText(const Atom& atom) {
  std::string text = std::to_string(atom.resSeq);
  if (atom.iCode != ' ') text += atom.iCode;
  return text;
}

// A chain identifier in messages: itself, or "' ' (blank)" for a blank one,
// which would otherwise show as a gap.
std::string chainText(const std::string& id) {
  // An empty identifier counts as blank too, since it has no character other than a space.
  return id.find_first_not_of(' ') == std::string::npos ? "' ' (blank)" : id;
}

}  // namespace

int FrameLayout::nucleotideCount() const {
  int n = 0;
  for (const RnaChainBeads& chain : rnaChains) n += (int)chain.bases.size();
  return n;
}

// stat runs first so a missing file reports its errno, and a directory is refused with its own
// message; the trial fopen then checks read permission, and the file is closed again.
void checkReadableFile(const char* kind, const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) fatal("cannot open %s file %s: %s\n", kind, path, strerror(errno));
  if (S_ISDIR(info.st_mode)) fatal("cannot open %s file %s: it is a directory\n", kind, path);
  FILE* f = fopen(path, "r");
  if (!f) fatal("cannot open %s file %s: %s\n", kind, path, strerror(errno));
  fclose(f);
}

FrameLayout readFrameLayout(const char* kind, const char* path, const StructureInput& input) {
  checkReadableFile(kind, path);
  // Only the layout is built: no force field, no data directory.
  EntireStructure system;
  system.createFromFile(path, 0, nullptr, input);

  FrameLayout layout;
  layout.source = path;
  // A frame has one point per atom of the set-up system, and the system's own coordinates are
  // copied in that same order.
  layout.nPoints = system.numberOfAtoms;
  system.currentCoordinates(&layout.points);
  std::map<std::string, int> seen;
  // first is the index of chain c's first point; it moves to chainEnds[c] after every chain, so
  // the points of a protein chain are skipped but still counted: after a protein chain ending at
  // 40, the RNA starts at point 40.
  int first = 0;  // the chain's first point: the topology closes one range per chain
  for (int c = 0; c < system.numberOfChains; ++c) {
    const int end = system.topology.chainEnds[(size_t)c];
    const ChainTypeIndex type = system.v_chainType_chainIndex[c];
    if (type.type == CHAIN_TYPE_RNA) {
      const RNAStructure& rna = *system.rnaStruct;
      RnaChainBeads chain;
      chain.chainId = rna.chainNames[(size_t)type.index];
      // Chains sharing an identifier are numbered in file order: two chains "A" get occurrences 1
      // and 2.
      chain.occurrence = ++seen[chain.chainId];
      int point = first;
      // An RNA chain covers the segments firstSegment[i] up to firstSegment[i+1], each holding
      // nucleotides first..last inclusive; point moves five per nucleotide, so the third
      // nucleotide of a chain starting at 40 begins at 50.
      for (int s = rna.firstSegment[(size_t)type.index]; s < rna.firstSegment[(size_t)type.index + 1]; ++s)
        for (int k = rna.chains[s].first; k <= rna.chains[s].last; ++k, point += N_BEADS_PER_NUCLEOTIDE) {
          const Nucleotide_Base3Atoms& nucleotide = rna.nucleotides[k];
          chain.bases.push_back(kBaseLetters[nucleotide.baseType]);
          chain.residues.push_back(residueText(nucleotide.atomC4));
          chain.firstPoints.push_back(point);
        }
      layout.rnaChains.push_back(chain);
    }
    first = end;
  }
  // A structure with only protein has nothing to superpose, so it ends the program here.
  if (layout.nucleotideCount() == 0) fatal("%s %s holds no RNA nucleotide to superpose\n", kind, path);
  return layout;
}

void matchRnaBeads(const FrameLayout& templateLayout, const FrameLayout& reference, std::vector<int>* framePoints,
                   std::vector<Point3D>* referenceBeads) {
  const char* templatePath = templateLayout.source.c_str();
  const char* referencePath = reference.source.c_str();
  // Reference RNA chains by identifier, in file order.
  std::map<std::string, std::vector<const RnaChainBeads*>> byId;
  // The lists keep file order, so a list's n-th entry is the reference chain with occurrence n.
  for (const RnaChainBeads& chain : reference.rnaChains) byId[chain.chainId].push_back(&chain);

  framePoints->clear();
  referenceBeads->clear();
  for (const RnaChainBeads& chain : templateLayout.rnaChains) {
    const std::string idText = chainText(chain.chainId);
    // operator[] gives an empty list for an identifier the reference lacks, which the check below
    // reports.
    const std::vector<const RnaChainBeads*>& candidates = byId[chain.chainId];
    // Not enough reference chains: the first message covers an identifier that is missing
    // altogether, the second one a template that holds more chains with that identifier than the
    // reference.
    if ((int)candidates.size() < chain.occurrence) {
      if (chain.occurrence == 1)
        fatal("reference %s has no RNA chain %s, which the template %s holds\n", referencePath, idText.c_str(),
              templatePath);
      fatal("reference %s has %d RNA chain(s) with identifier %s, the template %s has more\n", referencePath,
            (int)candidates.size(), idText.c_str(), templatePath);
    }
    const RnaChainBeads& other = *candidates[(size_t)chain.occurrence - 1];
    // Nucleotides are paired by position, so the counts must be equal and every base letter must
    // agree; residue numbers are not compared and appear only in messages.
    if (other.bases.size() != chain.bases.size())
      fatal("chain %s: the template %s has %d nucleotides, the reference %s has %d\n", idText.c_str(), templatePath,
            (int)chain.bases.size(), referencePath, (int)other.bases.size());
    for (size_t k = 0; k < chain.bases.size(); ++k) {
      if (other.bases[k] != chain.bases[k])
        fatal("chain %s, nucleotide %d: the template %s has %c (residue %s), the reference %s has %c (residue %s)\n",
              idText.c_str(), (int)k + 1, templatePath, chain.bases[k], chain.residues[k].c_str(), referencePath,
              other.bases[k], other.residues[k].c_str());
      // Each nucleotide adds its five consecutive bead indices and the reference's five beads at
      // the reference's own indices, so both vectors grow in step, five entries per nucleotide.
      for (int b = 0; b < N_BEADS_PER_NUCLEOTIDE; ++b) {
        framePoints->push_back(chain.firstPoints[k] + b);
        referenceBeads->push_back(reference.points[(size_t)(other.firstPoints[k] + b)]);
      }
    }
  }
}
