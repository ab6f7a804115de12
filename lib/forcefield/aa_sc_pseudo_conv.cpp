/*
 * Fixed tables for twenty amino acid residue types and their coarse pseudo-atom model, together
 * with two lookups. A residue's index is its position in the one-letter string
 * "GASCVTIPMDNLKEQRHFYW". The per-residue tables are arrays in that order. The PDB name table is
 * sorted alphabetically instead, and each entry carries the index back. Each residue's atom list
 * and bond list ends with a sentinel entry holding -1, so callers walk a list until they reach
 * that sentinel. Pseudo-atom types number 0 to 63 across all residues, in index order.
 */
#include "forcefield/aa_sc_pseudo_conv.hpp"

#include <cstring>

#include "core/Error.hpp"

// Character i is the one-letter code of residue index i. The extra element holds the string
// terminator.
const char v_fasta_names_indexOrdered[N_RES_TYPES + 1] = "GASCVTIPMDNLKEQRHFYW";

// Sorted by PDB name so that res_pdbName_to_index can bisect.
const T_res_name v_res_names[N_RES_TYPES] = {
    {"ALA", 'A', 1},  {"ARG", 'R', 15}, {"ASN", 'N', 10}, {"ASP", 'D', 9},  {"CYS", 'C', 3},
    {"GLN", 'Q', 14}, {"GLU", 'E', 13}, {"GLY", 'G', 0},  {"HIS", 'H', 16}, {"ILE", 'I', 6},
    {"LEU", 'L', 11}, {"LYS", 'K', 12}, {"MET", 'M', 8},  {"PHE", 'F', 17}, {"PRO", 'P', 7},
    {"SER", 'S', 2},  {"THR", 'T', 5},  {"TRP", 'W', 19}, {"TYR", 'Y', 18}, {"VAL", 'V', 4},
};

//                                          G  A  S  C  V  T  I  P  M  D  N  L  K  E  Q  R  H  F  Y  W
const int v_N_atoms_psAtoms[N_RES_TYPES] = {1, 2, 2, 2, 2, 2, 3, 2, 3, 3, 3, 3, 3, 3, 3, 5, 5, 5, 6, 6};
// Each count equals the number of entries before the sentinel in that residue's atom list below,
// for example 7 for ARG. The pseudo-atom counts above likewise equal the distinct pseudo-atom
// indices in the list.
const int v_N_atoms_allAtoms[N_RES_TYPES] = {1, 2, 3, 3, 4, 4, 5, 4, 5, 5, 5, 5, 6, 6, 6, 7, 5, 5, 6, 6};

// {heavy atom, pseudo-atom index within the residue, pseudo-atom type}. The
// type is the index plus the pseudo-atom count of every earlier residue type.
const T_atomName_psAtomInd GLY_atoms_list[] = {{"CA", 0, 0}, {"", -1, -1}};
// The ALA types start at 1 because GLY, the only earlier residue, has one pseudo-atom.
const T_atomName_psAtomInd ALA_atoms_list[] = {{"CA", 0, 1}, {"CB", 1, 2}, {"", -1, -1}};
const T_atomName_psAtomInd SER_atoms_list[] = {{"CA", 0, 3}, {"CB", 1, 4}, {"OG", 1, 4}, {"", -1, -1}};
const T_atomName_psAtomInd CYS_atoms_list[] = {{"CA", 0, 5}, {"CB", 1, 6}, {"SG", 1, 6}, {"", -1, -1}};
const T_atomName_psAtomInd VAL_atoms_list[] = {
    {"CA", 0, 7}, {"CB", 1, 8}, {"CG1", 1, 8}, {"CG2", 1, 8}, {"", -1, -1}};
const T_atomName_psAtomInd THR_atoms_list[] = {
    {"CA", 0, 9}, {"CB", 1, 10}, {"OG1", 1, 10}, {"CG2", 1, 10}, {"", -1, -1}};
// Several heavy atoms can share one pseudo-atom. Here CG2 joins CB in pseudo-atom 1, and CG1 and
// CD1 form pseudo-atom 2, which gets type 13 because GLY through THR hold 11 pseudo-atoms before
// it.
const T_atomName_psAtomInd ILE_atoms_list[] = {{"CA", 0, 11},  {"CB", 1, 12},  {"CG1", 2, 13},
                                               {"CG2", 1, 12}, {"CD1", 2, 13}, {"", -1, -1}};
const T_atomName_psAtomInd PRO_atoms_list[] = {
    {"CA", 0, 14}, {"CB", 1, 15}, {"CG", 1, 15}, {"CD", 1, 15}, {"", -1, -1}};
const T_atomName_psAtomInd MET_atoms_list[] = {{"CA", 0, 16}, {"CB", 1, 17}, {"CG", 1, 17},
                                               {"SD", 2, 18}, {"CE", 2, 18}, {"", -1, -1}};
const T_atomName_psAtomInd ASP_atoms_list[] = {{"CA", 0, 19},  {"CB", 1, 20},  {"CG", 2, 21},
                                               {"OD1", 2, 21}, {"OD2", 2, 21}, {"", -1, -1}};
const T_atomName_psAtomInd ASN_atoms_list[] = {{"CA", 0, 22},  {"CB", 1, 23},  {"CG", 2, 24},
                                               {"OD1", 2, 24}, {"ND2", 2, 24}, {"", -1, -1}};
const T_atomName_psAtomInd LEU_atoms_list[] = {{"CA", 0, 25},  {"CB", 1, 26},  {"CG", 2, 27},
                                               {"CD1", 2, 27}, {"CD2", 2, 27}, {"", -1, -1}};
const T_atomName_psAtomInd LYS_atoms_list[] = {{"CA", 0, 28}, {"CB", 1, 29}, {"CG", 1, 29}, {"CD", 1, 29},
                                               {"CE", 2, 30}, {"NZ", 2, 30}, {"", -1, -1}};
const T_atomName_psAtomInd GLU_atoms_list[] = {{"CA", 0, 31},  {"CB", 1, 32},  {"CG", 1, 32}, {"CD", 2, 33},
                                               {"OE1", 2, 33}, {"OE2", 2, 33}, {"", -1, -1}};
const T_atomName_psAtomInd GLN_atoms_list[] = {{"CA", 0, 34},  {"CB", 1, 35},  {"CG", 1, 35}, {"CD", 2, 36},
                                               {"OE1", 2, 36}, {"NE2", 2, 36}, {"", -1, -1}};
// NH1 and NH2 each form their own pseudo-atom, so ARG has five pseudo-atoms from seven atoms.
const T_atomName_psAtomInd ARG_atoms_list[] = {{"CA", 0, 37}, {"CB", 1, 38},  {"CG", 1, 38},  {"CD", 1, 38},
                                               {"NE", 2, 39}, {"NH1", 3, 40}, {"NH2", 4, 41}, {"", -1, -1}};
const T_atomName_psAtomInd HIS_atoms_list[] = {{"CA", 0, 42},  {"CB", 1, 43},  {"CG", 2, 44},
                                               {"ND1", 3, 45}, {"NE2", 4, 46}, {"", -1, -1}};
const T_atomName_psAtomInd PHE_atoms_list[] = {{"CA", 0, 47},  {"CB", 1, 48},  {"CG", 2, 49},
                                               {"CE1", 3, 50}, {"CE2", 4, 51}, {"", -1, -1}};
const T_atomName_psAtomInd TYR_atoms_list[] = {{"CA", 0, 52},  {"CB", 1, 53}, {"CG", 2, 54}, {"CE1", 3, 55},
                                               {"CE2", 4, 56}, {"OH", 5, 57}, {"", -1, -1}};
// TRP comes last, so its types end at 63, the last index of the 64 pseudo-atom names.
const T_atomName_psAtomInd TRP_atoms_list[] = {{"CA", 0, 58},  {"CB", 1, 59},  {"CG", 2, 60}, {"NE1", 3, 61},
                                               {"CH2", 4, 62}, {"CE3", 5, 63}, {"", -1, -1}};

// Indexed by residue index, so entry i is the atom list of the residue whose one-letter code is
// character i of v_fasta_names_indexOrdered.
const T_atomName_psAtomInd* const v_AtomNames_psAtomInds[N_RES_TYPES] = {
    GLY_atoms_list, ALA_atoms_list, SER_atoms_list, CYS_atoms_list, VAL_atoms_list,
    THR_atoms_list, ILE_atoms_list, PRO_atoms_list, MET_atoms_list, ASP_atoms_list,
    ASN_atoms_list, LEU_atoms_list, LYS_atoms_list, GLU_atoms_list, GLN_atoms_list,
    ARG_atoms_list, HIS_atoms_list, PHE_atoms_list, TYR_atoms_list, TRP_atoms_list,
};

// Pseudo-atom names by type: residue name and index within the residue.
const char v_psA_names_indexOrdered[N_PS_ATOM_TYPES][5] = {
    "GLY0", "ALA0", "ALA1", "SER0", "SER1", "CYS0", "CYS1", "VAL0", "VAL1", "THR0", "THR1", "ILE0", "ILE1",
    "ILE2", "PRO0", "PRO1", "MET0", "MET1", "MET2", "ASP0", "ASP1", "ASP2", "ASN0", "ASN1", "ASN2", "LEU0",
    "LEU1", "LEU2", "LYS0", "LYS1", "LYS2", "GLU0", "GLU1", "GLU2", "GLN0", "GLN1", "GLN2", "ARG0", "ARG1",
    "ARG2", "ARG3", "ARG4", "HIS0", "HIS1", "HIS2", "HIS3", "HIS4", "PHE0", "PHE1", "PHE2", "PHE3", "PHE4",
    "TYR0", "TYR1", "TYR2", "TYR3", "TYR4", "TYR5", "TRP0", "TRP1", "TRP2", "TRP3", "TRP4", "TRP5",
};

// Bonded pairs of pseudo-atom indices within the residue.
const T_psA_bond GLY_psA_bonds[] = {{-1, -1}};
// Each pair joins two indices within one residue. The pseudo-atom types follow from adding the
// residue's type offset.
const T_psA_bond ALA_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond SER_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond CYS_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond VAL_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond THR_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond ILE_psA_bonds[] = {{0, 1}, {0, 2}, {-1, -1}};
const T_psA_bond PRO_psA_bonds[] = {{0, 1}, {-1, -1}};
const T_psA_bond MET_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond ASP_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond ASN_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond LEU_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond LYS_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond GLU_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
const T_psA_bond GLN_psA_bonds[] = {{0, 1}, {1, 2}, {-1, -1}};
// The pairs 2-3, 3-4 and 4-2 close a ring of three pseudo-atoms on top of the chain 0-1-2.
const T_psA_bond ARG_psA_bonds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {-1, -1}};
const T_psA_bond HIS_psA_bonds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {-1, -1}};
const T_psA_bond PHE_psA_bonds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {-1, -1}};
// The TYR ring has four members, traversed as 2-3-5-4-2.
const T_psA_bond TYR_psA_bonds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {5, 4}, {4, 2}, {-1, -1}};
const T_psA_bond TRP_psA_bonds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 2}, {-1, -1}};

// Indexed by residue index in the same order as v_AtomNames_psAtomInds.
const T_psA_bond* const v_psA_bonds[N_RES_TYPES] = {
    GLY_psA_bonds, ALA_psA_bonds, SER_psA_bonds, CYS_psA_bonds, VAL_psA_bonds, THR_psA_bonds, ILE_psA_bonds,
    PRO_psA_bonds, MET_psA_bonds, ASP_psA_bonds, ASN_psA_bonds, LEU_psA_bonds, LYS_psA_bonds, GLU_psA_bonds,
    GLN_psA_bonds, ARG_psA_bonds, HIS_psA_bonds, PHE_psA_bonds, TYR_psA_bonds, TRP_psA_bonds,
};

// Maps a base type 0 to 3 to A, C, G or U. The fifth element is the terminator.
const char v_baseType2fastaName[5] = "ACGU";

// Bisects the alphabetical table and returns the residue index stored in the matching entry, not
// the entry's position. Matching is exact and case-sensitive, and -1 means no match. Example: for
// "MET", mid 9 (ILE) moves lo to 10, mid 14 (PRO) moves hi to 13, mid 11 (LYS) moves lo to 12, and
// mid 12 matches, returning 8.
int res_pdbName_to_index(const char* name) {
  int lo = 0, hi = N_RES_TYPES - 1;
  while (hi >= lo) {
    int mid = (lo + hi) / 2;
    int c = strcmp(name, v_res_names[mid].pdbName);
    if (c < 0)
      hi = mid - 1;
    else if (c > 0)
      lo = mid + 1;
    else
      return v_res_names[mid].index;
  }
  return -1;
}

// Out-of-range indices end the process rather than returning a placeholder character.
char res_index_to_fastaName(int index) {
  if (index < 0 || index >= N_RES_TYPES)
    fatal(
        "improper usage of function char res_index_to_fastaName(int index), index should be in range: 0:%d, "
        "but is: %d\n",
        N_RES_TYPES - 1, index);
  return v_fasta_names_indexOrdered[index];
}
