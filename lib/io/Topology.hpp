#ifndef QUILLON_TOPOLOGY_HPP
#define QUILLON_TOPOLOGY_HPP

#include <string>
#include <utility>
#include <vector>

// What the writers need to know of a system besides its coordinates, fixed for
// a whole run: every written atom in output order with the identity it was
// read with, where each chain ends, the CONECT records and the bonds list. A
// system hands it out once; each frame then comes as one coordinate per atom.
struct TopologyAtom {
  int serial = 0;           // atom serial number of the input
  std::string name;         // atom name without blanks ("P", "C4'", "CA", "ALA1")
  std::string residueName;  // residue name without blanks ("G", "ALA")
  std::string chainId;      // chain identifier, one character in PDB files, longer in mmCIF
  int residueNumber = 0;
  char insertionCode = ' ';  // ' ' for none
  std::string element;       // element symbol ("P", "C", "N")
  double occupancy = 1.0;
  double bfactor = 0.0;  // Å^2
};

struct Topology {
  std::vector<TopologyAtom> atoms;
  // Index after the last atom of each chain, in output order.
  std::vector<int> chainEnds;
  // CONECT records in output order: serial numbers, the atom first and then
  // the atoms bonded to it.
  std::vector<std::vector<int>> conects;
  // The bonds list: pairs of 0-based atom indices into atoms.
  std::vector<std::pair<int, int>> bonds;
};

#endif
