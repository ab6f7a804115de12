#ifndef QUILLON_READ_PDB_HPP
#define QUILLON_READ_PDB_HPP

#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/StructureModel.hpp"

// One ATOM or HETATM record as read: its fixed columns, names with their
// blanks.
struct PdbAtom {
  int serial = 0;
  char name[5] = {0, 0, 0, 0, 0};     // columns 13-16
  char resName[5] = {0, 0, 0, 0, 0};  // columns 18-20
  char chainId = ' ';
  int resSeq = 0;
  Point3D coords;  // Å
  double occupancy = 1.0;
  double bfactor = 0.0;
};

struct T_residue_pointer {
  int firstAtom = 0;
  int nAtoms = 0;
};

struct T_chain_pointer {
  int firstAtom = 0;
  int nResidues = 0;
  int firstResidue = 0;
};

// A PDB file in memory: the fixed-column ATOM/HETATM records, grouped into
// residues (split where resSeq changes) and chains (split where the chain
// identifier changes). Every other record is skipped.
class T_read_pdb {
 public:
  // Reads the file, builds the tables, selects chain 0; returns n_atoms.
  int read_file(const char* filename);
  char get_chain_id(int chainIndex);
  int get_n_residues_in_chain(int chainIndex);
  int select_chain_for_reading(int chainIndex);
  // Residue r of the selected chain; see get_atom.
  int get_atom_from_selected_chain(PdbAtom* out, int r, const char* names);
  // Counts the atoms of a residue matching names ("P", "C4'|C4*", or a raw
  // blank-padded name); the first match is copied into out.
  int get_atom(PdbAtom* out, int residueIndex, const char* names);
  // Parses one line: 1 when it is an atom record.
  int fill_atom_strc(PdbAtom* atom, char* line);
  // The file read as a structure model: the same chains and residues, names
  // without blanks.
  StructureModel toModel(const char* source) const;

  std::vector<PdbAtom> atomTable;
  std::vector<T_residue_pointer> residueTable;
  std::vector<T_chain_pointer> chainTable;
  int n_atoms = 0;
  int n_residues = 0;
  int n_chains = 0;
  int selectedChain = 0;
};

// Reads a PDB file with the reader above into a structure model.
StructureModel readPdbModel(const char* filename);

// What keeps the coordinates of an ATOM or HETATM record from being read, or
// "" when they read. line is as fgets leaves it (its line feed, when it has
// one, counts as a column). Each of x, y and z (columns 31-38, 39-46, 47-54)
// must be one finite number with at most blanks around it: a value wider
// than its eight columns (below -999.999, or 10000 and above, with three
// decimals) pushes the fields after it along, and its last digits run on
// into the next field, which is said.
std::string pdbCoordinateProblem(const std::string& line);

// The UTF-8 byte-order mark that some editors put at the start of a file;
// it is no part of the first record.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Cuts text at the delimiters into items; more than three items end the
// process (alternatives of an atom name).
int split_string(char** items, char* text, const char* delimiters, int max_n_items);
// 1 when s contains a blank (code 32).
int are_there_spaces(const char* s);

#endif
