// The coarse-grained nucleotide: frames, the rigid base, state copies, grid
// assignment by name, the base-base and base-backbone energies, and the
// per-nucleotide writers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestSupport.hpp"
#include "io/PdbWriter.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

namespace {

// A uniform grid of 4 bins of 5 Å on each axis, from -10 to 10 Å; value
// inside, 0 outside.
struct UniformGrid {
  Histogram3D h;
  explicit UniformGrid(float value, const char* name = "") {
    h.name = name;
    h.numberOfBins = 4;
    h.binWidth = 5.0f;
    h.minX = h.minY = h.minZ = -10.0f;
    h.maxX = h.maxY = h.maxZ = 10.0f;
    h.allocate_grid();
    for (float& v : h.grid) v = value;
  }
};

// Places the base of n with its middle point at mb: e1 (nitrogen towards
// C4/C6) along axis, base-plane normal along normal (both unit vectors).
void placeBase(Nucleotide_Base3Atoms* n, const Point3D& mb, const Point3D& axis, const Point3D& normal) {
  Point3D inPlane = axis.cross(normal);
  n->atomNitrogen.coords = mb - axis * 1.2;
  n->atomC4C6.coords = mb + axis * 1.2;
  n->atomC2.coords = n->atomC4C6.coords + inPlane * 1.5;
  n->calcMiddlePoint();
  n->calcPairingVectors();
}

// A pair of nucleotides with next links set (so that frames are built).
struct BasePair {
  Nucleotide_Base3Atoms a, b, tail;
  UniformGrid pairGrid{2.0f}, exVolGrid{0.25f};
  BasePair(int typeA, int typeB) {
    a.baseType = typeA;
    b.baseType = typeB;
    a.next = &tail;
    b.next = &tail;
    for (int i = 0; i < 4; i++) {
      a.baseBaseHistograms[i] = &pairGrid.h;
      b.baseBaseHistograms[i] = &pairGrid.h;
    }
    a.baseExVolHistogram = &exVolGrid.h;
    b.baseExVolHistogram = &exVolGrid.h;
    placeBase(&a, Point3D(0, 0, 0), Point3D(1, 0, 0), Point3D(0, 1, 0));
  }
};

// A short chain: nucleotides 0..2 and a dummy, on a gentle zigzag.
struct Chain3 {
  Nucleotide_Base3Atoms n[4];
  Chain3() {
    for (int k = 0; k < 4; k++) {
      n[k].baseType = k < 3 ? k : -1;
      n[k].prev = k > 0 ? &n[k - 1] : nullptr;
      n[k].next = k < 3 ? &n[k + 1] : nullptr;
      double z = 5.6 * k;
      n[k].atomP.coords = Point3D(8.7 * cos(0.57 * k), 8.7 * sin(0.57 * k), z);
      n[k].atomC4.coords = Point3D(7.6 * cos(0.57 * k + 0.3), 7.6 * sin(0.57 * k + 0.3), z + 1.9);
      n[k].atomNitrogen.coords = n[k].atomC4.coords + Point3D(-1.3, -0.4, 0.6);
      n[k].atomC4C6.coords = n[k].atomNitrogen.coords + Point3D(-2.1, 0.3, 0.2);
      n[k].atomC2.coords = n[k].atomC4C6.coords + Point3D(-0.2, -1.6, 0.4);
    }
    for (int k = 0; k < 3; k++) n[k].initialize();
  }
};

bool sameBits(const Point3D& p, const Point3D& q) { return memcmp(&p, &q, sizeof(Point3D)) == 0; }

}  // namespace

TEST(NucleotideFrames, FramesAreOrthonormalAndTheBaseStaysRigidUnderABackboneMove) {
  Chain3 c;
  Nucleotide_Base3Atoms& m = c.n[1];
  for (const Point3D* frame : {m.localVectors, m.pairingVectors, m.phosVectors}) {
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR_REL(frame[i].length(), 1.0, 1e-12);
      for (int j = i + 1; j < 3; j++) EXPECT_NEAR_REL(frame[i].dot(frame[j]), 0.0, 1e-12);
    }
    EXPECT_NEAR_REL(frame[0].cross(frame[1]).dot(frame[2]), 1.0, 1e-12);  // right-handed
  }
  // e1 in the plane of the bonds, from the second bond direction towards the first.
  Point3D a = m.vecPC / m.vecPC.length(), b = m.vecCP / m.vecCP.length();
  EXPECT_GT(m.localVectors[0].dot(a - b), 0.0);

  // Rotate P, C4' and the next P by 90 degrees about z and shift them: the
  // base must follow rigidly.
  auto move = [](const Point3D& p) { return Point3D(-p.y + 1.0, p.x - 2.0, p.z + 3.0); };
  Point3D n0 = move(m.atomNitrogen.coords), c20 = move(m.atomC2.coords), c460 = move(m.atomC4C6.coords);
  m.atomP.coords = move(m.atomP.coords);
  m.atomC4.coords = move(m.atomC4.coords);
  c.n[2].atomP.coords = move(c.n[2].atomP.coords);
  m.reCalc();
  for (auto pair : {std::make_pair(m.atomNitrogen.coords, n0), std::make_pair(m.atomC2.coords, c20),
                    std::make_pair(m.atomC4C6.coords, c460)}) {
    EXPECT_NEAR_REL(pair.first.x, pair.second.x, 1e-12);
    EXPECT_NEAR_REL(pair.first.y, pair.second.y, 1e-12);
    EXPECT_NEAR_REL(pair.first.z, pair.second.z, 1e-12);
  }
  Point3D mb = (m.atomNitrogen.coords + m.atomC4C6.coords) / 2.0;
  EXPECT_TRUE(sameBits(m.atomMB.coords, mb));
}

TEST(NucleotideFrames, MissingNeighboursGiveZeroFramesAndDefaultTorsions) {
  Chain3 c;
  c.n[3].calcVectors();
  c.n[3].calcPhosVectors();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(c.n[3].localVectors[i].length(), 0.0);
    EXPECT_EQ(c.n[3].phosVectors[i].length(), 0.0);
    EXPECT_EQ(c.n[0].phosVectors[i].length(), 0.0);  // first of the chain: no phosphate frame
  }
  EXPECT_EQ(c.n[0].calcAngleEta(), 2.9);
  EXPECT_EQ(c.n[0].calcAngleTheta(), 3.7);
  double eta =
      c.n[0].atomC4.coords.torsionalAngle(c.n[1].atomP.coords, c.n[1].atomC4.coords, c.n[2].atomP.coords);
  EXPECT_EQ(c.n[1].calcAngleEta(), eta);
  // The phosphate transform reads the phosphate frame around P.
  Point3D q = c.n[1].atomP.coords + c.n[1].phosVectors[2] * 2.5;
  Point3D local = c.n[1].transfPointToLocalUsingPhosVectors(q);
  EXPECT_NEAR_REL(local.z, 2.5, 1e-12);
  EXPECT_NEAR_REL(local.x, 0.0, 1e-12);
}

TEST(NucleotideState, TurnBackAfterConfirmRestoresEveryFieldBitForBit) {
  Chain3 c;
  Nucleotide_Base3Atoms& m = c.n[1];
  m.distPC = 3.1;
  m.angleCPC = 1.9;
  m.confirm();
  unsigned char saved[sizeof(Nucleotide_Base3Atoms)];
  memcpy(saved, (const void*)&m, sizeof(saved));

  m.atomP.coords = m.atomP.coords + Point3D(0.3, -0.2, 0.1);
  m.atomC4.coords = m.atomC4.coords + Point3D(-0.1, 0.4, 0.2);
  m.reCalc();
  m.calcPhosVectors();
  m.distPC = 7.0;
  m.distCP = 7.0;
  m.anglePCP = 0.5;
  m.angleCPC = 0.5;
  m.nitrogenLocal = Point3D(1, 2, 3);
  m.turnBack();
  EXPECT_EQ(memcmp(saved, (const void*)&m, sizeof(saved)), 0);

  m.saveCoordinates();
  EXPECT_TRUE(sameBits(m.atomC2.coordsBest, m.atomC2.coords));
  EXPECT_TRUE(sameBits(m.atomMB.coordsBest, m.atomMB.coords));
}

TEST(NucleotideState, FixedBaseAtomsMarkTheBaseFixed) {
  Chain3 c;
  EXPECT_FALSE(c.n[1].isBaseFixed());
  c.n[1].atomC2.fixed = 1;
  EXPECT_TRUE(c.n[1].isBaseFixed());
  c.n[1].atomC2.fixed = 0;
  c.n[1].atomP.fixed = 1;
  EXPECT_FALSE(c.n[1].isBaseFixed());
}

TEST(NucleotideGrids, PointersAreAssignedByNameAndMissingNamesStayNull) {
  TempDir dir;
  const char* names[] = {"GA3.hist", "GU3.hist", "G-C4_3.hist", "G_3_exvol.hist"};
  std::string list;
  for (const char* name : names) {
    writeFile(dir.file(name), "-10 10 -10 10 -10 10 4 5 0\n1 1 1 0.5\n");
    list += dir.file(name) + "\n";
  }
  writeFile(dir.file("grids.list"), list);
  Histograms3D_ReadAndStore store(dir.file("grids.list").c_str());
  Nucleotide_Base3Atoms g;
  g.baseType = 2;
  ::testing::internal::CaptureStderr();
  g.assignHistogramPtrs(&store);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(g.baseBaseHistograms[0], nullptr);
  EXPECT_EQ(g.baseBaseHistograms[0]->name, "GA3.hist");
  EXPECT_EQ(g.baseBaseHistograms[1], nullptr);
  EXPECT_EQ(g.baseBaseHistograms[2], nullptr);
  ASSERT_NE(g.baseBaseHistograms[3], nullptr);
  EXPECT_EQ(g.baseBaseHistograms[3]->name, "GU3.hist");
  ASSERT_NE(g.baseC4Histogram, nullptr);
  EXPECT_EQ(g.baseC4Histogram->name, "G-C4_3.hist");
  EXPECT_EQ(g.basePHistogram, nullptr);
  ASSERT_NE(g.baseExVolHistogram, nullptr);
  EXPECT_EQ(g.baseExVolHistogram->name, "G_3_exvol.hist");
  // The missing ones are looked up under their proper names.
  for (const char* missing : {"GC3.hist", "GG3.hist", "G-P_3.hist"})
    EXPECT_NE(err.find(missing), std::string::npos) << missing;

  Nucleotide_Base3Atoms dummy;
  dummy.assignHistogramPtrs(&store);
  EXPECT_EQ(dummy.baseExVolHistogram, nullptr);
}

TEST(NucleotideEnergy, BaseBaseGridHeightOrientationAndExcludedVolume) {
  // Partner base placements against A at the origin (plane normal y): grid
  // value 2.0 and excluded-volume value 0.25 everywhere inside +-10 Å.
  struct Case {
    const char* what;
    Point3D mb, axis, normal;
    double oneWay;  // energy of a against b
  };
  const Case cases[] = {
      {"parallel, in reach", {5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0 + 4 * 0.25},
      {"perpendicular planes: no grid, still excluded volume", {5, 0, 0}, {0, 1, 0}, {1, 0, 0}, 4 * 0.25},
      {"5.9 Å above the plane", {3, 5.9, 0}, {1, 0, 0}, {0, 1, 0}, 2.0 + 4 * 0.25},
      {"6.0 Å above the plane: no grid", {3, 6.0, 0}, {1, 0, 0}, {0, 1, 0}, 4 * 0.25},
      {"6.0 Å below the plane: no grid", {3, -6.0, 0}, {1, 0, 0}, {0, 1, 0}, 4 * 0.25},
      {"beyond the A-C excluded-volume cut-off 7.9 Å", {8.0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0},
  };
  for (const Case& c : cases) {
    BasePair p(0, 1);  // A with partner C
    placeBase(&p.b, c.mb, c.axis, c.normal);
    EXPECT_NEAR_REL(p.a.calc_BaseBaseEnergyAfter(&p.b, 0), c.oneWay, 1e-6) << c.what;
    // Both directions are symmetric in the pair.
    EXPECT_NEAR_REL(p.a.calc_BaseBaseEnergyAfter(&p.b, 1), p.b.calc_BaseBaseEnergyAfter(&p.a, 1), 1e-12)
        << c.what;
  }
  // The excluded-volume cut-off is asymmetric: C with partner A reaches 8.2 Å.
  BasePair p(0, 1);
  placeBase(&p.b, Point3D(8.0, 0, 0), Point3D(1, 0, 0), Point3D(0, 1, 0));
  EXPECT_NEAR_REL(p.b.calc_BaseBaseEnergyAfter(&p.a, 0), 2.0 + 4 * 0.25, 1e-6);
  EXPECT_NEAR_REL(p.a.calc_BaseBaseEnergyAfter(&p.b, 1), 2.0 + 2.0 + 4 * 0.25, 1e-6);
  // A missing grid contributes nothing; the other part still counts.
  p.a.baseBaseHistograms[1] = nullptr;
  p.b.baseExVolHistogram = nullptr;
  EXPECT_NEAR_REL(p.a.calc_BaseBaseEnergyAfter(&p.b, 1), 2.0, 1e-6);
}

TEST(NucleotideEnergy, BeforeFormsReadTheAcceptedState) {
  BasePair p(0, 1);
  placeBase(&p.b, Point3D(5, 0, 0), Point3D(1, 0, 0), Point3D(0, 1, 0));
  p.a.confirm();
  p.b.confirm();
  p.b.atomC4.coords = Point3D(4, 1, 0);
  p.b.confirm();
  placeBase(&p.b, Point3D(30, 0, 0), Point3D(1, 0, 0), Point3D(0, 1, 0));  // trial: far away
  p.b.atomC4.coords = Point3D(40, 0, 0);
  UniformGrid c4Grid(0.5f);
  p.a.baseC4Histogram = &c4Grid.h;
  EXPECT_NEAR_REL(p.a.calc_BaseBaseEnergyBefore(&p.b, 0), 3.0, 1e-6);
  EXPECT_EQ(p.a.calc_BaseBaseEnergyAfter(&p.b, 0), 0.0);
  EXPECT_NEAR_REL(p.a.calc_BaseC4_BaseP_EnergyBefore(&p.b), 0.5, 1e-6);
  EXPECT_EQ(p.a.calc_BaseC4_BaseP_EnergyAfter(&p.b), 0.0);
}

TEST(NucleotideEnergy, BaseBackboneCutOffIsStrictAndDependsOnTheBase) {
  UniformGrid c4Grid(0.5f), pGrid(0.25f);
  struct Case {
    int baseType;
    Point3D c4, p;
    double expected;
  };
  const Case cases[] = {
      {0, {9.0, 0, 0}, {0, 0, 20}, 0.0},  // A: 9.0 Å is not below the cut-off
      {0, {8.99, 0, 0}, {0, 0, 20}, 0.5},   {2, {9.0, 0, 0}, {0, 0, 20}, 0.5},     // G reaches 10 Å
      {2, {9.0, 0, 0}, {0, 0, 9.99}, 0.75}, {1, {0, 6.0, 0}, {0, 5.99, 0}, 0.25},  // height limit 6 Å
      {3, {0, -5.0, 0}, {0, 0, 9.0}, 0.5},  // U: strict 9 Å for P as well
  };
  for (const Case& c : cases) {
    BasePair pr(c.baseType, 0);
    pr.a.baseC4Histogram = &c4Grid.h;
    pr.a.basePHistogram = &pGrid.h;
    pr.b.atomC4.coords = c.c4;
    pr.b.atomP.coords = c.p;
    EXPECT_NEAR_REL(pr.a.calc_BaseC4_BaseP_EnergyAfter(&pr.b), c.expected, 1e-6) << c.baseType;
  }
  // A missing grid contributes 0 and the other is still looked up.
  BasePair pr(0, 0);
  pr.a.basePHistogram = &pGrid.h;
  pr.b.atomC4.coords = Point3D(3, 0, 0);
  pr.b.atomP.coords = Point3D(0, 0, 3);
  EXPECT_NEAR_REL(pr.a.calc_BaseC4_BaseP_EnergyAfter(&pr.b), 0.25, 1e-6);
}

TEST(NucleotideOutput, TopologyGivesTheWrittenRecordsAndBonds) {
  Chain3 c;
  Atom* atoms[5];
  ASSERT_EQ(c.n[1].getAllAtomsPtrs(atoms), 5);
  const char* names[5] = {"P", "C4'", "N9", "C2", "C6"};
  for (int i = 0; i < 5; i++) {
    snprintf(atoms[i]->name, sizeof(atoms[i]->name), "%s", names[i]);
    snprintf(atoms[i]->resName, sizeof(atoms[i]->resName), "%s", "G");
    atoms[i]->chainId = 'B';
    atoms[i]->resSeq = 12;
    atoms[i]->iCode = 'A';
    atoms[i]->serial = 6 + i;
    atoms[i]->occupancy = 1.0;
    atoms[i]->bfactor = 0.5;
  }
  c.n[2].atomP.serial = 11;
  // Five atoms of an earlier chain: the bonds number from them on.
  Topology t;
  t.atoms.resize(5);
  c.n[1].appendTopology(&t);
  c.n[2].appendTopology(&t);
  ASSERT_EQ(t.atoms.size(), 15u);
  const std::vector<std::vector<int>> conects = {{7, 6, 8, 11},
                                                 {9, 8, 10},
                                                 {10, 9, 8},
                                                 // the chain's last nucleotide has no link to the dummy's P
                                                 {0, 11, 0},
                                                 {0, 0, 0},
                                                 {0, 0, 0}};
  EXPECT_EQ(t.conects, conects);
  const std::vector<std::pair<int, int>> bonds = {{5, 6},   {6, 7},   {7, 8},   {8, 9},   {9, 7},  {6, 10},
                                                  {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 12}};
  EXPECT_EQ(t.bonds, bonds);

  // The snapshot prints the given coordinates with the identity read, the
  // insertion code in column 27 and the element in columns 77-78.
  Topology one;
  c.n[1].appendTopology(&one);
  one.chainEnds.push_back(5);
  std::vector<Point3D> xyz;
  for (int i = 0; i < 5; i++) xyz.emplace_back(i, -1.5 * i, 1000.0 + i);
  TempDir dir;
  writePdbSnapshot(dir.file("s.pdb"), SnapshotEnergy{-2.5}, one, xyz, {});
  const std::string pdb = readFile(dir.file("s.pdb"));
  EXPECT_EQ(pdb.substr(0, 24 + 2 * 79),
            "REMARK    E = -2.500000\n"
            "ATOM      6  P     G B  12A      0.000  -0.0001000.000  1.00  0.50           P\n"
            "ATOM      7  C4'   G B  12A      1.000  -1.5001001.000  1.00  0.50           C\n");
  EXPECT_NE(
      pdb.find("  0.50           C\nTER\nCONECT    7    6    8   11\nCONECT    9    8   10\nCONECT   10    9    8\n"),
      std::string::npos);
}

TEST(NucleotideFrames, ChangeBaseConformerPlacesTheDrawnBaseOrKeepsAShortOne) {
  TempDir dir;
  // One library of three-point conformers and one of two-point conformers.
  writeFile(dir.file("three"), "1\n2.9 3.7 0.9 -1.2 0.4 2.1 -2.5 0.6 0.7 -3.4 0.4\n");
  writeFile(dir.file("two"), "1\n2.9 3.7 0.9 -1.2 0.4 2.1 -2.5 0.6\n");
  ::testing::internal::CaptureStderr();
  RNAConformers_ReadAndStore three(dir.file("three").c_str(), 1, 1);
  RNAConformers_ReadAndStore two(dir.file("two").c_str(), 1, 1);
  ::testing::internal::GetCapturedStderr();

  Chain3 c;
  Rng48 rng(1);
  Nucleotide_Base3Atoms& m = c.n[1];
  m.conformerLibrary = &two;
  unsigned char saved[sizeof(Nucleotide_Base3Atoms)];
  memcpy(saved, (const void*)&m, sizeof(saved));
  m.changeBaseConformer(rng);
  EXPECT_EQ(memcmp(saved, (const void*)&m, sizeof(saved)), 0);

  m.conformerLibrary = &three;
  m.changeBaseConformer(rng);
  EXPECT_TRUE(sameBits(m.nitrogenLocal, Point3D(0.9, -1.2, 0.4)));
  EXPECT_TRUE(sameBits(m.C4C6Local, Point3D(0.7, -3.4, 0.4)));
  // The base is placed in the unchanged local frame.
  Point3D n = m.atomC4.coords + m.localVectors[0] * 0.9 + m.localVectors[1] * -1.2 + m.localVectors[2] * 0.4;
  EXPECT_NEAR_REL(m.atomNitrogen.coords.distance(n), 0.0, 1e-12);
  EXPECT_NEAR_REL(m.atomMB.coords.distance((m.atomNitrogen.coords + m.atomC4C6.coords) / 2.0), 0.0, 1e-12);
  EXPECT_NEAR_REL(m.pairingVectors[1].dot(m.atomC2.coords - m.atomC4C6.coords), 0.0, 1e-12);
}
