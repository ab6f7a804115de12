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

extern const char v_fasta_names_indexOrdered[N_RES_TYPES + 1];  // "GASCVTIPMDNLKEQRHFYW"
extern const T_res_name v_res_names[N_RES_TYPES];               // sorted by PDB name
extern const int v_N_atoms_psAtoms[N_RES_TYPES];
extern const int v_N_atoms_allAtoms[N_RES_TYPES];
extern const T_atomName_psAtomInd* const v_AtomNames_psAtomInds[N_RES_TYPES];  // ended by {"", -1, -1}
extern const char v_psA_names_indexOrdered[N_PS_ATOM_TYPES][5];                // "GLY0" ... "TRP5"
extern const T_psA_bond* const v_psA_bonds[N_RES_TYPES];                       // ended by {-1, -1}
extern const char v_baseType2fastaName[5];                                     // "ACGU"

// Heavy-atom lists and pseudo-atom bond lists of each residue type, as
// gathered by v_AtomNames_psAtomInds and v_psA_bonds.
extern const T_atomName_psAtomInd GLY_atoms_list[];
extern const T_atomName_psAtomInd ALA_atoms_list[];
extern const T_atomName_psAtomInd SER_atoms_list[];
extern const T_atomName_psAtomInd CYS_atoms_list[];
extern const T_atomName_psAtomInd VAL_atoms_list[];
extern const T_atomName_psAtomInd THR_atoms_list[];
extern const T_atomName_psAtomInd ILE_atoms_list[];
extern const T_atomName_psAtomInd PRO_atoms_list[];
extern const T_atomName_psAtomInd MET_atoms_list[];
extern const T_atomName_psAtomInd ASP_atoms_list[];
extern const T_atomName_psAtomInd ASN_atoms_list[];
extern const T_atomName_psAtomInd LEU_atoms_list[];
extern const T_atomName_psAtomInd LYS_atoms_list[];
extern const T_atomName_psAtomInd GLU_atoms_list[];
extern const T_atomName_psAtomInd GLN_atoms_list[];
extern const T_atomName_psAtomInd ARG_atoms_list[];
extern const T_atomName_psAtomInd HIS_atoms_list[];
extern const T_atomName_psAtomInd PHE_atoms_list[];
extern const T_atomName_psAtomInd TYR_atoms_list[];
extern const T_atomName_psAtomInd TRP_atoms_list[];
extern const T_psA_bond GLY_psA_bonds[];
extern const T_psA_bond ALA_psA_bonds[];
extern const T_psA_bond SER_psA_bonds[];
extern const T_psA_bond CYS_psA_bonds[];
extern const T_psA_bond VAL_psA_bonds[];
extern const T_psA_bond THR_psA_bonds[];
extern const T_psA_bond ILE_psA_bonds[];
extern const T_psA_bond PRO_psA_bonds[];
extern const T_psA_bond MET_psA_bonds[];
extern const T_psA_bond ASP_psA_bonds[];
extern const T_psA_bond ASN_psA_bonds[];
extern const T_psA_bond LEU_psA_bonds[];
extern const T_psA_bond LYS_psA_bonds[];
extern const T_psA_bond GLU_psA_bonds[];
extern const T_psA_bond GLN_psA_bonds[];
extern const T_psA_bond ARG_psA_bonds[];
extern const T_psA_bond HIS_psA_bonds[];
extern const T_psA_bond PHE_psA_bonds[];
extern const T_psA_bond TYR_psA_bonds[];
extern const T_psA_bond TRP_psA_bonds[];

// Type index of a PDB residue name (blanks removed), or -1.
int res_pdbName_to_index(const char* name);
// One-letter code of a type index; ends the process outside 0..19.
char res_index_to_fastaName(int index);

#endif
