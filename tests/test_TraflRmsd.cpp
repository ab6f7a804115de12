// Quillonp_trafl_rmsd run as a program: RMSD after superposition for rigid
// copies, a scaled copy and a mirror image; point layout with protein chains
// and chains matched by identifier; gzipped and mmCIF structures read as the
// simulator reads them; the error messages.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/MmcifWriter.hpp"
#include "io/StructureReader.hpp"

namespace {

// A rigid motion: rotation about the axis (1, 2, 3) by 1.1 rad, then a shift.
std::vector<Xyz> moveRigidly(const std::vector<Xyz>& points) {
  const double n = std::sqrt(14.0), ux = 1.0 / n, uy = 2.0 / n, uz = 3.0 / n;
  const double c = std::cos(1.1), s = std::sin(1.1), t = 1.0 - c;
  const double r[3][3] = {{t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy},
                          {t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux},
                          {t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c}};
  std::vector<Xyz> out;
  for (const Xyz& p : points)
    out.push_back({r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + 31.5,
                   r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z - 12.25,
                   r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + 7.0});
  return out;
}

Xyz centroid(const std::vector<Xyz>& points) {
  Xyz c{0, 0, 0};
  for (const Xyz& p : points) c = {c.x + p.x, c.y + p.y, c.z + p.z};
  double n = (double)points.size();
  return {c.x / n, c.y / n, c.z / n};
}

// One coordinate line; the given number of decimals.
std::string coordinateLine(const std::vector<Xyz>& points, int decimals = 10) {
  std::string out;
  char buffer[128];
  for (const Xyz& p : points) {
    snprintf(buffer, sizeof(buffer), " %.*f %.*f %.*f", decimals, p.x, decimals, p.y, decimals, p.z);
    out += buffer;
  }
  return out + "\n";
}

// One frame: the header line and one coordinate line.
std::string frame(int number, int replica, double energy, double temperature, const std::vector<Xyz>& points,
                  int decimals = 10) {
  return trajectoryFrame(number, replica, energy, temperature, points, decimals);
}

struct Row {
  int frame, replica;
  double energy, temperature, rmsd;
};

// Data lines of the output; comment lines start with '#'.
std::vector<Row> rows(const std::string& out) {
  std::vector<Row> result;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Row r{};
    EXPECT_EQ(5, sscanf(line.c_str(), "%d %d %lf %lf %lf", &r.frame, &r.replica, &r.energy, &r.temperature,
                        &r.rmsd))
        << line;
    result.push_back(r);
  }
  return result;
}

RunResult runTool(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {programPath("Quillonp_trafl_rmsd")};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(all, dir.path());
}

// The first chain block (up to and including its TER line) and the rest.
void splitFirstChain(const std::string& pdb, std::string* first, std::string* rest) {
  size_t end = pdb.find("TER\n") + 4;
  *first = pdb.substr(0, end);
  *rest = pdb.substr(end);
}

}  // namespace

TEST(TraflRmsd, RigidCopiesGiveZeroScaledCopyItsKnownValueMirrorImageDoesNotFit) {
  TempDir dir;
  const std::string pdb = makeTestRnaPdb({"GGCAUC", "GAUGCC"});
  writeFile(dir.file("start.pdb"), pdb);
  const std::vector<Xyz> start = atomCoordinates(pdb);
  ASSERT_EQ(60u, start.size());

  // Scaling by 1.1 about the centroid: the best rotation is none, and the
  // RMSD is 0.1 times the radius of gyration.
  const Xyz c = centroid(start);
  std::vector<Xyz> scaled;
  double gyration = 0.0;
  for (const Xyz& p : start) {
    scaled.push_back({c.x + 1.1 * (p.x - c.x), c.y + 1.1 * (p.y - c.y), c.z + 1.1 * (p.z - c.z)});
    gyration += (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z);
  }
  gyration = std::sqrt(gyration / (double)start.size());
  std::vector<Xyz> mirrored;
  for (const Xyz& p : start) mirrored.push_back({-p.x, p.y, p.z});

  // Lines before the first header are skipped; a frame may span several
  // coordinate lines with blank lines between them.
  const std::vector<Xyz> moved = moveRigidly(start);
  const std::string rigid = frame(2, 1, -3.5, 0.75, {moved.begin(), moved.begin() + 20}) + "\n\n" +
                            coordinateLine({moved.begin() + 20, moved.end()});
  writeFile(dir.file("run.trafl"), "some leading text\n\n" + frame(1, 1, 12.25, 1.5, start, 3) + rigid +
                                       frame(3, 1, -7.0, 0.5, moveRigidly(scaled)) +
                                       frame(4, 1, -8.0, 0.25, mirrored));

  RunResult r = runTool(dir, {"--svg", "plot.svg", "start.pdb", "run.trafl", "start.pdb"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<Row> got = rows(r.out);
  ASSERT_EQ(4u, got.size()) << r.out;
  EXPECT_EQ(1, got[0].frame);
  EXPECT_EQ(1, got[0].replica);
  EXPECT_NEAR_REL(12.25, got[0].energy, 1e-9);
  EXPECT_NEAR_REL(1.5, got[0].temperature, 1e-9);
  EXPECT_LE(got[0].rmsd, 1e-6);
  EXPECT_EQ(2, got[1].frame);
  EXPECT_NEAR_REL(-3.5, got[1].energy, 1e-9);
  EXPECT_LE(got[1].rmsd, 1e-6);
  EXPECT_NEAR(0.1 * gyration, got[2].rmsd, 2e-6);
  EXPECT_GT(got[3].rmsd, 1.0);  // a mirror image is not a rotation

  std::string svg = readFile(dir.file("plot.svg"));
  EXPECT_EQ(0u, svg.find("<?xml"));
  for (const char* part : {"<svg", "energy (kT)", "RMSD (", ">frame<", "<polyline", "</svg>"})
    EXPECT_NE(std::string::npos, svg.find(part)) << part;
}

TEST(TraflRmsd, ProteinPointsAreSkippedAndChainsMatchedByIdentifier) {
  TempDir dir;
  const std::string rna = makeTestRnaPdb({"GGCAU", "AUGCC"});
  std::string chainA, chainB;
  splitFirstChain(rna, &chainA, &chainB);
  // Template: RNA chain A, protein chain P (GLY, ALA, GLY: 1 + 2 + 1
  // pseudo-atoms), RNA chain B.
  const std::string protein =
      "ATOM    901  CA  GLY P   1      40.000  40.000  40.000  1.00  0.00\n"
      "ATOM    902  CA  ALA P   2      43.800  40.000  40.000  1.00  0.00\n"
      "ATOM    903  CB  ALA P   2      44.500  41.300  40.000  1.00  0.00\n"
      "ATOM    904  CA  GLY P   3      47.600  40.000  40.000  1.00  0.00\n"
      "TER\n";
  writeFile(dir.file("template.pdb"), chainA + protein + chainB);
  // Reference: chain B before chain A, and a water in chain A that is no nucleotide.
  const std::string water = "HETATM  999  O   HOH A 100       1.000   2.000   3.000  1.00  0.00\n";
  writeFile(dir.file("reference.pdb"), chainB + chainA.substr(0, chainA.size() - 4) + water + "TER\n");

  const std::vector<Xyz> a = atomCoordinates(chainA), b = atomCoordinates(chainB);
  std::vector<Xyz> points = a;
  for (int i = 0; i < 4; ++i) points.push_back({500.0 + i, -300.0, 77.0});
  points.insert(points.end(), b.begin(), b.end());
  writeFile(dir.file("run.trafl"),
            frame(1, 1, -1.0, 1.0, moveRigidly(points)) + frame(1, 2, -2.0, 2.0, points, 3));

  RunResult r = runTool(dir, {"template.pdb", "run.trafl", "reference.pdb"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<Row> got = rows(r.out);
  ASSERT_EQ(2u, got.size()) << r.out;
  EXPECT_EQ(1, got[0].replica);
  EXPECT_EQ(2, got[1].replica);
  EXPECT_NEAR_REL(2.0, got[1].temperature, 1e-9);
  EXPECT_LE(got[0].rmsd, 1e-6);
  EXPECT_LE(got[1].rmsd, 1e-6);
}

// The template gzipped, the reference as gzipped mmCIF without the 5'
// phosphate of its first chain: both read as the simulator reads its input,
// the missing phosphate rebuilt from the nucleotide's own O5', C5', C4'.
TEST(TraflRmsd, ReadsGzippedAndMmcifFilesAndRebuildsAMissingFirstPhosphate) {
  TempDir dir;
  const std::string pdb = makeTestRnaPdb({"GGCAUC", "GAUGCC"});
  writeFile(dir.file("start.pdb"), pdb);
  StructureModel reference = readStructureFile(dir.file("start.pdb"));
  std::vector<ModelAtom>& first = reference.chains[0].residues[0].atoms;
  ASSERT_EQ("P", first[0].name);
  ASSERT_EQ("C4'", first[1].name);
  // O5' 1.5 Å from the P towards the C4', C5' beside that line: the rebuilt
  // P lies 1.593 Å from the O5', so within 3.1 Å of the original one.
  const Point3D p = first[0].position, c4 = first[1].position;
  const Point3D along = (c4 - p) / (c4 - p).length();
  const Point3D aside = Point3D(along.y, -along.x, 0.0) / std::hypot(along.x, along.y);
  ModelAtom o5 = first[1], c5 = first[1];
  o5.name = "O5'";
  o5.position = p + along * 1.5;
  c5.name = "C5'";
  c5.position = p + along * 2.5 + aside;
  first.erase(first.begin());
  first.insert(first.begin(), {o5, c5});
  writeStructureMmcif(dir.file("reference.cif"), reference);
  for (const char* file : {"start.pdb", "reference.cif"})
    ASSERT_EQ(0, runProgram({"/bin/gzip", dir.file(file)}, dir.path()).status);
  const std::vector<Xyz> start = atomCoordinates(pdb);
  writeFile(dir.file("run.trafl"), frame(1, 1, -1.0, 1.0, start));

  RunResult r = runTool(dir, {"start.pdb.gz", "run.trafl", "reference.cif.gz"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<Row> got = rows(r.out);
  ASSERT_EQ(1u, got.size()) << r.out;
  // One bead of 60 differs, by at most 3.1 Å.
  EXPECT_GT(got[0].rmsd, 1e-4);
  EXPECT_LT(got[0].rmsd, 3.1 / std::sqrt(60.0));
}

TEST(TraflRmsd, RefusesMismatchesAndBadInputWithClearMessages) {
  const std::string pdb = makeTestRnaPdb({"GGCAUC", "GAUGCC"});
  const std::vector<Xyz> start = atomCoordinates(pdb);
  const std::vector<Xyz> short59(start.begin(), start.end() - 1);
  std::string chainA, chainB;
  splitFirstChain(pdb, &chainA, &chainB);
  std::string noC2 = pdb;  // nucleotide 1 of chain A loses its C2
  const size_t c2 = noC2.find(" C2 "), lineStart = noC2.rfind('\n', c2) + 1;
  noC2.erase(lineStart, noC2.find('\n', c2) + 1 - lineStart);
  const std::string good = frame(1, 1, 0.0, 1.0, start);
  std::string blankC2 = pdb;  // the same C2 with a blank x field
  blankC2.replace(lineStart + 30, 8, std::string(8, ' '));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string trafl, reference, message;
  };
  const std::vector<Case> cases = {
      {"no arguments", {}, good, pdb, "usage: Quillonp_trafl_rmsd [--svg plot.svg] [--model N]"},
      {"two files", {"t.pdb", "run.trafl"}, good, pdb, "usage: Quillonp_trafl_rmsd"},
      {"--svg without a file", {"t.pdb", "run.trafl", "ref.pdb", "--svg"}, good, pdb, "usage:"},
      {"unknown option", {"-x", "t.pdb", "run.trafl", "ref.pdb"}, good, pdb, "usage:"},
      {"missing template",
       {"none.pdb", "run.trafl", "ref.pdb"},
       good,
       pdb,
       "cannot open template file none.pdb: No such file or directory\n"},
      {"missing trajectory",
       {"t.pdb", "none.trafl", "ref.pdb"},
       good,
       pdb,
       "cannot open trajectory file none.trafl: No such file or directory\n"},
      {"missing reference",
       {"t.pdb", "run.trafl", "none.pdb"},
       good,
       pdb,
       "cannot open reference file none.pdb"},
      {"frame with a point too few",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good + frame(7, 1, 0.0, 1.0, short59),
       pdb,
       "trajectory run.trafl, frame 2 (frame number 7): 59 points, the template t.pdb implies 60\n"},
      {"no frames",
       {"t.pdb", "run.trafl", "ref.pdb"},
       "no header here\n",
       pdb,
       "trajectory run.trafl holds no frames\n"},
      {"unreadable coordinate",
       {"t.pdb", "run.trafl", "ref.pdb"},
       "1 1 0.0 0.0 1.0\n 1.0 abc 2.0\n",
       pdb,
       "error reading coordinates from file run.trafl, line 2 (frame 1): point 1 lacks a finite "
       "coordinate\n"},
      // The plot would replace an input, under its own name or another.
      {"plot over the trajectory",
       {"--svg", "run.trafl", "t.pdb", "run.trafl", "ref.pdb"},
       good,
       pdb,
       "the output file run.trafl is the trajectory run.trafl: writing it would destroy that input"},
      {"plot over the template through a link",
       {"--svg", "link.svg", "t.pdb", "run.trafl", "ref.pdb"},
       good,
       pdb,
       "the output file link.svg is the template t.pdb"},
      {"plot named by a directory",
       {"--svg", "plots/", "t.pdb", "run.trafl", "ref.pdb"},
       good,
       pdb,
       "--svg plots/ names a directory"},
      {"chain missing in the reference",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good,
       chainA,
       "reference ref.pdb has no RNA chain B, which the template t.pdb holds\n"},
      {"chain of another length",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good,
       makeTestRnaPdb({"GGCAUC", "GAUGC"}),
       "chain B: the template t.pdb has 6 nucleotides, the reference ref.pdb has 5\n"},
      {"another nucleotide",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good,
       makeTestRnaPdb({"GGGAUC", "GAUGCC"}),
       "chain A, nucleotide 3: the template t.pdb has C (residue 3), the reference ref.pdb has G (residue "
       "3)\n"},
      {"reference atom missing",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good,
       noC2,
       "structure file ref.pdb, chain A: residue 1 G lacks C2, which the coarse-grained model needs"},
      // An atom whose coordinates cannot be read is named with its line, not
      // reported missing.
      {"reference atom with a blank coordinate",
       {"t.pdb", "run.trafl", "ref.pdb"},
       good,
       blankC2,
       "structure file ref.pdb, line 4: the coordinates of this atom record cannot be read: the x "
       "coordinate (columns 31-38) is blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("t.pdb"), pdb);
    writeFile(dir.file("run.trafl"), c.trafl);
    writeFile(dir.file("ref.pdb"), c.reference);
    ASSERT_EQ(0, symlink("t.pdb", dir.file("link.svg").c_str()));
    RunResult r = runTool(dir, c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    // A refused run leaves its inputs as they were.
    EXPECT_EQ(readFile(dir.file("run.trafl")), c.trafl);
    EXPECT_EQ(readFile(dir.file("t.pdb")), pdb);
  }
}
