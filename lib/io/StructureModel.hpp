#ifndef QUILLON_STRUCTUREMODEL_HPP
#define QUILLON_STRUCTUREMODEL_HPP

// A structure as read, free of any file format: chains of residues of named
// atoms. Every reader fills one and a system is set up from it; a writer of
// models prints one.

#include <string>
#include <vector>

#include "core/Point3D.hpp"

struct ModelAtom {
  std::string name;        // as in the file, without blanks ("P", "C4'", "CA")
  Point3D position;        // Å
  double occupancy = 1.0;  // 1.0 when the file gives none
  double bfactor = 0.0;    // Å^2, 0.0 when the file gives none
  int serial = 0;          // the file's atom number
  char altLoc = ' ';       // alternate location, ' ' for none
  bool hetero = false;     // a HETATM record
  std::string element;     // "" when the file gives none
};

struct ModelResidue {
  std::string name;  // without blanks ("G", "ALA")
  int number = 0;    // residue sequence number
  char insertionCode = ' ';
  std::vector<ModelAtom> atoms;  // file order

  // The number of atoms whose name is one of names, a list of alternatives
  // separated by '|' ("C4'|C4*"); *first (when given) is the first of them,
  // or null.
  int countAtoms(const char* names, const ModelAtom** first = nullptr) const;
};

struct ModelChain {
  std::string id;  // chain identifier
  std::vector<ModelResidue> residues;
};

// The one-letter identifier of a chain in messages and outputs.
inline char chainLetter(const ModelChain& chain) { return chain.id.empty() ? ' ' : chain.id[0]; }

struct StructureModel {
  std::string source;                // the file it was read from, for messages
  std::vector<std::string> remarks;  // free text a writer puts first
  std::vector<ModelChain> chains;

  int atomCount() const;
};

#endif
