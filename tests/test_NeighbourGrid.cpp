// The neighbour grid, and the pair terms found through it against the plain
// scans over every pair: same pairs, same order, same values.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.hpp"
#include "core/NeighbourGrid.hpp"
#include "io/read_pdb.hpp"
#include "moves/RnaMoves.hpp"
#include "system/RNAStructure.hpp"

namespace {

// Items visited by a query, with how often.
std::vector<int> visits(const NeighbourGrid& grid, const Point3D& p, int n) {
  std::vector<int> seen(n, 0);
  grid.forEachNear(p, [&](int k, const Point3D&) { seen[k]++; });
  return seen;
}

}  // namespace

TEST(NeighbourGrid, FindsEveryItemWithinOneCellOnceAfterMoves) {
  const int n = 400;
  const double cell = 17.5;
  NeighbourGrid grid;
  grid.allocate(n, cell);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> box(-60.0, 60.0);
  std::vector<Point3D> at(n);
  for (int k = n - 1; k >= 0; k--) {
    at[k] = Point3D(box(gen), box(gen), box(gen));
    grid.insert(k, at[k]);
  }
  // Far away, huge and non-finite positions.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  at[7] = Point3D(1e12, -1e12, 3.0);
  at[8] = Point3D(1e12 + 5.0, -1e12, 3.0);
  at[9] = Point3D(nan, 0.0, 0.0);
  for (int k : {7, 8, 9}) grid.update(k, at[k]);
  for (int round = 0; round < 3; round++) {
    for (int m = 0; m < 100; m++) {  // small and large moves
      const int k = 10 + (int)(gen() % (n - 10));
      const double size = m % 5 == 0 ? 40.0 : 2.0;
      at[k] = at[k] + Point3D(box(gen), box(gen), box(gen)) * (size / 60.0);
      grid.update(k, at[k]);
    }
    for (int q = 0; q < n; q += 7) {
      const std::vector<int> seen = visits(grid, at[q], n);
      for (int k = 0; k < n; k++) {
        ASSERT_LE(seen[k], 1) << "item " << k << " visited twice";
        const double d2 = at[q].squaredDistance(at[k]);
        // Every item within a cell size, and every non-finite one, is seen.
        if (d2 < cell * cell || std::isnan(d2)) {
          EXPECT_EQ(seen[k], 1) << q << " " << k;
        }
      }
    }
  }
  EXPECT_EQ(visits(grid, at[7], n)[8], 1);
  // A non-finite query visits everything.
  std::vector<int> all = visits(grid, at[9], n);
  for (int k = 0; k < n; k++) EXPECT_EQ(all[k], 1);
  // The positions handed to the visitor are the binned ones.
  grid.forEachNear(at[20], [&](int k, const Point3D& p) {
    if (k != 9) {
      EXPECT_EQ(memcmp(&p, &at[k], sizeof(Point3D)), 0);
    }
  });
}

namespace {

// Two copies of one RNA part, set up as a run does: one searches pairs
// through the neighbour grids, the other scans every pair.
struct TwinRna {
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  RNAStructure grid, scan;
  explicit TwinRna(const std::vector<std::string>& sequences) {
    writeTestDataDir(dir.path());
    writeFile(dir.file("in.pdb"), makeTestRnaPdb(sequences));
    std::vector<int> chainIndices;
    for (size_t c = 0; c < sequences.size(); c++) chainIndices.push_back((int)c);
    for (RNAStructure* rna : {&grid, &scan}) {
      T_read_pdb pdb;
      pdb.read_file("in.pdb");
      rna->createFromModel(pdb.toModel("in.pdb"), 0, chainIndices.data(), (int)chainIndices.size(),
                           &testForceField());
    }
    grid.scanBelowNucleotides = 0;
    scan.useReferenceEnergy = true;
    for (RNAStructure* rna : {&grid, &scan}) {
      rna->calcTotalEnergy();
      rna->saveBestStructure();
      Range all;
      all.first = all.firstMoved = 0;
      all.last = all.lastMoved = rna->numberOfNucleotides_with_dummies - 1;
      rna->confirmMove(all);
    }
    gridStreams.reseed(3);
    scanStreams.reseed(3);
  }

  // Both make the same move from streams of the same seed.
  Range move(RNAStructure& rna) {
    return moveChain(rna, fractions, kT, &rna == &grid ? gridStreams : scanStreams);
  }

  RnaMoveFractions fractions;
  RnaStreams gridStreams, scanStreams;
  const double kT = 2.5;  // large moves reach the hard cores

  // Every term, the contact tables and the accepted values are the same bit
  // for bit (so within any tolerance).
  void expectSame(const char* where, int step) {
    const double* g[] = {&grid.localGeomEnergy, &grid.exVolumeEnergy,    &grid.basePairingEnergy,
                         &grid.chainEnergy,     &grid.exVolumeEnergyOld, &grid.basePairingEnergyOld,
                         &grid.chainEnergyOld};
    const double* s[] = {&scan.localGeomEnergy, &scan.exVolumeEnergy,    &scan.basePairingEnergy,
                         &scan.chainEnergy,     &scan.exVolumeEnergyOld, &scan.basePairingEnergyOld,
                         &scan.chainEnergyOld};
    for (int t = 0; t < 7; t++) {
      EXPECT_NEAR_REL(*g[t], *s[t], 1e-9) << where << " step " << step << " term " << t;
      EXPECT_EQ(*g[t], *s[t]) << where << " step " << step << " term " << t;
    }
    ASSERT_EQ(grid.numberOfContactsBefore, scan.numberOfContactsBefore) << where << " step " << step;
    ASSERT_EQ(grid.numberOfContactsAfter, scan.numberOfContactsAfter) << where << " step " << step;
    EXPECT_EQ(memcmp(grid.basesInContactBefore, scan.basesInContactBefore,
                     sizeof(BasesInContact) * grid.numberOfContactsBefore),
              0)
        << where << " step " << step;
    EXPECT_EQ(memcmp(grid.basesInContactAfter, scan.basesInContactAfter,
                     sizeof(BasesInContact) * grid.numberOfContactsAfter),
              0)
        << where << " step " << step;
  }

  void expectSameBest() {
    for (int k = 0; k < grid.numberOfNucleotides_with_dummies; k++) {
      const Nucleotide_Base3Atoms &a = grid.nucleotides[k], &b = scan.nucleotides[k];
      const Atom* x[] = {&a.atomP, &a.atomC4, &a.atomNitrogen, &a.atomC2, &a.atomC4C6, &a.atomMB};
      const Atom* y[] = {&b.atomP, &b.atomC4, &b.atomNitrogen, &b.atomC2, &b.atomC4C6, &b.atomMB};
      for (int m = 0; m < 6; m++) {
        ASSERT_EQ(memcmp(&x[m]->coordsBest, &y[m]->coordsBest, sizeof(Point3D)), 0) << "nucleotide " << k;
        ASSERT_EQ(memcmp(&x[m]->coords, &y[m]->coords, sizeof(Point3D)), 0) << "nucleotide " << k;
      }
    }
  }
};

}  // namespace

TEST(PairSearch, GridAndScanAgreeOnEveryTermThroughAcceptedAndRejectedMoves) {
  TwinRna t({std::string(70, 'G') + "AUCCGAUC", "GGCAUCAGCUAGCAUCGAUCGGAUCAGCUAGCAUCGAUCGGAUCCGAUGC",
             "ACGUACGUACGUACGUACGUACGUACGUACGUACGUACGUACGU"});
  ASSERT_GT(t.grid.baseBaseReach, 0.0);  // the test grids vanish far from the base
  ASSERT_NE(t.grid.basePairingEnergy, 0.0);
  ASSERT_NE(t.grid.exVolumeEnergy, 0.0);
  t.expectSame("set-up", 0);

  std::mt19937 gen(17);
  int accepted = 0, made = 0;
  for (int step = 0; step < 3000; step++) {
    Range rg = t.move(t.grid);
    Range rs = t.move(t.scan);
    ASSERT_EQ(memcmp(&rg, &rs, sizeof(Range)), 0) << "step " << step;
    if (rg.first < 0) continue;
    made++;
    t.grid.calcPartialUpdateEnergy(rg);
    t.scan.calcPartialUpdateEnergy(rs);
    t.expectSame("update", step);
    // Downhill or now and then uphill, the same for both.
    const bool accept = t.grid.chainEnergy < t.grid.chainEnergyOld || gen() % 3 == 0;
    if (accept) {
      accepted++;
      t.grid.confirmMove(rg);
      t.scan.confirmMove(rs);
    } else {
      t.grid.revertMove(rg);
      t.scan.revertMove(rs);
    }
    if (step % 500 == 0) {
      t.grid.saveBestStructure();
      t.scan.saveBestStructure();
      t.expectSameBest();
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(made, 2000);
  EXPECT_GT(accepted, 300);
  t.expectSameBest();

  // The full recomputation of both, and against the running totals.
  const double running = t.grid.chainEnergy;
  t.grid.calcTotalEnergy();
  t.scan.calcTotalEnergy();
  t.expectSame("total", -1);
  EXPECT_NEAR_REL(running, t.grid.chainEnergy, 1e-9);
}

TEST(PairSearch, ContactTablesGrowWhenAStructureIsPackedBeyondTheirSize) {
  TwinRna t({"GGCAUCAGCUAGCAUCGAUCGGAUCAGCUAGCAUC", "GAUCGGAUCCGAUGCUAGCUAGCAUGCAUCAGCU"});
  const int full = t.grid.numberOfContactsAfter;
  ASSERT_GT(full, 8);
  // Pretend the tables were sized for far fewer contacts.
  t.grid.contactsCapacity = 4;
  t.grid.calcTotalEnergy();
  t.scan.calcTotalEnergy();
  EXPECT_GE(t.grid.contactsCapacity, full);
  t.expectSame("grown", 0);
}

TEST(PairSearch, BaseBaseReachFollowsTheNonZeroCellsOfTheGrids) {
  TwinRna t({"GGCAUCAGCUAGC"});
  RNAStructure& rna = t.grid;
  // The test grids: non-zero cells from -5 to 5 Å on every axis, within the
  // 9.1 Å reach of the base-base excluded-volume lookups.
  EXPECT_NEAR(rna.baseBaseReach, 9.1 + 0.05, 1e-9);

  // A copy of the first grid in place of it, to be changed.
  const Histogram3D* shared = rna.nucleotides[0].baseBaseHistograms[0];
  ASSERT_NE(shared, nullptr);
  Histogram3D copy = *shared;
  Histogram3D* g = &copy;
  for (int k = 0; k < rna.numberOfNucleotides_with_dummies; k++)
    for (const Histogram3D*& h : rna.nucleotides[k].baseBaseHistograms)
      if (h == shared) h = g;
  // A cell at the far corner of the grid that a lookup below the height limit
  // can reach: (10, 6, 10) at most.
  const int n = g->numberOfBins;
  g->grid[((size_t)(n - 1) * n + (n - 1)) * n + (n - 1)] = 0.25f;
  rna.decideBaseBaseReach();
  EXPECT_NEAR(rna.baseBaseReach, std::sqrt(100.0 + 36.0 + 100.0) + 0.05, 1e-9);
  // A non-zero value outside the grid is unbounded: the full sum scans.
  g->outOfGridValue = 0.1f;
  rna.decideBaseBaseReach();
  EXPECT_LT(rna.baseBaseReach, 0.0);
  rna.calcTotalEnergy();
  t.scan.calcTotalEnergy();
  EXPECT_EQ(rna.basePairingEnergy, t.scan.basePairingEnergy);
}
