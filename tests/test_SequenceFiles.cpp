// The readers of the folding input: sequence files (FASTA, with dot-bracket
// lines or without), dot-bracket files ('&' form and FASTA form) and distance
// restraint files; what each gives, and what each refuses with where.
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "io/SequenceFiles.hpp"

namespace {

// The message of the Error that read throws; empty when it reads.
std::string errorOf(const std::function<void()>& read) {
  // Only Error is caught, so any other exception escapes and fails the test. An empty result
  // therefore means the reader returned normally.
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// "0-7( 2-10<": the pairs in order, each with its bracket.
std::string pairsText(const std::vector<BasePair>& pairs) {
  // Each pair is written as "first-second" followed by its bracket, with a blank before every pair
  // but the first. No pairs give the empty string.
  std::string text;
  for (const BasePair& p : pairs)
    text += (text.empty() ? "" : " ") + std::to_string(p.first) + "-" + std::to_string(p.second) + p.bracket;
  return text;
}

// "B=GGACUCCA A=GGUC; 0-6( 1-5(": the chains in order, then the pairs.
std::string structureText(const SecondaryStructure& s) {
  // A structure without pairs ends in "; ", so a case that expects "A=...; " also asserts that no
  // pairs were read.
  std::string text;
  for (const ChainSequence& chain : s.chains)
    text += (text.empty() ? "" : " ") + chain.id + "=" + chain.sequence;
  return text + "; " + pairsText(s.pairs);
}

// The chains the dot-bracket files below are read for:
//   A GGGAAACCC  B GCUAGC, joined 0..14;
// "((<...))(&)>...." pairs A1-A8 and A2-A7, the pseudoknot A3-B2 and
// the inter-chain pair A9-B1.
SecondaryStructure twoChains() {
  // Only the chains are set here. The dot-bracket readers must match them: A takes joined indices
  // 0 to 8 and B takes 9 to 14.
  SecondaryStructure s;
  s.chains = {{"A", "GGGAAACCC"}, {"B", "GCUAGC"}};
  return s;
}
const char* const kTwoChainsPairs = "0-7( 1-6( 2-10< 8-9(";

}  // namespace

// Chains, identifiers, sequences and pairs of accepted sequence files.
TEST(SequenceFiles, SequenceFileGivesChainsAndPairs) {
  struct Case {
    const char* what;
    std::string text;
    std::string structure;
  };
  // The unnamed "my rna" record becomes chain A. Lower case is read as upper case and T as U, and
  // blanks and line breaks are dropped: "ggg aat", "UUC" and "CC " give GGGAAUUUCCC, with no
  // pairs.
  const std::vector<Case> cases = {
      {"lower case, T as U, blanks and empty lines, a sequence over lines",
       "\n>my rna\n ggg aat\n\nUUC\tCC \n", "A=GGGAAUUUCCC; "},
      // B: G G A C U C C A (0..7), A: G G U C (8..11): two nested pairs, the
      // pseudoknots 3-8 '[' and 4-9 '{' (U-G) join the chains, and so does 7-10.
      {"ids from the names, CRLF, a comment, a pseudoknot and inter-chain pairs",
       "# two strands\r\n>B first strand\r\nGGAC\r\nUCCA\r\n((.[{))(\r\n\r\n>A\r\nggtc\r\n]}).\r\n",
       "B=GGACUCCA A=GGUC; 0-6( 1-5( 3-8[ 4-9{ 7-10("},
      {"'<>' brackets, and the file's dot-bracket lines with blanks",
       ">A\nGGGAAACCC\n( (<. ..)) (\n>B\nGCUAGC\n)>....\n",
       std::string("A=GGGAAACCC B=GCUAGC; ") + kTwoChainsPairs},
      // Names that are no identifier take the letters no record names, in order.
      {"records named and not", ">chain one\nGGG\n>x\nCCC\n>seq3\nAAA\n>A\nUUU\n>\nGU\n",
       "B=GGG x=CCC C=AAA A=UUU D=GU; "},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.file("in.fa"), c.text);
    EXPECT_EQ(structureText(readSequenceFile(dir.file("in.fa"))), c.structure);
  }
}

TEST(SequenceFiles, SequenceFileRefusals) {
  struct Case {
    std::string text;
    const char* message;  // after "sequence file <path>"
  };
  const std::vector<Case> cases = {
      {"", " holds no record"},
      {"\n# only a comment\n", " holds no record"},
      {"GGG\n>A\nGGG\n", ", line 1, column 1: text before the first record"},
      {">A\n>B\nGGG\n", ", line 1: the record of chain A has no sequence"},
      {">A\nGGXA\n", ", line 2, column 3: chain A, residue 3: 'X' is not a nucleotide"},
      {">A\nGGG\n  CN\n", ", line 3, column 4: chain A, residue 5: 'N' is not a nucleotide"},
      {">A\nGG-C\n", ", line 2, column 3: chain A, residue 3: '-' is not a nucleotide"},
      {">A\nGG\x01\n", ", line 2, column 3: chain A, residue 3: byte 0x01 is not a nucleotide"},
      {">A\nGG\n>A copy\nCC\n", ", line 3: the record names chain A, as the record of line 1 does"},
      {">A\nGGGAAACCC\n(((...)))\n>B\nGC\n",
       ", line 4: the record of chain B has no dot-bracket line, but the record of chain A has one (line 3)"},
      {">A\nGC\n()\n..\n", ", line 4: the record of line 1 goes on after its dot-bracket line (line 3)"},
      {">A\n..\nGC\n", ", line 3: the record of line 1 goes on after its dot-bracket line (line 2)"},
      {">A\nGGAC\n(..).\n",
       ", line 3, column 5: chain A: the dot-bracket goes on past the chain's 4 residues"},
      {">A\nGGAC\n(.) \n", ", line 3, column 4: chain A: the dot-bracket ends before residue 4"},
      {">A\nGGAC\n(.x)\n", ", line 3, column 3: chain A, residue 3: 'x' is not a dot-bracket character"},
      {">A\nGGAAC\n((..)\n", ", line 3, column 1: chain A, residue 1: '(' is never closed"},
      {">A\nGG\n..\n>B\nCC\n)(\n", ", line 6, column 1: chain B, residue 1: ')' closes no '('"},
      {">A\nGC\n(]\n", ", line 3, column 2: chain A, residue 2: ']' closes no '['"},
      {">A\nGG\n(.\n>B\nAA\n.)\n",
       ", line 6, column 2: chain B, residue 2: ')' closes the '(' of chain A, residue 1 (line 3, column 1), "
       "but G and A"},
      {">A\nGAAAA\n(...)\n",
       ", line 3, column 5: chain A, residue 5: ')' closes the '(' of chain A, residue 1 "
       "(line 3, column 1), but G and A cannot pair"},
  };
  TempDir dir;
  const std::string path = dir.file("in.fa");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, c.text);
    // Each expected message is a substring search after the file prefix, so the error may carry
    // more text after it.
    const std::string message = errorOf([&] { readSequenceFile(path); });
    EXPECT_NE(message.find("sequence file " + path + c.message), std::string::npos) << message;
  }
}

// Every form gives the same pairs, replacing those the structure had; a
// sequence file with dot-bracket lines is a dot-bracket file too.
TEST(SequenceFiles, DotBracketFileFormsGiveThePairs) {
  struct Case {
    const char* what;
    std::string text;
    bool sequenceFile;  // also a sequence file of the same chains
  };
  // Each form must give exactly kTwoChainsPairs. The pair 3-5 set before reading must be gone,
  // because the reader replaces the pairs instead of adding to them. Blanks around '&' and a free
  // energy after the dot-bracket are ignored.
  const std::vector<Case> cases = {
      {"'&' form, comments, blanks", "# pairs\n\n  ((<...))( & )>....  \n# end\n", false},
      {"'&' form after the sequence, T, lower case, CRLF", "gggaaaccc&GCTAGC\r\n((<...))(&)>....\r\n", false},
      {"records", ">A\n((<...))(\n>B\n)>....\n", false},
      {"a folding program's output, its free energy after the dot-bracket",
       "GGGAAACCC&GCUAGC\n((<...))(&)>.... ( -3.40)\n", false},
      {"records with sequences over lines",
       ">first strand\nGGGAAA\nCCC\n((<...))(\n>second\nGCUAGC\n)>....\n", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.file("in.db"), c.text);
    SecondaryStructure s = twoChains();
    s.pairs = {BasePair{3, 5, '('}};
    readDotBracketFile(dir.file("in.db"), s);
    EXPECT_EQ(pairsText(s.pairs), kTwoChainsPairs);
    // Only the case whose records hold sequences is also a sequence file. Read as one, it must
    // give the same chains and pairs as reading it against twoChains.
    if (c.sequenceFile) {
      EXPECT_EQ(structureText(readSequenceFile(dir.file("in.db"))), structureText(s));
    }
  }
}

TEST(SequenceFiles, DotBracketFileRefusals) {
  struct Case {
    std::string text;
    const char* message;  // after "dot-bracket file <path>"
  };
  // A sequence line in the file is checked against the chains. A different nucleotide, a short
  // chain or a missing '&' is refused at the column where the text departs. Records must come in
  // the order of the chains, one for each.
  const std::vector<Case> cases = {
      {"# nothing\n\n", " holds no dot-bracket"},
      {"((<...))(\n",
       ", line 1, column 10: the dot-bracket has 1 part(s) separated by '&', but there are 2 chains"},
      {"((<...))(&)>..&..\n",
       ", line 1, column 15: the dot-bracket has 3 part(s) separated by '&', but there are 2 chains (A, B)"},
      {"((<...))&)>....\n", ", line 1, column 9: chain A: the dot-bracket ends before residue 9"},
      {"((<...))(&\n", ", line 1, column 11: chain B: the dot-bracket ends before residue 1"},
      {"((<...))(&)>.....\n",
       ", line 1, column 17: chain B: the dot-bracket goes on past the chain's 6 residues"},
      {"(........&).....\n",
       ", line 1, column 11: chain B, residue 1: ')' closes the '(' of chain A, residue 1 "
       "(line 1, column 1), but G and G cannot pair"},
      {"((<...))(&)]....\n", ", line 1, column 12: chain B, residue 2: ']' closes no '['"},
      {"GGGAAACCC&GCUAGG\n((<...))(&)>....\n",
       ", line 1, column 16: chain B, residue 6: 'G' here, but the chain has C"},
      {"GGGAAACCC&GCUAG\n((<...))(&)>....\n",
       ", line 1, column 16: chain B: the sequence here ends before residue 6"},
      {"GGGAAACCCGCUAGC\n((<...))(&)>....\n",
       ", line 1, column 16: the sequence has 1 part(s) separated by '&'"},
      {"GGGAAACCC&GCUAGC\n", ", line 1: no dot-bracket line after the sequence"},
      {"((<...))(&)>....\n.........&......\n", ", line 2: a line after the dot-bracket (line 1)"},
      {">B\n.........\n>A\n......\n", ", line 1: the record names chain B, but record 1 stands for chain A"},
      {">A\n.........\n", ": 1 record(s) for 2 chains (A, B)"},
      {">A\n.........\n>B\n......\n>C\n..\n", ", line 5: a record beyond the 2 chain(s) (A, B)"},
      {">A\nGGGAAACCC\n>B\n......\n", ", line 1: the record of chain A has no dot-bracket line"},
      {">A\nGGGAAACCU\n.........\n>B\n......\n",
       ", line 2, column 9: chain A, residue 9: 'U' here, but the chain has C"},
      {">A\n....&....\n>B\n......\n",
       ", line 2, column 5: chain A, residue 5: '&' is not a dot-bracket character"},
  };
  TempDir dir;
  const std::string path = dir.file("in.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, c.text);
    // A fresh structure holding only the pair 3-5 is made for each case. This lets the check below
    // show that a refused file changed nothing.
    SecondaryStructure s = twoChains();
    s.pairs = {BasePair{3, 5, '('}};
    const std::string message = errorOf([&] { readDotBracketFile(path, s); });
    EXPECT_NE(message.find("dot-bracket file " + path + c.message), std::string::npos) << message;
    EXPECT_EQ(pairsText(s.pairs), "3-5(") << "a refused file leaves the pairs as they were";
  }
}

TEST(SequenceFiles, RestraintFileGivesRestraints) {
  TempDir dir;
  // A line holds chain:residue and atom twice, then lower, upper and an optional weight. CRLF,
  // tabs, blank lines and a trailing '#' comment are allowed, and "1e1" reads as 10.
  writeFile(dir.file("r.txt"),
            "# restraints\r\n"
            "A:12 P  B:40A C4'  4.0 7.5 2.0\r\n"
            "\n"
            "  AB:-3 N\tA:1 C4/C6 0 0   # one point\n"
            "A:5 MB A:5 P 1.5 1e1\n");
  const std::vector<DistanceRestraint> r = readDistanceRestraintFile(dir.file("r.txt"));
  ASSERT_EQ(r.size(), 3u);
  auto atomText = [](const RestraintAtom& a) {
    // A residue written without an insertion code shows a blank between the brackets, as "A:12[
    // ]P". 40A gives the code 'A'.
    return a.chain + ":" + std::to_string(a.residue) + "[" + a.insertionCode + "]" + a.atom;
  };
  const char* const atoms[3][2] = {
      {"A:12[ ]P", "B:40[A]C4'"}, {"AB:-3[ ]N", "A:1[ ]C4/C6"}, {"A:5[ ]MB", "A:5[ ]P"}};
  // The weight of the second and third restraints is 1, because their lines give none.
  const double numbers[3][3] = {{4.0, 7.5, 2.0}, {0.0, 0.0, 1.0}, {1.5, 10.0, 1.0}};
  // Each restraint keeps the file line it came from, counting comment and blank lines.
  const int lines[3] = {2, 4, 5};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(atomText(r[k].a), atoms[k][0]);
    EXPECT_EQ(atomText(r[k].b), atoms[k][1]);
    EXPECT_EQ(r[k].lower, numbers[k][0]);
    EXPECT_EQ(r[k].upper, numbers[k][1]);
    EXPECT_EQ(r[k].weight, numbers[k][2]);
    EXPECT_EQ(r[k].line, lines[k]);
  }
  writeFile(dir.file("none.txt"), "# no restraints yet\n\n");
  EXPECT_TRUE(readDistanceRestraintFile(dir.file("none.txt")).empty());
}

TEST(SequenceFiles, RestraintFileRefusals) {
  struct Case {
    std::string line;
    const char* message;  // after "restraint file <path>, line 3: "
  };
  const std::vector<Case> cases = {
      {"A:1 P B:2 P 1.0",
       "5 field(s); a restraint is chain:residue atom chain:residue atom lower upper [weight]"},
      {"A:1 P B:2 P 1 2 3 # a note", ""},  // accepted: the comment is no field
      {"A:1 P B:2 P 1 2 3 4", "8 field(s)"},
      {"A1 P B:2 P 1 2", "'A1' is not chain:residue"},
      {":1 P B:2 P 1 2", "':1' is not chain:residue"},
      {"A:1 P B: P 1 2", "'B:' is not chain:residue"},
      {"A:1 P B:- P 1 2", "'B:-' is not chain:residue"},
      {"A:1 P B:2AB P 1 2", "'B:2AB' is not chain:residue"},
      {"A:1 P B:2.5 P 1 2", "'B:2.5' is not chain:residue"},
      {"A:1 P B:99999999999 P 1 2", "'B:99999999999' is not chain:residue"},
      {"A:1 C4 B:2 P 1 2", "'C4' is not an atom of the model: P, C4', N, C2, C4/C6"},
      {"A:1 P B:2 p 1 2", "'p' is not an atom of the model"},
      {"A:1 P B:2 N1 1 2", "'N1' is not an atom of the model"},
      {"A:1 P B:2 P 4.0x 7", "the lower bound '4.0x' is not a finite decimal number"},
      {"A:1 P B:2 P 4 nan", "the upper bound 'nan' is not a finite decimal number"},
      {"A:1 P B:2 P 4 1e999", "the upper bound '1e999' is not a finite decimal number"},
      {"A:1 P B:2 P 4 7 inf", "the weight 'inf' is not a finite decimal number"},
      {"A:1 P B:2 P 0x1 7", "the lower bound '0x1' is not a finite decimal number"},
      {"A:1 P B\x01:2 P 1 2", "'B\x01:2' is not chain:residue"},
      {"A:1 P B:2 P -1 2", "the lower bound -1 is below 0"},
      {"A:1 P B:2 P 5 4.5", "the upper bound 4.5 is below the lower bound 5"},
      {"A:1 P B:2 P 1 2 0", "the weight 0 is not above 0"},
      {"A:1 P B:2 P 1 2 -2", "the weight -2 is not above 0"},
      {"A:1 P A:1 P 1 2", "both atoms are A:1 P"},
      {"A:1B P A:1 P 1 2", ""},  // accepted: the insertion code makes another residue
  };
  TempDir dir;
  const std::string path = dir.file("r.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(path, "# first a comment\n\n" + c.line + "\n");
    const std::string message = errorOf([&] { readDistanceRestraintFile(path); });
    // An empty expected message marks a line that must be accepted, so no error at all is allowed.
    if (*c.message == '\0') {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find("restraint file " + path + ", line 3: " + c.message), std::string::npos)
          << message;
    }
  }
}

// A file that cannot be read: its name and the system's reason.
TEST(SequenceFiles, UnreadableFilesAreNamed) {
  TempDir dir;
  SecondaryStructure s = twoChains();
  // The dot-bracket reader captures s by reference, because it reads against those chains. The
  // other two readers need only the path.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> readers = {
      {"sequence file", [](const std::string& p) { readSequenceFile(p); }},
      {"dot-bracket file", [&](const std::string& p) { readDotBracketFile(p, s); }},
      {"restraint file", [](const std::string& p) { readDistanceRestraintFile(p); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.first);
    const std::string missing = dir.file("missing");
    // A missing file gives "cannot open", and a directory opens but gives "cannot read". Each
    // message is prefixed with the kind of file the reader expected.
    EXPECT_EQ(errorOf([&] { reader.second(missing); }),
              "cannot open " + std::string(reader.first) + " " + missing + ": No such file or directory\n");
    EXPECT_EQ(errorOf([&] { reader.second(dir.path()); }),
              "cannot read " + std::string(reader.first) + " " + dir.path() + ": Is a directory\n");
  }
}
