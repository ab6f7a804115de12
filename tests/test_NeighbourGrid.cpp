// The neighbour grid, and the pair terms found through it against the plain
// scans over every pair: same pairs, same order, same values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "core/IndexSet.hpp"
#include "core/NeighbourGrid.hpp"
#include "energy/RnaPairTerms.hpp"
#include "io/read_pdb.hpp"
#include "moves/RnaMoves.hpp"
#include "state/RNAStructure.hpp"
#include "system/EntireStructure.hpp"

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

// Two copies of one RNA system, set up as a run does: one searches pairs
// through the neighbour grids, the other scans every pair.
struct TwinRna {
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  EntireStructure gridSystem, scanSystem;
  RNAStructure& grid;
  RNAStructure& scan;
  explicit TwinRna(const std::vector<std::string>& sequences) : TwinRna(FromPdb(), makeTestRnaPdb(sequences)) {}
  struct FromPdb {};
  // beadClash: the weight of a bead-clash term below 3 Å, none at 0.
  TwinRna(FromPdb, const std::string& pdb, double beadClash = 0.0)
      : grid(build(gridSystem, pdb)), scan(build(scanSystem, pdb)) {
    grid.scanBelowNucleotides = 0;
    scan.useReferenceEnergy = true;
    for (EntireStructure* s : {&gridSystem, &scanSystem}) {
      if (beadClash > 0.0) s->addBeadClash(3.0, beadClash);
      s->initializeEnergies();
    }
    gridStreams.reseed(3);
    scanStreams.reseed(3);
  }

  RNAStructure& build(EntireStructure& system, const std::string& pdb) {
    writeFile(dir.file("in.pdb"), pdb);
    testing::internal::CaptureStderr();
    system.createFromFile("in.pdb", 0, &testForceField());
    testing::internal::GetCapturedStderr();
    return *system.rnaStruct;
  }

  // Both make the same move from streams of the same seed.
  Move move(RNAStructure& rna) {
    Move m;
    m.part = Part::Rna;
    m.range = moveChain(rna, fractions, kT, &rna == &grid ? gridStreams : scanStreams);
    return m;
  }

  double value(const EntireStructure& s, const char* term) const { return s.term(term)->value(); }

  // Every term, accepted and trial, and the contacts of the last move are
  // the same bit for bit (so within any tolerance); the side before is
  // searched only when the kept pairs do not stand for the search.
  void expectSame(const char* where, int step) {
    for (size_t t = 0; t < gridSystem.terms.size(); t++) {
      const EnergyTerm& g = *gridSystem.terms[t];
      const EnergyTerm& s = *scanSystem.terms[t];
      EXPECT_NEAR_REL(g.value(), s.value(), 1e-9) << where << " step " << step << " " << g.name();
      EXPECT_EQ(g.value(), s.value()) << where << " step " << step << " " << g.name();
      EXPECT_EQ(g.acceptedValue(), s.acceptedValue()) << where << " step " << step << " " << g.name();
    }
    for (auto lists : {std::make_pair(&grid.contactsBefore, &scan.contactsBefore),
                       std::make_pair(&grid.contactsAfter, &scan.contactsAfter)}) {
      const ContactList &g = *lists.first, &s = *lists.second;
      if (&g == &grid.contactsBefore && !grid.contactsBeforeSearched) continue;
      ASSERT_EQ(g.count, s.count) << where << " step " << step;
      EXPECT_EQ(memcmp(g.pairs.data(), s.pairs.data(), sizeof(BasesInContact) * (size_t)g.count), 0)
          << where << " step " << step;
    }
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

  RnaMoveFractions fractions;
  RnaStreams gridStreams, scanStreams;
  const double kT = 2.5;  // large moves reach the hard cores
};

}  // namespace

// The full pass at the start of an iteration reads the values the pair terms
// keep from earlier passes and moves: they must be, bit for bit, what a pass
// from the coordinates alone computes.
static void expectKeptValuesAreExact(EntireStructure& system, int step) {
  system.calcTotalEnergy();
  std::vector<double> kept;
  for (const auto& term : system.terms) kept.push_back(term->value());
  system.recalcTotalEnergy();
  for (size_t k = 0; k < kept.size(); k++)
    EXPECT_EQ(kept[k], system.terms[k]->value()) << "step " << step << " " << system.terms[k]->name();
}

TEST(IndexSet, HandsBackItsMembersInIncreasingOrderAndEmptiesItself) {
  // Members added in any order, across word boundaries and at both ends,
  // come back sorted; a drained set is empty and takes new members, also
  // in words it did not reach before.
  IndexSet set;
  set.allocate(300);
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> members;
    for (int k = 0; k < 300; ++k)
      if (rng() % 7 == 0 || (round == 0 && (k == 0 || k == 63 || k == 64 || k == 299))) members.push_back(k);
    std::vector<int> shuffled = members;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    if (round % 10 == 9) {  // a lone member
      shuffled.resize(1);
      members = shuffled;
    }
    for (int k : shuffled) set.add(k);
    std::vector<int> out;
    set.drain([&](int k) { out.push_back(k); });
    EXPECT_EQ(out, members) << "round " << round;
    out.clear();
    set.drain([&](int k) { out.push_back(k); });
    EXPECT_TRUE(out.empty()) << "round " << round;
  }
}

// Runs steps moves on both twins, accepted downhill or now and then uphill,
// the same for both: every term agrees bit for bit after each, and every
// checkEvery steps the values the grid twin's pair terms keep are what a
// pass from the coordinates computes. Counts the moves made and accepted.
static void runTwins(TwinRna& t, int steps, int checkEvery, int* made, int* accepted) {
  std::mt19937 gen(17);
  *made = *accepted = 0;
  for (int step = 0; step < steps; step++) {
    Move mg = t.move(t.grid);
    Move ms = t.move(t.scan);
    ASSERT_EQ(memcmp(&mg.range, &ms.range, sizeof(Range)), 0) << "step " << step;
    if (mg.range.first < 0) continue;
    ++*made;
    const double acceptedEnergy = t.gridSystem.currentEnergy();
    const double trial = t.gridSystem.energyOfMove(mg);
    t.scanSystem.energyOfMove(ms);
    t.expectSame("update", step);
    const bool accept = trial < acceptedEnergy || gen() % 3 == 0;
    if (accept) {
      ++*accepted;
      t.gridSystem.acceptMove(mg);
      t.scanSystem.acceptMove(ms);
    } else {
      t.gridSystem.rejectMove(mg);
      t.scanSystem.rejectMove(ms);
    }
    if (step % checkEvery == 0) {
      t.gridSystem.saveBestStructure();
      t.scanSystem.saveBestStructure();
      t.expectSameBest();
      expectKeptValuesAreExact(t.gridSystem, step);
      expectKeptValuesAreExact(t.scanSystem, step);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PairSearch, GridAndScanAgreeOnEveryTermThroughAcceptedAndRejectedMoves) {
  TwinRna t({std::string(70, 'G') + "AUCCGAUC", "GGCAUCAGCUAGCAUCGAUCGGAUCAGCUAGCAUCGAUCGGAUCCGAUGC",
             "ACGUACGUACGUACGUACGUACGUACGUACGUACGUACGUACGU"});
  auto* pairs = static_cast<BaseBaseTerm*>(t.gridSystem.term("RNA base-base"));
  ASSERT_GT(pairs->reach(), 0.0);  // the test grids vanish far from the base
  ASSERT_NE(pairs->value(), 0.0);
  ASSERT_NE(t.value(t.gridSystem, "RNA excluded volume"), 0.0);
  t.expectSame("set-up", 0);

  int made = 0, accepted = 0;
  runTwins(t, 3000, 500, &made, &accepted);
  if (::testing::Test::HasFailure()) return;
  EXPECT_GT(made, 2000);
  EXPECT_GT(accepted, 300);
  t.expectSameBest();

  // The full recomputation of both, and against the running totals.
  const double running = t.gridSystem.currentEnergy();
  t.gridSystem.calcTotalEnergy();
  t.scanSystem.calcTotalEnergy();
  t.expectSame("total", -1);
  EXPECT_NEAR_REL(running, t.gridSystem.currentEnergy(), 1e-9);
  expectKeptValuesAreExact(t.gridSystem, -1);
  expectKeptValuesAreExact(t.scanSystem, -1);
}

// The file pdb with every atom moved towards the centroid of all by factor.
static std::string squeezed(const std::string& pdb, double factor) {
  const std::vector<Xyz> points = atomCoordinates(pdb);
  Xyz centre{0, 0, 0};
  for (const Xyz& p : points) centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
  const double n = (double)points.size();
  centre = {centre.x / n, centre.y / n, centre.z / n};
  std::istringstream in(pdb);
  std::string out, line;
  size_t k = 0;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ATOM  ") == 0) {
      const Xyz& p = points[k++];
      char xyz[32];
      snprintf(xyz, sizeof(xyz), "%8.3f%8.3f%8.3f", centre.x + factor * (p.x - centre.x),
               centre.y + factor * (p.y - centre.y), centre.z + factor * (p.z - centre.z));
      line.replace(30, 24, xyz);
    }
    out += line + "\n";
  }
  return out;
}

TEST(PairSearch, KeptValuesStayExactWhenNucleotidesHaveMorePartnersThanTheListsHold) {
  // Four helices pressed together: many nucleotides have more partners within
  // the excluded volume's gate than a record keeps, so pairs go unkept, and
  // the moves drop and keep pairs of full lists again and again; beads of
  // many pairs clash, so the bead-clash term keeps pairs too.
  TwinRna t(TwinRna::FromPdb(), squeezed(makeTestRnaPdb({"GGCAUCAGCUAGCAUCGAUCGGAU", "CAGCUAGCAUCGAUCGGAUCCGAU",
                                     "ACGUACGUACGUACGUACGUACGU", "GAUCGGAUCCGAUGCUAGCUAGCA"}),
                     0.3),
            0.05);
  ASSERT_NE(t.value(t.gridSystem, "bead clash"), 0.0);
  const double gate = 15.0;  // Å between nitrogens: the excluded volume's pairs
  int most = 0;
  for (int i = 0; i < t.grid.numberOfNucleotides_with_dummies; i++) {
    if (t.grid.nucleotides[i].baseType == -1) continue;
    int partners = 0;
    for (int l = 0; l < t.grid.numberOfNucleotides_with_dummies; l++)
      if (l != i && t.grid.nucleotides[l].baseType != -1 &&
          t.grid.nucleotides[i].atomNitrogen.coords.squaredDistance(t.grid.nucleotides[l].atomNitrogen.coords) <
              gate * gate)
        partners++;
    most = std::max(most, partners);
  }
  ASSERT_GT(most, 64);  // beyond the room of both terms' lists
  t.expectSame("set-up", 0);
  int made = 0, accepted = 0;
  runTwins(t, 1500, 50, &made, &accepted);
  EXPECT_GT(accepted, 100);
}

TEST(PairSearch, ContactListsGrowWhenAStructureIsPackedBeyondTheirSize) {
  TwinRna t({"GGCAUCAGCUAGCAUCGAUCGGAUCAGCUAGCAUC", "GAUCGGAUCCGAUGCUAGCUAGCAUGCAUCAGCU"});
  // Every nucleotide moved at once: all its contacts, found both ways.
  Range all;
  all.first = all.firstMoved = 0;
  all.last = all.lastMoved = t.grid.numberOfNucleotides_with_dummies - 1;
  // Pretend the lists were sized for far fewer contacts.
  t.grid.contactsBefore = ContactList();
  t.grid.contactsAfter.pairs.resize(4);
  t.grid.findContactsOfMove(all);
  t.scan.findContactsOfMove(all);
  ASSERT_GT(t.grid.contactsAfter.count, 8);
  ASSERT_GT(t.grid.contactsBefore.count, 8);
  t.expectSame("grown", 0);
}

// body must throw Error with every one of the texts in its message.
void expectErrorNaming(const std::function<void()>& body, const std::vector<std::string>& texts) {
  try {
    body();
  } catch (const Error& e) {
    for (const std::string& t : texts) EXPECT_NE(std::string(e.what()).find(t), std::string::npos) << e.what();
    return;
  }
  ADD_FAILURE() << "no error";
}

TEST(PairSearch, BaseBaseReachFollowsTheNonZeroCellsOfTheGrids) {
  TwinRna t({"GGCAUCAGCUAGC"});
  RNAStructure& rna = t.grid;
  auto* pairs = static_cast<BaseBaseTerm*>(t.gridSystem.term("RNA base-base"));
  // The test grids: non-zero cells from -5 to 5 Å on every axis, within the
  // 9.1 Å reach of the base-base excluded-volume lookups.
  EXPECT_NEAR(pairs->reach(), 9.1 + 0.05, 1e-9);

  // A copy of the first grid in place of it, to be changed.
  const Histogram3D* shared = rna.nucleotides[0].baseBaseHistograms[0];
  ASSERT_NE(shared, nullptr);
  Histogram3D copy = *shared;
  Histogram3D* g = &copy;
  for (int k = 0; k < rna.numberOfNucleotides_with_dummies; k++)
    for (const Histogram3D*& h : rna.nucleotides[k].baseBaseHistograms)
      if (h == shared) h = g;
  // A cell at the edge of the grid on x, next to the centre on y and z: the
  // reach follows its farthest corner.
  const int n = g->numberOfBins;
  const double w = g->binWidth;
  const int iy = (int)std::floor(-g->minY / w), iz = (int)std::floor(-g->minZ / w);
  auto cell = [&](int ix, int jy, int jz) -> float& { return g->grid[((size_t)ix * n + jy) * n + jz]; };
  cell(n - 1, iy, iz) = 0.25f;
  pairs->decideReach();
  const double fx = std::max(std::fabs(g->minX + (n - 1) * w), std::fabs(g->minX + n * w));
  const double fy = std::max(std::fabs(g->minY + iy * w), std::fabs(g->minY + (iy + 1) * w));
  const double fz = std::max(std::fabs(g->minZ + iz * w), std::fabs(g->minZ + (iz + 1) * w));
  EXPECT_NEAR(pairs->reach(), std::sqrt(fx * fx + fy * fy + fz * fz) + 0.05, 1e-9);
  cell(n - 1, iy, iz) = 0.0f;

  // Energy beyond the pairs a move updates, in a cell at the far corner
  // ((10, 6, 10) at most, below the height limit) or outside the grid, would
  // let the running energy drift: the grid is refused by name.
  cell(n - 1, n - 1, n - 1) = 0.25f;
  expectErrorNaming([&] { pairs->decideReach(); }, {g->name, "15.36 A from the base centre", "zero its cells"});
  cell(n - 1, n - 1, n - 1) = 0.0f;
  g->outOfGridValue = 0.1f;
  expectErrorNaming([&] { pairs->decideReach(); }, {g->name, "outside its cells", "set its value outside"});
}
