#ifndef QUILLON_READ_PDB_HPP
#define QUILLON_READ_PDB_HPP

#include <vector>

#include "system/Atom.hpp"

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
  int get_atom_from_selected_chain(Atom* out, int r, const char* names);
  // Counts the atoms of a residue matching names ("P", "C4'|C4*", or a raw
  // blank-padded name); the first match is copied into out.
  int get_atom(Atom* out, int residueIndex, const char* names);
  // Parses one line: 1 when it is an atom record.
  int fill_atom_strc(Atom* atom, char* line);

  std::vector<Atom> atomTable;
  std::vector<T_residue_pointer> residueTable;
  std::vector<T_chain_pointer> chainTable;
  int n_atoms = 0;
  int n_residues = 0;
  int n_chains = 0;
  int selectedChain = 0;
};

// Cuts text at the delimiters into items; more than three items end the
// process (alternatives of an atom name).
int split_string(char** items, char* text, const char* delimiters, int max_n_items);
// 1 when s contains a blank (code 32).
int are_there_spaces(const char* s);

#endif
