// The PDB reader: fixed-column records, residue and chain grouping, atom
// lookup by name, and its error messages.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/PdbWriter.hpp"
#include "io/read_pdb.hpp"

namespace {

// One ATOM record with every column up to the B-factor; name is the raw
// four-character field.
std::string atomLine(int serial, const char* name, const char* res, char chain, int resSeq, double x,
                     double y, double z, double occupancy = 1.0, double bfactor = 0.0,
                     const char* record = "ATOM  ") {
  // The format puts each field on its PDB columns: record name 1-6, serial 7-11, atom name 13-16,
  // residue name 18-20, chain 22, residue number 23-26, x 31-38, y 39-46, z 47-54, occupancy 55-60
  // and B-factor 61-66. A line is therefore 66 characters plus the line feed, and a value wider
  // than its width shifts every later field to the right.
  char line[128];
  snprintf(line, sizeof(line), "%s%5d %4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n", record, serial, name,
           res, chain, resSeq, x, y, z, occupancy, bfactor);
  return line;
}

// Writes text to a fresh file and reads it.
struct ReadPdb {
  // Members are built in declaration order, so the directory exists before the constructor body
  // writes into it, and it lasts as long as pdb is inspected.
  TempDir dir;
  T_read_pdb pdb;
  explicit ReadPdb(const std::string& text) {
    writeFile(dir.file("in.pdb"), text);
    // Reading happens in the constructor, so a test sees the filled tables as soon as the object
    // exists.
    pdb.read_file(dir.file("in.pdb").c_str());
  }
};

}  // namespace

TEST(ReadPdbRecord, FullLineFillsEveryField) {
  // The values are exact in binary and written with three decimals, so reading them back gives
  // them exactly; -17 checks a negative residue number in its four columns.
  std::string line = atomLine(1234, " C4'", "  G", 'B', -17, 12.5, -3.25, 100.125, 0.5, 7.25);
  PdbAtom atom;
  // The reader takes a writable char pointer, so the line is passed through the first character of
  // a local copy; 1 means the record was accepted.
  ASSERT_EQ(1, T_read_pdb().fill_atom_strc(&atom, &line[0]));
  EXPECT_EQ(1234, atom.serial);
  // The atom name is kept as its raw four columns, leading blank included.
  EXPECT_STREQ(" C4'", atom.name);
  EXPECT_STREQ("  G", atom.resName);
  EXPECT_EQ('B', atom.chainId);
  EXPECT_EQ(-17, atom.resSeq);
  EXPECT_NEAR_REL(12.5, atom.coords.x, 1e-12);
  EXPECT_NEAR_REL(-3.25, atom.coords.y, 1e-12);
  EXPECT_NEAR_REL(100.125, atom.coords.z, 1e-12);
  EXPECT_NEAR_REL(0.5, atom.occupancy, 1e-12);
  EXPECT_NEAR_REL(7.25, atom.bfactor, 1e-12);
}

TEST(ReadPdbRecord, RecordTypesAndLineLengths) {
  // Occupancy 0.25 and B-factor 9.5 differ from the 1.0 and 0.0 that an absent or blank field
  // yields, so each case shows whether those columns were read.
  const std::string full = atomLine(1, " P  ", "  A", 'A', 1, 1.0, 2.0, 3.0, 0.25, 9.5);
  struct Case {
    const char* what;
    std::string line;
    int accepted;
    double occupancy, bfactor;
  };
  // Cut points count characters: substr(0, 54) ends on the last z column and substr(0, 60) on the
  // last occupancy column. A line must reach column 54 to be accepted, and only the exact
  // upper-case ATOM followed by two blanks, or HETATM, counts as an atom record.
  const std::vector<Case> cases = {
      {"HETATM record", "HETATM" + full.substr(6), 1, 0.25, 9.5},
      {"ends after z with line feed", full.substr(0, 54) + "\n", 1, 1.0, 0.0},
      {"ends after z without line feed", full.substr(0, 54), 1, 1.0, 0.0},
      {"ends inside z", full.substr(0, 50) + "\n", 0, 0, 0},
      {"last z column missing", full.substr(0, 53), 0, 0, 0},
      {"occupancy only", full.substr(0, 60) + "\n", 1, 0.25, 0.0},
      {"blank occupancy and B-factor", full.substr(0, 54) + "            \n", 1, 1.0, 0.0},
      {"ATOM with one blank", "ATOM 1" + full.substr(6), 0, 0, 0},
      {"lower case atom", "atom  " + full.substr(6), 0, 0, 0},
      {"lower case hetatm", "hetatm" + full.substr(6), 0, 0, 0},
      {"too short for a record name", "ATOM ", 0, 0, 0},
      {"ends before column 25", full.substr(0, 24), 0, 0, 0},
      {"blank x field", full.substr(0, 30) + "        " + full.substr(38), 0, 0, 0},
      // x written nine characters wide: y would read as the 0 that ran on.
      {"x wider than its columns", full.substr(0, 30) + "-4200.000" + full.substr(38), 0, 0, 0},
      {"TER", "TER       2      A A   1\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = c.line;
    PdbAtom atom;
    // ASSERT ends the test at the first case whose acceptance differs, and the trace names that
    // case.
    ASSERT_EQ(c.accepted, T_read_pdb().fill_atom_strc(&atom, &line[0]));
    // Nothing is checked in a refused atom.
    if (!c.accepted) continue;
    // Every accepted case keeps columns 47-54 of full, so z is 3.0 throughout.
    EXPECT_NEAR_REL(3.0, atom.coords.z, 1e-12);
    EXPECT_NEAR_REL(c.occupancy, atom.occupancy, 1e-12);
    EXPECT_NEAR_REL(c.bfactor, atom.bfactor, 1e-12);
  }
}

TEST(ReadPdbFile, ResiduesSplitOnNumberAndChainsOnIdentifier) {
  // The HEADER, MODEL, TER, ENDMDL, CONECT and END lines show that only atom records fill the
  // tables.
  std::string text = "HEADER    TEST\nMODEL        1\n";
  text += atomLine(1, " P  ", "  A", 'A', 5, 0, 0, 0);
  text += atomLine(2, " C4'", "  G", 'A', 5, 1, 0, 0);  // other name, same number: same residue
  text += atomLine(3, " P  ", "  C", 'A', 6, 2, 0, 0);
  text += "TER\n";
  text += atomLine(4, " P  ", "  U", 'B', 7, 3, 0, 0);
  text += "ENDMDL\nMODEL        2\n";
  // Model 2 starts here, but chain B goes on: a chain ends on a change of identifier, not on
  // ENDMDL or TER.
  text += atomLine(5, " P  ", "  U", 'B', 8, 4, 0, 0);
  text += atomLine(6, " P  ", "  A", 'A', 9, 5, 0, 0);  // A again: a third chain
  // A HETATM record joins the residue of the atom before it when its chain and number match.
  text += atomLine(7, " O  ", "HOH", 'A', 9, 6, 0, 0, 1.0, 0.0, "HETATM");
  text += "ENDMDL\nCONECT    1    2\nEND\n";
  ReadPdb in(text);
  T_read_pdb& pdb = in.pdb;

  // Residue 5 holds serials 1-2; residues 6, 7 and 8 hold one atom each; residue 9 holds serials
  // 6-7. That gives the five residues and the firstAtoms and nAtoms checked below.
  EXPECT_EQ(7, pdb.n_atoms);
  EXPECT_EQ(5, pdb.n_residues);
  // Chains follow runs of one identifier: A over residues 0-1, B over 2-3, and A again over 4.
  ASSERT_EQ(3, pdb.n_chains);
  // After reading, chain 0 is the selected one.
  EXPECT_EQ(0, pdb.selectedChain);
  const int firstAtoms[] = {0, 2, 3, 4, 5};
  const int nAtoms[] = {2, 1, 1, 1, 2};
  for (int r = 0; r < 5; r++) {
    EXPECT_EQ(firstAtoms[r], pdb.residueTable[r].firstAtom) << r;
    EXPECT_EQ(nAtoms[r], pdb.residueTable[r].nAtoms) << r;
  }
  const char ids[] = {'A', 'B', 'A'};
  const int nResidues[] = {2, 2, 1};
  const int firstResidue[] = {0, 2, 4};
  const int firstAtom[] = {0, 3, 5};
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(ids[c], pdb.get_chain_id(c)) << c;
    EXPECT_EQ(nResidues[c], pdb.get_n_residues_in_chain(c)) << c;
    EXPECT_EQ(firstResidue[c], pdb.chainTable[c].firstResidue) << c;
    EXPECT_EQ(firstAtom[c], pdb.chainTable[c].firstAtom) << c;
  }
  // Atoms keep file order across the models.
  for (int i = 0; i < 7; i++) EXPECT_EQ(i + 1, pdb.atomTable[i].serial);

  // Selecting chain 2 returns its index, and residue 0 of the selected chain is then residue 4 of
  // the whole table.
  EXPECT_EQ(2, pdb.select_chain_for_reading(2));
  PdbAtom out;
  // "O" finds the water's " O  " field, a count of 1, and the atom is copied into out.
  EXPECT_EQ(1, pdb.get_atom_from_selected_chain(&out, 0, "O"));
  EXPECT_EQ(7, out.serial);
}

// An atom record whose coordinates cannot be read stops the reading with the
// file, the line and what is wrong; it was skipped, and its atom then
// reported missing. A byte-order mark before a record is dropped.
TEST(ReadPdbFile, AtomRecordsWithUnreadableCoordinatesAreRefusedWithTheirLine) {
  const std::string good = atomLine(1, " P  ", "  A", 'A', 1, 1.0, 2.0, 3.0);
  const std::string line = atomLine(2, " C4'", "  A", 'A', 1, 4.0, -5.0, 6.0);
  const std::string runOn =
      "; a value below -999.999 or from 10000 on is wider than the eight columns of a PDB coordinate: write "
      "such a structure as mmCIF\n";
  const std::string layout = " (x, y and z are numbers in columns 31-38, 39-46 and 47-54)\n";
  struct Case {
    const char* what;
    std::string line;
    std::string problem;
  } cases[] = {
      {"blank x", line.substr(0, 30) + std::string(8, ' ') + line.substr(38),
       "the x coordinate (columns 31-38) is blank" + layout},
      {"nan y", line.substr(0, 38) + "     nan" + line.substr(46),
       "the y coordinate (columns 39-46) holds \"     nan\", which is not a finite number" + layout},
      {"cut after column 46", line.substr(0, 46) + "\n",
       "the line ends after column 46, before the z coordinate (columns 47-54) ends" + layout},
      {"x nine characters wide", line.substr(0, 30) + "-4200.000" + line.substr(38),
       "the y coordinate (columns 39-46) holds \"0  -5.00\", which is not a number; the x value runs on into "
       "it" +
           runOn},
      {"z nine characters wide", line.substr(0, 46) + "-4200.000" + line.substr(54),
       "the z value runs on into the occupancy's columns 55-60 (\"0  1.0\")" + runOn},
  };
  TempDir dir;
  const std::string path = dir.file("in.pdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, good + c.line);
    // The reader ends the process with code 1, so each case runs where an exit can be observed,
    // and the whole message is matched literally.
    EXPECT_EXIT(exitLikeAProgram([&] { T_read_pdb().read_file(path.c_str()); }), ::testing::ExitedWithCode(1),
                regexLiteral("PDB file " + path +
                             ", line 2: the coordinates of this atom record cannot be read: " + c.problem));
  }
  // The three bytes are the UTF-8 byte-order mark, placed in front of the first record.
  ReadPdb marked("\xEF\xBB\xBF" + good + line);
  ASSERT_EQ(2, marked.pdb.n_atoms);
  // Serial 1 in first place shows that the record behind the mark was read, not dropped with it.
  EXPECT_EQ(1, marked.pdb.atomTable[0].serial);
}

TEST(ReadPdbFile, NewChainStartsANewResidueEvenWithTheSameNumber) {
  std::string text = atomLine(1, " P  ", "  A", 'A', 5, 0, 0, 0);
  text += atomLine(2, " P  ", "  C", 'B', 5, 1, 0, 0);
  ReadPdb in(text);
  // Both atoms carry number 5, yet the change of chain splits them into two residues.
  EXPECT_EQ(2, in.pdb.n_residues);
  ASSERT_EQ(2, in.pdb.n_chains);
  EXPECT_EQ(1, in.pdb.get_n_residues_in_chain(0));
  EXPECT_EQ(1, in.pdb.get_n_residues_in_chain(1));
}

TEST(ReadPdbFile, LongLinesArriveInPieces) {
  // 1023 characters of a remark, then the rest of the physical line starts
  // with an atom record: that piece is read as a line of its own.
  std::string text = "REMARK" + std::string(1017, 'x') + atomLine(1, " P  ", "  A", 'A', 1, 1, 2, 3);
  text += atomLine(2, " P  ", "  C", 'A', 2, 4, 5, 6);
  ReadPdb in(text);
  // Two atoms means the record behind the 1023 remark characters was read from the middle of its
  // physical line.
  EXPECT_EQ(2, in.pdb.n_atoms);
  EXPECT_EQ(1, in.pdb.atomTable[0].serial);
}

TEST(ReadPdbLookup, NamesAlternativesAndDuplicates) {
  std::string text;
  text += atomLine(1, " P  ", "  G", 'A', 1, 1, 2, 3, 0.5, 4.0);
  text += atomLine(2, " C4*", "  G", 'A', 1, 4, 5, 6);
  text += atomLine(3, " N9 ", "  G", 'A', 1, 7, 8, 9, 1.0, 1.0);
  text += atomLine(4, " N9 ", "  G", 'A', 1, 9, 9, 9, 1.0, 2.0);  // alternate location
  text += atomLine(5, " P  ", "  C", 'A', 2, 0, 0, 0);
  ReadPdb in(text);
  T_read_pdb& pdb = in.pdb;

  struct Case {
    const char* names;
    int residue;
    int count;
    int serial;
  };
  // "P" and " P  " both find atom 1 while "P   " finds nothing. "|" separates alternatives, and
  // empty items are skipped. Matching is case-sensitive. Duplicates are all counted while out gets
  // the first, and after a miss out.serial is 0.
  const std::vector<Case> cases = {
      {"P", 0, 1, 1},     {" P  ", 0, 1, 1}, {"P   ", 0, 0, 0}, {"C4'|C4*", 0, 1, 2},
      {"|C4*|", 0, 1, 2}, {"C4'", 0, 0, 0},  {"N9", 0, 2, 3},   {"N1|N9|C9", 0, 2, 3},
      {"p", 0, 0, 0},     {"", 0, 0, 0},     {"P", 1, 1, 5},    {"N9", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.names + "'");
    PdbAtom out;
    ASSERT_EQ(c.count, pdb.get_atom_from_selected_chain(&out, c.residue, c.names));
    EXPECT_EQ(c.serial, out.serial);
  }

  PdbAtom out;
  // get_atom counts within residue 0 of the whole table, not of a chain. Of the two N9 records it
  // copies the first, which x 7 tells apart from the second's 9.
  ASSERT_EQ(2, pdb.get_atom(&out, 0, "N9"));
  EXPECT_STREQ(" N9 ", out.name);
  EXPECT_STREQ("  G", out.resName);
  EXPECT_EQ('A', out.chainId);
  EXPECT_EQ(1, out.resSeq);
  EXPECT_NEAR_REL(1.0, out.bfactor, 1e-12);
  EXPECT_NEAR_REL(7.0, out.coords.x, 1e-12);
  EXPECT_NEAR_REL(9.0, out.coords.z, 1e-12);

  // Occupancy and B-factor come over with the atom too.
  ASSERT_EQ(1, pdb.get_atom(&out, 0, "P"));
  EXPECT_NEAR_REL(0.5, out.occupancy, 1e-12);
  EXPECT_NEAR_REL(4.0, out.bfactor, 1e-12);
}

TEST(ReadPdbSplit, ItemsAndLimit) {
  // Empty items between separators and at either end are dropped, which leaves three items.
  char text[] = "|a||bc|d|";
  char* items[4];
  ASSERT_EQ(3, split_string(items, text, "|", 4));
  EXPECT_STREQ("a", items[0]);
  EXPECT_STREQ("bc", items[1]);
  EXPECT_STREQ("d", items[2]);
  char empty[] = "||";
  // Separators alone give no items.
  EXPECT_EQ(0, split_string(items, empty, "|", 4));

  // Only the blank counts as a space here: a tab gives 0.
  EXPECT_EQ(1, are_there_spaces("C4 "));
  EXPECT_EQ(0, are_there_spaces("C4'\t"));

  const std::string tooMany = regexLiteral(
      "too many items in output list from parsing in function split_string(char*,const char*,char**,int)\n"
      "increase constant MAX_N_ITEMS and recompile\n");
  // Four items exceed the limit in a table of four, and, as the next case shows, in a table of
  // eight as well.
  char four[] = "a|b|c|d";
  EXPECT_EXIT(exitLikeAProgram([&] { split_string(items, four, "|", 4); }), ::testing::ExitedWithCode(1),
              tooMany);
  // The limit holds whatever table size the caller names.
  char fourLarge[] = "a|b|c|d";
  char* moreItems[8];
  EXPECT_EXIT(exitLikeAProgram([&] { split_string(moreItems, fourLarge, "|", 8); }),
              ::testing::ExitedWithCode(1), tooMany);
}

TEST(ReadPdbDeathTest, Errors) {
  TempDir dir;
  const std::string missing = dir.file("missing.pdb");
  // The anchors make this message the whole output.
  EXPECT_EXIT(exitLikeAProgram([&] { T_read_pdb().read_file(missing.c_str()); }),
              ::testing::ExitedWithCode(1),
              "^" + regexLiteral("error reading file: " + missing + "\n") + "$");

  const std::string noAtoms = dir.file("empty.pdb");
  // "ATOM 1 short" is not an accepted record, so the file yields no atoms.
  writeFile(noAtoms, "HEADER    NOTHING\nATOM 1 short\nEND\n");
  EXPECT_EXIT(
      exitLikeAProgram([&] { T_read_pdb().read_file(noAtoms.c_str()); }), ::testing::ExitedWithCode(1),
      regexLiteral("\ninput file: " + noAtoms + ", contains no atoms, a proper pdb file is required\n"));

  // Three residues, 0-2, in two chains: A with residues 0-1 and B with residue 2.
  std::string text = atomLine(1, " P  ", "  A", 'A', 1, 0, 0, 0);
  text += atomLine(2, " P  ", "  C", 'A', 2, 0, 0, 0);
  text += atomLine(3, " P  ", "  U", 'B', 1, 0, 0, 0);
  ReadPdb in(text);
  T_read_pdb& pdb = in.pdb;
  PdbAtom out;
  EXPECT_EXIT(
      exitLikeAProgram([&] { pdb.get_atom(&out, 3, "P"); }), ::testing::ExitedWithCode(1),
      regexLiteral("T_read_pdb::get_atom(Tatom,int,const char): request getting residue 3 which is out of "
                   "the residue table size 0-2\n"));
  EXPECT_EXIT(exitLikeAProgram([&] { pdb.get_atom(&out, -1, "P"); }), ::testing::ExitedWithCode(1),
              regexLiteral("request getting residue -1 which is out of the residue table size 0-2\n"));
  // Chain 0 holds two residues, so residue 2 of that chain is out of range even though residue 2
  // exists in the table.
  EXPECT_EXIT(exitLikeAProgram([&] { pdb.get_atom_from_selected_chain(&out, 2, "P"); }),
              ::testing::ExitedWithCode(1),
              regexLiteral(
                  "T_read_pdb::get_atom_from_selected_chain(Tatom*,int,const char*): request getting residue "
                  "nr 2 of chain 0 which is outside the table size 0-1 for this chain\n"));
  EXPECT_EXIT(
      exitLikeAProgram([&] { pdb.get_chain_id(2); }), ::testing::ExitedWithCode(1),
      regexLiteral("char T_read_pdb::get_chain_id(int): request getting number of residues of chain 2 which "
                   "is out of the table size 0-1\n"));
  EXPECT_EXIT(
      exitLikeAProgram([&] { pdb.get_n_residues_in_chain(-1); }), ::testing::ExitedWithCode(1),
      regexLiteral("T_read_pdb::get_n_residues_in_chain(int): request getting number of residues of chain -1 "
                   "which is out of the table size 0-1\n"));
  EXPECT_EXIT(exitLikeAProgram([&] { pdb.select_chain_for_reading(2); }), ::testing::ExitedWithCode(1),
              regexLiteral("T_read_pdb::select_chain_for_reading(int): reference to the chain 2 which is"
                           "                    outside the table size 0-1\n"));
  // Four alternatives hit the same item limit as split_string.
  EXPECT_EXIT(exitLikeAProgram([&] { pdb.get_atom(&out, 0, "N1|N3|C2|C4"); }), ::testing::ExitedWithCode(1),
              regexLiteral("increase constant MAX_N_ITEMS and recompile\n"));
}

TEST(StructureModel, ReadAsAModelAndWrittenBack) {
  std::string text;
  text += atomLine(1, " P  ", "  G", 'A', 5, 1.0, 2.0, 3.0);
  text += atomLine(2, " C4'", "  G", 'A', 5, 4.0, 5.0, 6.0);
  // "C4* " is left-aligned in its columns, unlike the other names.
  text += atomLine(3, "C4* ", "  G", 'A', 5, 7.0, 8.0, 9.0);  // an alternative name, left-aligned
  text += atomLine(4, " CA ", "ALA", 'B', 7, 0.5, 0.25, -1.0);
  ReadPdb in(text);
  // The model drops the blanks around names: "  G" becomes "G", and chain ids become strings.
  const StructureModel model = in.pdb.toModel("in.pdb");
  EXPECT_EQ(model.source, "in.pdb");
  ASSERT_EQ(model.chains.size(), 2u);
  EXPECT_EQ(model.atomCount(), 4);
  const ModelResidue& g = model.chains[0].residues[0];
  EXPECT_EQ(model.chains[0].id, "A");
  EXPECT_EQ(g.name, "G");
  EXPECT_EQ(g.number, 5);
  ASSERT_EQ(g.atoms.size(), 3u);
  EXPECT_EQ(g.atoms[1].name, "C4'");
  EXPECT_EQ(g.atoms[2].name, "C4*");
  const ModelAtom* first = nullptr;
  // The alternatives count 2, and first points to the first match in atom order, C4' at index 1.
  EXPECT_EQ(g.countAtoms("C4'|C4*", &first), 2);
  EXPECT_EQ(first, &g.atoms[1]);
  EXPECT_EQ(g.countAtoms("N9", &first), 0);
  // A miss resets first to null even though it held an atom before.
  EXPECT_EQ(first, nullptr);

  // Written in the PDB columns (names aligned as the format wants) and read
  // back: the same model.
  TempDir dir;
  const std::string path = dir.file("out.pdb");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(writeStructurePdb(f, model));
  fclose(f);
  const std::vector<std::string> lines = splitLines(readFile(path));
  // Each chain ends with a TER line, followed by one END.
  ASSERT_EQ(lines.size(), 7u);  // four atoms, two TER, END
  // The name returns to columns 13-16 as " C4'", and the line is padded with blanks after the
  // B-factor.
  EXPECT_EQ(lines[1], "ATOM      2  C4'   G A   5       4.000   5.000   6.000  1.00  0.00            ");
  EXPECT_EQ(lines[3], "TER");
  EXPECT_EQ(lines[6], "END");
  // readPdbModel reads the file straight back into a model.
  const StructureModel again = readPdbModel(path.c_str());
  ASSERT_EQ(again.chains.size(), 2u);
  EXPECT_EQ(again.chains[1].residues[0].atoms[0].name, "CA");
  EXPECT_EQ(again.chains[1].residues[0].name, "ALA");
  EXPECT_EQ(again.chains[0].residues[0].atoms[2].position.z, 9.0);
}
