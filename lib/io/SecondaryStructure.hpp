#ifndef QUILLON_SECONDARYSTRUCTURE_HPP
#define QUILLON_SECONDARYSTRUCTURE_HPP

// What a user gives to fold an RNA: the chains' sequences and the base
// pairs of its secondary structure, and distance restraints between
// coarse-grained atoms.

#include <string>
#include <vector>

// One RNA chain to be built: its identifier (one character for PDB output,
// longer ones write mmCIF) and its sequence of A, C, G and U.
struct ChainSequence {
  std::string id;
  std::string sequence;
};

// A base pair: positions in the chains' sequences joined in order (0-based),
// first < second, and the bracket kind it was written with: '(' for the
// nested structure, '[', '{' or '<' for pseudoknots.
struct BasePair {
  int first = 0;
  int second = 0;
  char bracket = '(';
};

struct SecondaryStructure {
  std::vector<ChainSequence> chains;
  std::vector<BasePair> pairs;  // sorted by first

  int length() const {
    int n = 0;
    for (const ChainSequence& chain : chains) n += (int)chain.sequence.size();
    return n;
  }
};

// A distance restraint between two coarse-grained atoms, flat between lower
// and upper (Å) and harmonic outside, with its weight. An atom is named by
// its chain, residue number (and insertion code) and one of the model's
// atom names: P, C4', N (N9 or N1), C2, C4/C6 (C6 of a purine, C4 of a
// pyrimidine) or MB (the middle point of the base, between N and C4/C6).
struct RestraintAtom {
  std::string chain;
  int residue = 0;
  char insertionCode = ' ';
  std::string atom;
};

struct DistanceRestraint {
  RestraintAtom a, b;
  double lower = 0.0;
  double upper = 0.0;
  double weight = 1.0;
  int line = 0;  // in its file, for messages
};

#endif
