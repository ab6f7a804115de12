// RNA chain set-up: layout of chains and dummies, construction from PDB text
// with its refusals and restraints, the private generator, move selection and
// the chain writers.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "energy/RnaPairTerms.hpp"
#include "io/read_pdb.hpp"
#include "state/RNAStructure.hpp"

namespace {

// Builds an RNA part from PDB text in dir (which gets the test data tree),
// the way the system set-up does: read, seed, construct.
// breaks lists {chain index, residue index} of residues that follow a gap.
std::unique_ptr<RNAStructure> buildRna(const TempDir& dir, const std::string& pdb, int constraintsFlag = 0,
                                       const std::vector<std::pair<int, int>>& breaks = {}) {
  // Writes the data tree and the PDB text before switching into dir, so that the relative name
  // "in.pdb" and the data files resolve there while the reader and the construction run.
  writeTestDataDir(dir.path());
  writeFile(dir.file("in.pdb"), pdb);
  ScopedCwd cwd(dir.path());
  T_read_pdb reader;
  reader.read_file("in.pdb");
  // Lists every chain the reader found, 0..n_chains-1, so each one is built into the part.
  std::vector<int> indices;
  for (int i = 0; i < reader.n_chains; ++i) indices.push_back(i);
  StructureModel model = reader.toModel("in.pdb");
  // Both indices are zero-based: {0, 3} marks chain A's fourth residue, so the gap falls between
  // residues 3 and 4.
  for (const auto& b : breaks) model.chains[(size_t)b.first].residues[(size_t)b.second].breakBefore = true;
  auto rna = std::make_unique<RNAStructure>();
  // A nonzero constraintsFlag makes the occupancies act as freezes and anchors; 0 ignores them, as
  // the restraint test shows.
  rna->createFromModel(model, constraintsFlag, indices.data(), (int)indices.size(), &testForceField());
  return rna;
}

// Lines of text, each with its line feed.
std::vector<std::string> linesOf(const std::string& text) {
  // Splits text into lines that keep their line feeds, so joined() gives back the text unchanged.
  // For "ab\ncd" the first pass takes "ab\n"; the second finds no line feed, sets end to 4 and
  // takes "cd", which stays without a line feed.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(pos, end - pos + 1));
    pos = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Compares six columns, so HETATM lines and other records are never edited by the helpers below.
bool isAtomLine(const std::string& l) { return l.compare(0, 6, "ATOM  ") == 0; }
// Columns 23-26 hold the residue number; only call this on ATOM lines, since std::stoi throws on
// text with no number in it.
int resSeqOf(const std::string& l) { return std::stoi(l.substr(22, 4)); }
char chainOf(const std::string& l) { return l[21]; }
// Columns 13-16 cut at the first blank: the generated text writes names left-aligned, so "C4' "
// gives "C4'" and "P   " gives "P".
std::string atomNameOf(const std::string& l) {
  std::string n = l.substr(12, 4);
  return n.substr(0, n.find(' '));
}

// Sets columns 18-20 (residue name) of every line of one residue.
std::string renameResidue(const std::string& pdb, char chain, int resSeq, const char* name3) {
  // name3 must be exactly three characters (for example " rU" or "URA"); a shorter string would
  // shorten the line and shift every later column.
  auto lines = linesOf(pdb);
  for (auto& l : lines)
    if (isAtomLine(l) && chainOf(l) == chain && resSeqOf(l) == resSeq) l.replace(17, 3, name3);
  return joined(lines);
}

// Drops one atom line.
std::string dropAtom(const std::string& pdb, char chain, int resSeq, const std::string& atom) {
  // Drops every matching line and keeps all others in order, so calls can be chained to remove
  // several atoms.
  std::vector<std::string> kept;
  for (auto& l : linesOf(pdb))
    if (!(isAtomLine(l) && chainOf(l) == chain && resSeqOf(l) == resSeq && atomNameOf(l) == atom))
      kept.push_back(l);
  return joined(kept);
}

// Sets columns 55-60 (occupancy) of one atom line.
std::string setOccupancy(const std::string& pdb, char chain, int resSeq, const std::string& atom,
                         const char* occ6) {
  // occ6 must be six characters, such as "  0.00", so that the columns after the occupancy stay in
  // place.
  auto lines = linesOf(pdb);
  for (auto& l : lines)
    if (isAtomLine(l) && chainOf(l) == chain && resSeqOf(l) == resSeq && atomNameOf(l) == atom)
      l.replace(54, 6, occ6);
  return joined(lines);
}

// Compares exactly, with no tolerance, because dummy positions and best coordinates are expected
// to be the same values, not merely close ones.
void expectSamePoint(const Point3D& a, const Point3D& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

}  // namespace

TEST(RNAStructureLayout, TwoChainsOfFiveAndThree) {
  TempDir dir;
  testing::internal::CaptureStderr();
  auto rna = buildRna(dir, makeTestRnaPdb({"ACGUA", "GUC"}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\nRNA chains:\nchain A contains 5 nucleotides\nchain B contains 3 nucleotides\n\n"),
            std::string::npos);
  EXPECT_NE(err.find("DONE\n"), std::string::npos);

  RNAStructure& r = *rna;
  // Eight real nucleotides plus one dummy after each of the two chains gives the 10 records.
  EXPECT_EQ(r.numberOfNucleotides, 8);
  EXPECT_EQ(r.numberOfNucleotides_with_dummies, 10);
  EXPECT_EQ(r.numberOfChains, 2);
  // Chain B starts at index 6 because index 5 holds chain A's dummy.
  EXPECT_EQ(r.chains[0].first, 0);
  EXPECT_EQ(r.chains[0].last, 4);
  EXPECT_EQ(r.chains[1].first, 6);
  EXPECT_EQ(r.chains[1].last, 8);

  // From the sequences, A=0, C=1, G=2 and U=3: "ACGUA" gives 0,1,2,3,0 and "GUC" gives 2,3,1, with
  // -1 for each dummy.
  const int expectedTypes[10] = {0, 1, 2, 3, 0, -1, 2, 3, 1, -1};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(r.nucleotides[k].baseType, expectedTypes[k]) << k;

  Nucleotide_Base3Atoms* n = r.nucleotides;
  // Links run from a chain's first record to its dummy and stop there; no link crosses from one
  // chain into the next.
  EXPECT_EQ(n[0].prev, nullptr);
  EXPECT_EQ(n[0].next, &n[1]);
  EXPECT_EQ(n[4].next, &n[5]);
  EXPECT_EQ(n[5].prev, &n[4]);
  EXPECT_EQ(n[5].next, nullptr);
  EXPECT_EQ(n[6].prev, nullptr);
  EXPECT_EQ(n[8].next, &n[9]);
  EXPECT_EQ(n[9].prev, &n[8]);
  EXPECT_EQ(n[9].next, nullptr);

  // The sixth real nucleotide sits at index 6, after chain A's dummy.
  EXPECT_EQ(r.backbone[2 * 5], &n[6].atomP);
  // backbone holds two atoms per real nucleotide and skips the dummies, so 2*5 and 2*5+1 are the
  // sixth real nucleotide's P and C4'.
  EXPECT_EQ(r.backbone[2 * 5 + 1], &n[6].atomC4);
  // atoms holds five atoms per real nucleotide: 5*5 is the sixth real's first atom, 5*5+4 its
  // fifth, and 5*8-1 = 39 is the last real atom.
  EXPECT_EQ(r.atoms[5 * 5], &n[6].atomP);
  EXPECT_EQ(r.atoms[5 * 5 + 4], &n[6].atomC4C6);
  EXPECT_EQ(r.atoms[5 * 8 - 1], &n[8].atomC4C6);

  // Only real nucleotides count here, 8 × 5 = 40; dummies add no atoms.
  EXPECT_EQ(r.calcNumberOfAtoms(), 40);
  EXPECT_EQ(r.get_chainBegin_ptr(1), &n[6]);
  Atom* ptrs[40];
  // Chain B yields 3 × 5 = 15 pointers and chain A 5 × 5 = 25, each list starting at the chain's
  // first P.
  EXPECT_EQ(r.get_chainAtoms_ptrs(ptrs, 1), 15);
  EXPECT_EQ(ptrs[0], &n[6].atomP);
  EXPECT_EQ(ptrs[14], &n[8].atomC4C6);
  EXPECT_EQ(r.get_chainAtoms_ptrs(ptrs, 0), 25);

  // Each dummy's P repeats the step C4'(last-1) -> P(last) from C4'(last);
  // its C4' repeats the last P -> C4' step.
  for (int c = 0; c < 2; ++c) {
    const int last = r.chains[c].last;
    const Nucleotide_Base3Atoms& d = n[last + 1];
    Point3D p = n[last].atomC4.coords + (n[last].atomP.coords - n[last - 1].atomC4.coords);
    expectSamePoint(d.atomP.coords, p);
    // coordsOld matches coords too, so the dummy starts out as unmoved.
    expectSamePoint(d.atomP.coordsOld, p);
    Point3D c4 = p + (n[last].atomC4.coords - n[last].atomP.coords);
    expectSamePoint(d.atomC4.coords, c4);
    expectSamePoint(d.atomC4.coordsOld, c4);
  }

  // The starting structure is saved as the best one.
  expectSamePoint(n[7].atomC2.coordsBest, n[7].atomC2.coords);
  // Each nucleotide points to its base type's library of the force field.
  ASSERT_NE(r.tables, nullptr);
  // The library is chosen by base type, so it only exists for real nucleotides with types 0..3.
  EXPECT_EQ(n[0].conformerLibrary, r.tables->conformers[n[0].baseType].get());
}

TEST(RNAStructureLayout, FreshObjectDefaults) {
  testing::internal::CaptureStderr();
  RNAStructure r;
  // The constructor's one stderr line is matched exactly, so any further output from it would fail
  // this check.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "class RNAStructure: Quillon3 flag is set\n");
  EXPECT_EQ(r.nucleotides, nullptr);
  // The excluded-volume term's eleven potentials (the last between base beads).
  ExcludedVolumeTerm exvol(r);
  const double d[11] = {3.4, 3.5, 3.7, 4.4, 3.4, 5.0, 3.0, 3.0, 3.0, 3.0, 2.75};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(exvol.exVolumePotentials[i].contactDistance, d[i]);
    EXPECT_NEAR_REL(exvol.exVolumePotentials[i].hardCoreDistance, 0.7 * d[i], 1e-12);
    EXPECT_EQ(exvol.exVolumePotentials[i].maxPenalty, 6.0);
  }
  // An empty chain list leaves the object empty.
  r.createFromModel(StructureModel(), 0, nullptr, 0);
  EXPECT_EQ(r.numberOfChains, 0);
}

TEST(RNAStructureLayout, RecognisedResidueNamesAndAlternateNames) {
  TempDir dir;
  // " rU" on residue 1 and " rA" on residue 4 must read as U (3) and A (0).
  std::string pdb = renameResidue(makeTestRnaPdb({"UUUA"}), 'A', 1, " rU");
  pdb = renameResidue(pdb, 'A', 4, " rA");
  // C4* is accepted for C4'.
  auto lines = linesOf(pdb);
  for (auto& l : lines)
    if (isAtomLine(l) && resSeqOf(l) == 2 && atomNameOf(l) == "C4'") l.replace(12, 4, "C4* ");
  testing::internal::CaptureStderr();
  auto rna = buildRna(dir, joined(lines));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rna->nucleotides[0].baseType, 3);
  EXPECT_EQ(rna->nucleotides[3].baseType, 0);
  EXPECT_EQ(rna->numberOfNucleotides, 4);
}

// Every fault of the file is listed, then one summary line stops the run.
TEST(RNAStructureDeathTest, RefusesFaultyInput) {
  const std::string base = makeTestRnaPdb({"ACGUA", "GUC"});
  struct Case {
    const char* what;
    std::string pdb;
    const char* message;
  };
  // The messages are regular expressions for EXPECT_EXIT, hence the escaped parentheses and the
  // "$" that anchors the summary at the end of the output.
  const std::vector<Case> cases = {
      {"missing P at the 5' end", dropAtom(base, 'A', 1, "P"),
       "structure file in.pdb, chain A: residue 1 A lacks P, which the coarse-grained model needs\n\nprogram "
       "terminated due to 1 error\\(s\\) found while reading input pdb file$"},
      {"chain of two", makeTestRnaPdb({"ACGUA", "GU"}),
       "chain B is to short, terminal part cannot be properly initiated, chain has to be at least 3 "
       "nucleotides\n\nprogram terminated due to 1 error\\(s\\)"},
      {"URA", renameResidue(base, 'A', 2, "URA"),
       "unrecognized type of nucleotide, name: URA\nnucleotide not initiated\n\nprogram terminated due "
       "to 1 error\\(s\\)"},
      {"DA", renameResidue(base, 'B', 1, " DA"), "unrecognized type of nucleotide, name: DA\n"},
      {"lower case u", renameResidue(base, 'B', 3, "  u"), "unrecognized type of nucleotide, name: u\n"},
      // The residue and the atom it lacks are named, not only the count.
      {"missing base atom", dropAtom(base, 'A', 3, "C2"),
       "structure file in.pdb, chain A: residue 3 G lacks C2, which the coarse-grained model "
       "needs\n\nprogram "
       "terminated due to 1 error\\(s\\)"},
      {"two missing base atoms", dropAtom(dropAtom(base, 'B', 2, "N1"), 'B', 2, "C4"),
       "structure file in.pdb, chain B: residue 2 U lacks N1, C4, which the coarse-grained model needs\n"},
      {"all faults listed first",
       dropAtom(dropAtom(renameResidue(makeTestRnaPdb({"ACGUA", "GU"}), 'A', 4, "URA"), 'A', 2, "C4'"), 'A',
                2, "P"),
       "structure file in.pdb, chain A: residue 2 C lacks P, C4', which the coarse-grained model needs\n"
       "unrecognized type of nucleotide, name: URA\nnucleotide not initiated\n"
       "chain B is to short[^\n]*\n\nprogram terminated due to 4 error\\(s\\) found while reading input pdb "
       "file$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs in a child process that must exit with code 1; the TempDir lives inside the
    // lambda, so it belongs to that child.
    EXPECT_EXIT(exitLikeAProgram([&] {
                  {
                    TempDir dir;
                    buildRna(dir, c.pdb);
                  };
                }),
                testing::ExitedWithCode(1), c.message);
  }
}

TEST(RNAStructureLayout, PositionRestraintsAndFrozenNeighbours) {
  TempDir dir;
  std::string pdb = makeTestRnaPdb({"ACGUA"});
  // Occupancy 0.00 freezes an atom, 0.50 anchors it to its read position, and 1.00 leaves it free.
  pdb = setOccupancy(pdb, 'A', 2, "C2", "  0.00");   // base atom fixed
  pdb = setOccupancy(pdb, 'A', 4, "C4'", "  0.50");  // anchored
  pdb = setOccupancy(pdb, 'A', 5, "N9", "  0.00");   // base of the last nucleotide
  testing::internal::CaptureStderr();
  // Flag 1 turns the occupancy restraints on and reports this on stderr.
  auto rna = buildRna(dir, pdb, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("atom position constraints swiched ON\n"), std::string::npos);

  Nucleotide_Base3Atoms* n = rna->nucleotides;
  EXPECT_TRUE(n[1].atomC2.fixed);
  EXPECT_TRUE(n[1].isBaseFixed());
  // The frozen base pins its frame: own C4' and P, and the following P.
  EXPECT_TRUE(n[1].atomC4.fixed);
  EXPECT_TRUE(n[1].atomP.fixed);
  // The frame of nucleotide 1 takes in the following P but not the following C4', so n[2].atomC4
  // stays free.
  EXPECT_TRUE(n[2].atomP.fixed);
  EXPECT_FALSE(n[2].atomC4.fixed);
  EXPECT_FALSE(n[0].atomC4.fixed);
  EXPECT_FALSE(n[0].atomP.fixed);
  // The last nucleotide's frozen base freezes the dummy's P.
  EXPECT_TRUE(n[5].atomP.fixed);

  ASSERT_NE(n[3].atomC4.positionAnchor, nullptr);
  // The anchor is placed at the atom's position as read from the file.
  expectSamePoint(*n[3].atomC4.positionAnchor, n[3].atomC4.coords);
  EXPECT_FALSE(n[3].atomC4.fixed);
  // Occupancy 1.00: free, no anchor.
  EXPECT_EQ(n[3].atomP.positionAnchor, nullptr);
  EXPECT_FALSE(n[3].atomP.fixed);
  EXPECT_FALSE(n[0].atomC2.fixed);

  // Without -P the occupancies mean nothing.
  TempDir dir2;
  testing::internal::CaptureStderr();
  auto unrestrained = buildRna(dir2, pdb, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(unrestrained->nucleotides[1].atomC2.fixed);
  EXPECT_EQ(unrestrained->nucleotides[3].atomC4.positionAnchor, nullptr);
}

TEST(RNAStructureOutput, TopologyOfRealNucleotidesOnly) {
  TempDir dir;
  testing::internal::CaptureStderr();
  auto rna = buildRna(dir, makeTestRnaPdb({"ACGUA", "GUC"}));
  testing::internal::GetCapturedStderr();

  Topology t;
  rna->appendChainTopology(0, &t);
  // Chain A gives 25 atoms; bonds are counted as 5 × 5 within the nucleotides plus 4 links between
  // the five of them.
  EXPECT_EQ(t.atoms.size(), 25u);
  EXPECT_EQ(t.bonds.size(), 5u * 5u + 4u);  // five per nucleotide, four links
  rna->appendChainTopology(1, &t);
  ASSERT_EQ(t.atoms.size(), 40u);
  // chainEnds holds cumulative atom counts, one for each appended chain.
  EXPECT_EQ(t.chainEnds, (std::vector<int>{25, 40}));
  EXPECT_EQ(t.atoms[25].chainId, "B");
  // Both indices fall in chain B's last nucleotide (atoms 35..39), so bond indices are global
  // across the chains already appended, not counted per chain.
  EXPECT_EQ(t.bonds.back(), std::make_pair(39, 37));
}

TEST(RNAStructureLayout, BrokenChainIsHeldAsSegmentsAndWrittenAsOneChain) {
  TempDir dir;
  testing::internal::CaptureStderr();
  // Chain A broken before its fourth residue, chain B whole.
  auto rna = buildRna(dir, makeTestRnaPdb({"ACGUAGC", "GUC"}), 0, {{0, 3}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("chain A contains 7 nucleotides\n"
                     "  segment 1 of 2: residues 1 to 3, 3 nucleotides\n"
                     "  segment 2 of 2: residues 4 to 7, 4 nucleotides\n"
                     "chain B contains 3 nucleotides\n"),
            std::string::npos)
      << err;

  const RNAStructure& r = *rna;
  // Segments are held as separate chains (3), while the model still has 2 chains.
  ASSERT_EQ(r.numberOfChains, 3);
  EXPECT_EQ(r.numberOfModelChains(), 2);
  // Ten real nucleotides plus one dummy per segment gives 13 records: 0..2 with its dummy at 3,
  // 4..7 with its dummy at 8, and 9..11 with its dummy at 12.
  EXPECT_EQ(r.numberOfNucleotides_with_dummies, 13);
  const int firsts[3] = {0, 4, 9}, lasts[3] = {2, 7, 11};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(r.chains[s].first, firsts[s]);
    EXPECT_EQ(r.chains[s].last, lasts[s]);
    EXPECT_EQ(r.nucleotides[lasts[s] + 1].baseType, -1) << "dummy after segment " << s;
    EXPECT_EQ(r.nucleotides[lasts[s] + 1].next, nullptr);
    EXPECT_EQ(r.nucleotides[firsts[s]].prev, nullptr);
  }

  // The outputs write chain A once, with its numbers and no bond over the gap.
  Topology t;
  r.appendChainTopology(0, &t);
  // The whole of chain A is written: 7 × 5 = 35 atoms under one chain end.
  ASSERT_EQ(t.atoms.size(), 35u);
  EXPECT_EQ(t.chainEnds, std::vector<int>{35});
  // Atom 15 is the first atom of the fourth nucleotide and keeps its residue number 4 and chain id
  // A.
  EXPECT_EQ(t.atoms[15].residueNumber, 4);
  EXPECT_EQ(t.atoms[15].chainId, "A");
  // 35 bonds within the nucleotides plus 2 links in the three-nucleotide segment and 3 in the
  // four-nucleotide one give 40; there is no link over the gap.
  EXPECT_EQ(t.bonds.size(), 7u * 5u + 2u + 3u);  // five per nucleotide, links within the segments
  for (const auto& b : t.bonds) EXPECT_FALSE(b.first < 15 && b.second >= 15) << b.first << "-" << b.second;
  Atom* ptrs[50];
  EXPECT_EQ(rna->get_chainAtoms_ptrs(ptrs, 0), 35);
  // Pointer 15 skips the dummy at index 3 and lands on record 4's P.
  EXPECT_EQ(ptrs[15], &r.nucleotides[4].atomP);
}

TEST(RNAStructureDeathTest, SegmentTooShortBetweenBreaksIsNamed) {
  auto build = [] {
    TempDir dir;
    // Breaks before residue indices 3 and 5 leave residues 4-5 as a segment of two nucleotides,
    // fewer than the minimum of three, so construction stops.
    return buildRna(dir, makeTestRnaPdb({"ACGUAGC"}), 0, {{0, 3}, {0, 5}});
  };
  EXPECT_EXIT(exitLikeAProgram([&] { build(); }), testing::ExitedWithCode(1),
              "chain A: the segment between chain breaks from residue 4 to 5 holds 2 nucleotide\\(s\\)");
}

TEST(RNAStructureDeathTest, ChainIndexOutOfRange) {
  auto build = [] {
    TempDir dir;
    return buildRna(dir, makeTestRnaPdb({"ACGUA", "GUC"}));
  };
  // With two chains the valid indices are 0..1; both -1 and 2 must end the run with the range in
  // the message.
  EXPECT_EXIT(exitLikeAProgram([&] { build()->get_chainBegin_ptr(-1); }), testing::ExitedWithCode(1),
              "Nucleotide_Base3Atoms\\* RNAStructure::get_chainBegin_ptr\\(int chainIndex\\): chainIndex out "
              "of the chains table: -1, but should be in range 0:1\n");
  EXPECT_EXIT(exitLikeAProgram([&] { build()->get_chainAtoms_ptrs(nullptr, 2); }), testing::ExitedWithCode(1),
              "chainIndex out of the chains table: 2, but should be in range 0:1\n");
  Topology t;
  // appendChainTopology reports its range as "0..1", worded differently from the pointer getters.
  EXPECT_EXIT(
      exitLikeAProgram([&] { build()->appendChainTopology(2, &t); }), testing::ExitedWithCode(1),
      "improper call of function: RNAStructure::appendChainTopology\\(int chainIndex, Topology\\* t\\), "
      "chainIndex: 2 out of range 0..1\n");
  EXPECT_EXIT(exitLikeAProgram([&] { build()->appendChainTopology(-1, &t); }), testing::ExitedWithCode(1),
              "chainIndex: -1 out of range 0..1\n");
}
