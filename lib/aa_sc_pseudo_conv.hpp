#ifndef QUILLON_AA_SC_PSEUDO_CONV_HPP
#define QUILLON_AA_SC_PSEUDO_CONV_HPP

// Constant naming tables: amino-acid residue types and their pseudo-atoms,
// pseudo-atom names and bonds, and the nucleotide base letters.

struct T_res_name {
  char pdbName[4];
  char fastaName;
  int index;
};

struct T_atomName_psAtomInd {
  char atomName[8];
  int psAtomIndex;  // pseudo-atom index within the residue
  int psAtomType;   // pseudo-atom type 0-63
};

struct T_psA_bond {
  int a, b;
};

constexpr int N_RES_TYPES = 20;
constexpr int N_PS_ATOM_TYPES = 64;

extern const char v_fasta_names_indexOrdered[N_RES_TYPES + 1];     // "GASCVTIPMDNLKEQRHFYW"
extern const T_res_name v_res_names[N_RES_TYPES];                  // sorted by PDB name
extern const int v_N_atoms_psAtoms[N_RES_TYPES];
extern const int v_N_atoms_allAtoms[N_RES_TYPES];
extern const T_atomName_psAtomInd* const v_AtomNames_psAtomInds[N_RES_TYPES];  // ended by {"", -1, -1}
extern const char v_psA_names_indexOrdered[N_PS_ATOM_TYPES][5];    // "GLY0" ... "TRP5"
extern const T_psA_bond* const v_psA_bonds[N_RES_TYPES];           // ended by {-1, -1}
extern const char v_baseType2fastaName[5];                         // "ACGU"

// Type index of a PDB residue name (blanks removed), or -1.
int res_pdbName_to_index(const char* name);
// One-letter code of a type index; ends the process outside 0..19.
char res_index_to_fastaName(int index);

#endif
