#ifndef QUILLON_BUILD_TRAININGSTRUCTURES_HPP
#define QUILLON_BUILD_TRAININGSTRUCTURES_HPP

// The experimental structures the builder's templates come from and its
// baseline is measured on: the chain table (rna_chains.tsv) with the split of
// its clusters (split.tsv), the nucleotides of a file's chains, their
// canonical base pairs and the pair frame of the A-form template.

#include <map>
#include <string>
#include <vector>

#include "build/BuildTemplates.hpp"

// One RNA chain of the chain table.
struct TrainingChain {
  std::string path;  // relative to the structures folder ("rna/1abc.pdb.gz")
  std::string chain;
  int length = 0;
  int cluster = 0;
  double weight = 0.0;  // 1 / cluster size
  bool derive = false;  // its cluster is marked derive (else validate)
};

// The chain table with each chain's role from the split, in table order.
std::vector<TrainingChain> readTrainingChains(const std::string& folder);

// The chains of one role (derive or validate) grouped by file, files and
// chains in table order.
struct TrainingFile {
  std::string path;
  std::vector<TrainingChain> chains;
  std::vector<std::string> chainNames() const;
};
std::vector<TrainingFile> trainingFiles(const std::vector<TrainingChain>& chains, bool derive);

// A nucleotide as read: the five beads and the atoms that recognise pairs
// and links.
struct TrainingNucleotide {
  int baseType = -1;  // 0 A, 1 C, 2 G, 3 U
  int number = 0;     // residue number in the file
  NucleotideBeads beads;
  bool hasP = false;  // P read (the 5'-terminal one is often missing)
  Point3D c1;         // C1'
  Point3D pairN;      // N1 of a purine, N3 of a pyrimidine
  Point3D wobbleO;    // O6 of G, O2 of U
  Point3D o3;         // O3'
  bool hasO3 = false;
  bool linkedToNext = false;  // O3' within 2.0 Å of the next nucleotide's P
};

// The A, C, G, U nucleotides of one chain of a structure file's first model
// that carry C4', the three base beads, C1' and the pairing nitrogen, in
// file order (first alternate location). Empty when the chain is absent.
struct TrainingStructure {
  std::map<std::string, std::vector<TrainingNucleotide>> chains;
};
TrainingStructure readTrainingStructure(const std::string& path, const std::vector<std::string>& chains);

// A-U or G-C in Watson-Crick geometry (pairing nitrogens 2.5-3.2 Å apart,
// C1' atoms 9.8-11.3 Å).
bool watsonCrickPair(const TrainingNucleotide& a, const TrainingNucleotide& b);
// Watson-Crick, or G-U wobble (G N1 to U O2 and G O6 to U N3 within
// 2.5-3.3 Å, C1' atoms 9.8-11.3 Å).
bool canonicalPair(const TrainingNucleotide& a, const TrainingNucleotide& b);

// The partner of each nucleotide in a Watson-Crick pair, or a canonical one
// withWobble (-1 for none); every nucleotide in at most one pair, the first
// found in order.
std::vector<int> pairPartners(const std::vector<TrainingNucleotide>& chain, bool withWobble);

// The pair frame of the A-form template for the pair (a, b), a on side 0;
// false when the bases give no y direction.
struct PairFrame {
  Point3D origin, axis[3];
  Point3D toLocal(const Point3D& p) const;
};
bool pairFrame(const TrainingNucleotide& a, const TrainingNucleotide& b, PairFrame* frame);

#endif
