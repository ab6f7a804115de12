// Structure files through the programs, end to end: a chain with a gap runs
// as two segments whose ends stay apart, and the snapshots keep the input's
// identifiers, in mmCIF when PDB cannot hold them.
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/StructureReader.hpp"
#include "io/Trajectory.hpp"

namespace {

const std::string kRoot = QUILLON_SOURCE_DIR;

// The lines of a PDB text without the atoms of the listed residues of chain A.
std::string withoutResidues(const std::string& pdb, const std::vector<int>& numbers) {
  std::string out;
  for (const std::string& line : splitLines(pdb)) {
    bool drop = false;
    if (line.compare(0, 6, "ATOM  ") == 0)
      for (int n : numbers) drop = drop || std::stoi(line.substr(22, 4)) == n;
    if (!drop) out += line + "\n";
  }
  return out;
}

// A run directory with the project's own potentials.
struct RunDir {
  TempDir dir;
  RunDir() { EXPECT_EQ(0, symlink((kRoot + "/data").c_str(), dir.file("data").c_str())); }
  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), programPath("Quillon"));
    return runProgram(args, dir.path());
  }
};

}  // namespace

TEST(InputFiles, GapEndsStayApartThroughARun) {
  // Twelve nucleotides on a helix, the sixth and seventh missing: residue 5
  // ends a segment and residue 8 starts the next one, about 10 A away.
  RunDir d;
  writeFile(d.dir.file("gap.pdb"), withoutResidues(makeTestRnaPdb({"GGGCGAAAGCCC"}), {6, 7}));
  writeFile(d.dir.file("run.cfg"),
            "NUMBER_OF_ITERATIONS 600\nINIT_TEMP 0.7\nFINAL_TEMP 0.7\nTRA_WRITE_IN_EVERY_N_ITERATIONS 50\n");
  const RunResult r = d.run({"-p", "gap.pdb", "-c", "run.cfg", "-R", "5", "-o", "gap"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("  chain breaks: 1 (A 5/8"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  segment 1 of 2: residues 1 to 5, 5 nucleotides\n"
                       "  segment 2 of 2: residues 8 to 12, 5 nucleotides\n"),
            std::string::npos)
      << r.err;

  // Atoms 5 * 4 + 1 (C4' of residue 5) and 5 * 5 (P of residue 8), 0-based.
  const int c4 = 21, p = 25;
  for (const std::string& line : splitLines(readFile(d.dir.file("gap.bonds")))) {
    const std::vector<double> pair = parseNumbers(line);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_FALSE(pair[0] < p && pair[1] >= p) << "a bond spans the gap: " << line;
  }
  TrajectoryReader reader(d.dir.file("gap.trafl"));
  TrajectoryFrame frame;
  int frames = 0;
  double closest = 1e9;
  while (reader.nextFrame(&frame)) {
    ASSERT_EQ(frame.points.size(), 50u);
    closest = std::min(closest, (frame.points[c4] - frame.points[p]).length());
    ++frames;
  }
  EXPECT_EQ(frames, 13);
  EXPECT_GT(closest, 7.0) << "the gap closed";
}

TEST(InputFiles, SnapshotsKeepTheIdentifiersOfTheInput) {
  // Chain "RNA1" (too long for PDB), a residue 12A.
  std::string cif =
      "data_test\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
      "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
      "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  int serial = 0;
  for (const std::string& line : splitLines(makeTestRnaPdb({"GGCAUCC"}))) {
    if (line.compare(0, 6, "ATOM  ") != 0) continue;
    // Residues 1..7 become 11, 12, 12A, 13, 14, 15, 16.
    const int position = std::stoi(line.substr(22, 4));
    const int number = position <= 2 ? 10 + position : position == 3 ? 12 : 9 + position;
    const std::string name = trim(line.substr(12, 4));
    cif += "ATOM " + std::to_string(++serial) + " " + name.substr(0, 1) + " \"" + name + "\" " +
           trim(line.substr(17, 3)) + " A " + std::to_string(position) + " " + (position == 3 ? "A" : "?") +
           " " + trim(line.substr(30, 8)) + " " + trim(line.substr(38, 8)) + " " + trim(line.substr(46, 8)) +
           " 1.00 0.00 " + std::to_string(number) + " RNA1 1\n";
  }
  RunDir d;
  writeFile(d.dir.file("long.cif"), cif);
  const RunResult r = d.run({"-p", "long.cif", "-n", "0", "-o", "long"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the chain identifier \"RNA1\" does not fit the PDB format: snapshots are written as "
                       "mmCIF (./long-NNNNNN.cif)"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(fileExists(d.dir.file("long-000001.cif")));
  EXPECT_FALSE(fileExists(d.dir.file("long-000001.pdb")));

  const StructureModel back = readStructureFile(d.dir.file("long-000001.cif"));
  ASSERT_EQ(back.chains.size(), 1u);
  EXPECT_EQ(back.chains[0].id, "RNA1");
  ASSERT_EQ(back.chains[0].residues.size(), 7u);
  std::vector<std::string> numbers;
  for (const ModelResidue& res : back.chains[0].residues) numbers.push_back(residueNumberText(res));
  EXPECT_EQ(numbers, (std::vector<std::string>{"11", "12", "12A", "13", "14", "15", "16"}));
  EXPECT_EQ(back.chains[0].residues[0].atoms[0].element, "P");

  // An .cif output name asks for mmCIF whatever the identifiers.
  writeFile(d.dir.file("short.pdb"), makeTestRnaPdb({"GGCAUCC"}));
  const RunResult s = d.run({"-p", "short.pdb", "-n", "0", "-o", "short.cif"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(fileExists(d.dir.file("short-000001.cif")));
  EXPECT_TRUE(fileExists(d.dir.file("short.trafl")));
}

TEST(InputFiles, CleanFileRoundTripsThroughTheSimulatorAndTheConverter) {
  // Two chains, one residue with an insertion code, occupancies and B-factors
  // of the file's own; the simulator writes its first snapshot from the
  // structure read.
  RunDir d;
  std::string pdb = makeTestRnaPdb({"GGCAUCC", "GAUC"});
  std::string edited;
  for (std::string line : splitLines(pdb)) {
    if (line.compare(0, 6, "ATOM  ") == 0) {
      if (line[21] == 'A' && std::stoi(line.substr(22, 4)) == 3) line[26] = 'B';
      line.replace(54, 12, "  0.75 31.20");
    }
    edited += line + "\n";
  }
  writeFile(d.dir.file("clean.pdb"), edited);
  ASSERT_EQ(runProgram({"/bin/gzip", "-k", d.dir.file("clean.pdb")}, d.dir.path()).status, 0);
  const RunResult r = d.run({"-p", "clean.pdb.gz", "-n", "0", "-o", "run"});
  ASSERT_EQ(r.status, 0) << r.err;

  const RunResult c = runProgram(
      {programPath("Quillonp_trafl2pdbs"), "clean.pdb.gz", "run.trafl", "1", "--cif"}, d.dir.path());
  ASSERT_EQ(c.status, 0) << c.err;

  const StructureModel in = readStructureFile(d.dir.file("clean.pdb"));
  for (const char* written : {"run-000001.pdb", "run-000001.cif"}) {
    SCOPED_TRACE(written);
    const StructureModel out = readStructureFile(d.dir.file(written));
    ASSERT_EQ(out.chains.size(), in.chains.size());
    for (size_t ch = 0; ch < in.chains.size(); ++ch) {
      const ModelChain &a = in.chains[ch], &b = out.chains[ch];
      EXPECT_EQ(a.id, b.id);
      ASSERT_EQ(a.residues.size(), b.residues.size());
      for (size_t k = 0; k < a.residues.size(); ++k) {
        const ModelResidue &x = a.residues[k], &y = b.residues[k];
        EXPECT_EQ(residueNumberText(x), residueNumberText(y));
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.atoms.size(), y.atoms.size());
        for (size_t t = 0; t < x.atoms.size(); ++t) {
          EXPECT_EQ(x.atoms[t].name, y.atoms[t].name);
          EXPECT_NEAR(x.atoms[t].position.distance(y.atoms[t].position), 0.0, 1e-3);
          EXPECT_EQ(x.atoms[t].occupancy, y.atoms[t].occupancy);
          EXPECT_NEAR(x.atoms[t].bfactor, y.atoms[t].bfactor, 1e-4);
        }
      }
    }
  }
}
