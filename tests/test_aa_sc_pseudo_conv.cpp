// Residue and pseudo-atom naming tables and their two lookups.
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "TestSupport.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

TEST(NamingTables, ResidueNamesAndCodes) {
  struct Case {
    const char* name;
    int index;
  };
  // res_pdbName_to_index matches whole names exactly. Lowercase, a leading blank, codes outside
  // the table, names that sort before the first or after the last entry, and names too short, too
  // long or empty all give -1.
  const Case cases[] = {{"GLY", 0},   {"ALA", 1},  {"ARG", 15},  {"TYR", 18}, {"TRP", 19},
                        {"VAL", 4},   {"arg", -1}, {" ARG", -1}, {"MSE", -1}, {"AR", -1},
                        {"ARGG", -1}, {"", -1},    {"ZZZ", -1},  {"AAA", -1}};
  for (const Case& c : cases) EXPECT_EQ(c.index, res_pdbName_to_index(c.name)) << "'" << c.name << "'";

  // Every name of the sorted table is found and agrees with the code order.
  for (int i = 0; i < N_RES_TYPES; i++) {
    const T_res_name& r = v_res_names[i];
    // Requiring strcmp to be strictly negative between neighbours also rules out any duplicate
    // name in the table.
    if (i > 0) {
      EXPECT_LT(strcmp(v_res_names[i - 1].pdbName, r.pdbName), 0) << r.pdbName;
    }
    EXPECT_EQ(r.index, res_pdbName_to_index(r.pdbName)) << r.pdbName;
    EXPECT_EQ(r.fastaName, res_index_to_fastaName(r.index)) << r.pdbName;
  }
  // The letter string is in code order, so code 18 is its 19th letter, 'Y', which
  // res_index_to_fastaName(18) must also return.
  EXPECT_STREQ("GASCVTIPMDNLKEQRHFYW", v_fasta_names_indexOrdered);
  EXPECT_EQ('Y', res_index_to_fastaName(18));
  EXPECT_STREQ("ACGU", v_baseType2fastaName);
}

// One past the last code (20) and -1 must both end the process with status 1; the parentheses are
// escaped because EXPECT_EXIT matches the message as a regular expression.
TEST(NamingTablesDeathTest, FastaNameOutOfRange) {
  for (int index : {20, -1}) {
    EXPECT_EXIT(exitLikeAProgram([&] { res_index_to_fastaName(index); }), ::testing::ExitedWithCode(1),
                "improper usage of function char res_index_to_fastaName\\(int index\\), index should be in "
                "range: 0:19, but is: " +
                    std::to_string(index) + "\n");
  }
}

// The atom lists, the counts, the pseudo-atom types and names and the bond
// lists must describe the same pseudo-atoms.
TEST(NamingTables, AtomListsCountsTypesNamesAndBondsAgree) {
  // typeOffset is the first global pseudo-atom type of residue code t. Types are numbered
  // consecutively across residues in code order, so a residue's local index plus the counts of all
  // earlier codes gives its global type.
  int typeOffset = 0;
  for (int t = 0; t < N_RES_TYPES; t++) {
    // v_res_names is sorted by name, not code, so the row for code t is found by scanning.
    int idx = -1;
    for (const T_res_name& r : v_res_names)
      if (r.index == t) idx = static_cast<int>(&r - v_res_names);
    ASSERT_GE(idx, 0);
    const std::string resName = v_res_names[idx].pdbName;
    SCOPED_TRACE(resName);

    const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[t];
    int nAtoms = 0;
    std::set<int> psIndices;
    // Each atom list ends with an entry whose name is empty; the checks after the loop require
    // that entry's index and type to be -1.
    for (; list[nAtoms].atomName[0] != '\0'; nAtoms++) {
      const T_atomName_psAtomInd& a = list[nAtoms];
      ASSERT_GE(a.psAtomIndex, 0);
      ASSERT_LT(a.psAtomIndex, v_N_atoms_psAtoms[t]);
      EXPECT_EQ(typeOffset + a.psAtomIndex, a.psAtomType) << a.atomName;
      psIndices.insert(a.psAtomIndex);
    }
    EXPECT_STREQ("CA", list[0].atomName);
    EXPECT_EQ(0, list[0].psAtomIndex);
    EXPECT_EQ(-1, list[nAtoms].psAtomIndex);
    EXPECT_EQ(-1, list[nAtoms].psAtomType);
    EXPECT_EQ(v_N_atoms_allAtoms[t], nAtoms);
    // Together with the range check in the loop, equal counts mean every local index from 0 to the
    // count minus one is used by some atom.
    EXPECT_EQ(static_cast<size_t>(v_N_atoms_psAtoms[t]), psIndices.size());  // no empty group

    for (int k = 0; k < v_N_atoms_psAtoms[t]; k++)
      EXPECT_EQ(resName + std::to_string(k), v_psA_names_indexOrdered[typeOffset + k]);

    // Each bond is stored as (smaller, larger), so the same bond listed in both directions fails
    // the insert as a duplicate.
    std::set<std::pair<int, int>> bonds;
    const T_psA_bond* b = v_psA_bonds[t];
    for (; b->a != -1; b++) {
      EXPECT_LT(b->a, v_N_atoms_psAtoms[t]);
      EXPECT_LT(b->b, v_N_atoms_psAtoms[t]);
      EXPECT_NE(b->a, b->b);
      EXPECT_TRUE(bonds.insert({std::min(b->a, b->b), std::max(b->a, b->b)}).second);
    }
    EXPECT_EQ(-1, b->b);
    // A single residue of pseudo-atoms: a tree, or one ring for the aromatic
    // and guanidinium groups.
    const int n = v_N_atoms_psAtoms[t];
    // A tree of n pseudo-atoms has n-1 bonds and one ring adds one more. For example, n=3 expects
    // 2 bonds and n=5 expects 5; every residue with five or more pseudo-atoms is taken to have
    // exactly one ring.
    const size_t expectedBonds = n >= 5 ? n : n - 1;
    EXPECT_EQ(expectedBonds, bonds.size());

    typeOffset += v_N_atoms_psAtoms[t];
  }
  EXPECT_EQ(N_PS_ATOM_TYPES, typeOffset);
  // Global type 57 is TYR's local index 5 plus the pseudo-atom counts of the codes before it; the
  // name table, the atom list and the OH entry must agree on it.
  EXPECT_STREQ("TYR5", v_psA_names_indexOrdered[57]);
  EXPECT_EQ(57, TYR_atoms_list[5].psAtomType);
  EXPECT_STREQ("OH", TYR_atoms_list[5].atomName);
  EXPECT_EQ(v_psA_bonds[19], TRP_psA_bonds);
  EXPECT_EQ(v_AtomNames_psAtomInds[0], GLY_atoms_list);
}
