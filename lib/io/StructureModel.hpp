#ifndef QUILLON_STRUCTUREMODEL_HPP
#define QUILLON_STRUCTUREMODEL_HPP

// A structure as read, free of any file format: chains of residues of named
// atoms. Every reader fills one and a system is set up from it; a writer of
// models prints one.

#include <map>
#include <string>
#include <vector>

#include "core/Point3D.hpp"

struct ModelAtom {
  std::string name;  // as in the file, without blanks ("P", "C4'", "CA")
  // The atom of the standard residue this one stands for, when it differs
  // from its name (set by the preparation: the C5 of pseudouridine, bonded
  // to C1', plays uracil's N1); empty when it is its name.
  std::string role;
  Point3D position;        // Å
  double occupancy = 1.0;  // 1.0 when the file gives none
  double bfactor = 0.0;    // Å^2, 0.0 when the file gives none
  int serial = 0;          // the file's atom number
  char altLoc = ' ';       // alternate location, ' ' for none
  bool hetero = false;     // a HETATM record
  std::string element;     // "" when the file gives none

  const std::string& roleName() const { return role.empty() ? name : role; }
};

struct ModelResidue {
  std::string name;  // as in the file, without blanks ("G", "ALA", "PSU")
  // The standard residue this one stands for, when it differs from its name
  // (set by the preparation: "U" for PSU, "G" for OMG); empty when it is its
  // name.
  std::string standardName;
  int number = 0;  // residue sequence number
  char insertionCode = ' ';
  // The chain is broken between the previous residue and this one (set by
  // the preparation from the geometry): no bond joins them.
  bool breakBefore = false;
  std::vector<ModelAtom> atoms;  // file order
  // The atoms beside this residue at the end of its chain segment that
  // belong to no residue, as a snapshot records them ("P" and "C4'" after a
  // last nucleotide, "CA" before a first or after a last amino acid; only
  // name and position are set); empty for other files, and a system then
  // places them by rule.
  std::vector<ModelAtom> endAtoms;
  // The end atom of that name, or null.
  const ModelAtom* endAtom(const char* atomName) const;

  const std::string& standard() const { return standardName.empty() ? name : standardName; }
  // The number of atoms whose role (roleName()) is one of names, a list of
  // alternatives separated by '|' ("C4'|C4*"); *first (when given) is the
  // first of them, or null.
  int countAtoms(const char* names, const ModelAtom** first = nullptr) const;
};

struct ModelChain {
  std::string id;  // chain identifier
  std::vector<ModelResidue> residues;
};

// An unbroken stretch of a chain: residues firstResidue .. firstResidue +
// count - 1.
struct ChainSegment {
  const ModelChain* chain;
  int firstResidue, count;
};

// A residue's number with its insertion code, as messages print it ("12",
// "12A").
std::string residueNumberText(const ModelResidue& residue);

// The one-letter identifier of a chain, as the atoms of the simulated state
// carry it.
inline char chainLetter(const ModelChain& chain) { return chain.id.empty() ? ' ' : chain.id[0]; }
// The identifier of a chain in messages, whole ("A", "S1"); a blank one (PDB
// files of one chain often leave column 22 blank) as "' ' (blank)", which
// would otherwise show as a gap ("chain  : residue 1 ...").
inline const char* chainName(const ModelChain& chain) {
  return chain.id.find_first_not_of(' ') == std::string::npos ? "' ' (blank)" : chain.id.c_str();
}

struct StructureModel {
  std::string source;                // the file it was read from, for messages
  std::vector<std::string> remarks;  // free text a writer puts first
  std::vector<ModelChain> chains;
  // The modified residues the file itself names with their standard parent
  // (PDB MODRES records, mmCIF _pdbx_struct_mod_residue): name -> parent.
  std::map<std::string, std::string> modifiedResidues;

  int atomCount() const;
};

// Farthest a start structure's atom may lie from the origin in any
// coordinate (Å): beyond it a structure is no molecule (a coordinate of 1e18
// gives energies that are not numbers).
constexpr double MAX_COORDINATE = 1.0e5;
// Closest two atoms of one residue may lie (Å): atoms at one point (a model
// collapsed to the origin) give energies that are not numbers.
constexpr double MIN_ATOM_SEPARATION = 0.01;

// Ends the program when an atom of the model lies beyond MAX_COORDINATE,
// naming the file, the chain, the residue and the atom (a file is checked as
// read, before the preparation takes such an atom for a chain break).
void refuseAtomsBeyondReach(const StructureModel& model);
// Ends the program when the model cannot start a simulation: an atom beyond
// MAX_COORDINATE, or two atoms of one residue closer than
// MIN_ATOM_SEPARATION; the message names the file, the chain, the residue
// and the atoms.
void refuseDegenerateGeometry(const StructureModel& model);

// The segments of the chains listed (indices into model.chains), in order:
// one per stretch between breaks (ModelResidue::breakBefore), one empty
// segment for an empty chain. firstSegment gets, per listed chain, the index
// of its first segment, and the segment count at the end.
std::vector<ChainSegment> chainSegments(const StructureModel& model, const int* chainIndices, int count,
                                        std::vector<int>* firstSegment);

#endif
