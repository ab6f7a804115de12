// RNA moves and their bookkeeping: the ranges of the local and fragment moves,
// refusals, draw order where it matters, and exact restoration on rejection.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/read_pdb.hpp"
#include "moves/RnaMoves.hpp"
#include "state/RNAStructure.hpp"
#include "system/EntireStructure.hpp"

namespace {

// Two chains: A = records 0..5 with its dummy at 6, B = records 7..11 with
// its dummy at 12.
const int kDummyA = 6, kFirstB = 7, kLastB = 11, kDummyB = 12;

class RnaMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTestDataDir(dir.path());
    writeFile(dir.file("in.pdb"), makeTestRnaPdb({"GCAUGC", "ACGUU"}));
    ScopedCwd cwd(dir.path());
    testing::internal::CaptureStderr();
    system.createFromFile("in.pdb", 0, &testForceField());
    rna = system.rnaStruct;
    // The run's set-up: total energy, best structure, everything accepted.
    system.initializeEnergies();
    testing::internal::GetCapturedStderr();
    streams.reseed(11);
  }

  Nucleotide_Base3Atoms& nuc(int k) { return rna->nucleotides[k]; }

  // Seeds the move stream so that the number drawn after one displacement
  // (the P/C4' choice of the one-atom move) is on the wanted side of 0.5.
  void prepareOneAtomChoice(bool wantC4) {
    for (int64_t seed = 1;; ++seed) {
      Rng48 probe(seed);
      probe.inBall(0.9);
      if ((probe.uniform() >= 0.5) == wantC4) {
        streams.moves.reseed(seed);
        return;
      }
    }
  }

  // The move's trial energy (the accepted one stays in the terms).
  Move tryMove(Range r) {
    Move m;
    m.part = Part::Rna;
    m.range = r;
    system.energyOfMove(m);
    return m;
  }

  // Makes moves, accepting those that raise the energy by at most 0.5 kT (a
  // fixed rule) and rejecting the others.
  void makeMoves(int attempts) {
    for (int i = 0; i < attempts; ++i) {
      Range r = moveChain(*rna, fractions, kT, streams);
      if (r.first < 0) continue;
      const double accepted = system.currentEnergy();
      Move m = tryMove(r);
      if (system.currentEnergy() <= accepted + 0.5)
        system.acceptMove(m);
      else
        system.rejectMove(m);
    }
  }

  TempDir dir;
  EntireStructure system;
  RNAStructure* rna = nullptr;
  RnaStreams streams;
  RnaMoveFractions fractions;
  double kT = 1.0;
};

void expectRange(const Range& r, int first, int last, int firstMoved, int lastMoved) {
  EXPECT_EQ(r.first, first);
  EXPECT_EQ(r.last, last);
  EXPECT_EQ(r.firstMoved, firstMoved);
  EXPECT_EQ(r.lastMoved, lastMoved);
}

// Everything a move may change, copied out of the chain.
struct Snapshot {
  std::vector<double> values;
  static void add(std::vector<double>* v, const Point3D& p) {
    v->push_back(p.x);
    v->push_back(p.y);
    v->push_back(p.z);
  }
  explicit Snapshot(const EntireStructure& s) {
    const RNAStructure& r = *s.rnaStruct;
    for (int k = 0; k < r.numberOfNucleotides_with_dummies; ++k) {
      const Nucleotide_Base3Atoms& n = r.nucleotides[k];
      for (const Atom* a : {&n.atomP, &n.atomC4, &n.atomNitrogen, &n.atomC2, &n.atomC4C6, &n.atomMB}) {
        add(&values, a->coords);
        add(&values, a->coordsOld);
        add(&values, a->coordsBest);
      }
      for (int j = 0; j < 3; ++j) {
        add(&values, n.localVectors[j]);
        add(&values, n.pairingVectors[j]);
        add(&values, n.phosVectors[j]);
      }
      for (const Point3D* p : {&n.vecPC, &n.vecCP, &n.nitrogenLocal, &n.C2Local, &n.C4C6Local})
        add(&values, *p);
      for (double d : {n.distPC, n.distCP, n.anglePCP, n.angleCPC}) values.push_back(d);
    }
    for (const auto& t : s.terms) {
      values.push_back(t->value());
      values.push_back(t->acceptedValue());
    }
  }
  // Bitwise equality (so that -0.0 and NaN are not glossed over).
  bool operator==(const Snapshot& o) const {
    return values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
  }
};

}  // namespace

TEST(RnaMoveSelection, FractionBoundsAreStrict) {
  const RnaMoveFractions f;
  const double b1 = 0.44, b2 = b1 + 0.45, b3 = b2 + 0.1;
  struct Case {
    double u;
    int code;
  };
  const Case cases[] = {{0.0, 2}, {std::nextafter(b1, 0.0), 2}, {b1, 1}, {std::nextafter(b2, 0.0), 1},
                        {b2, 0},  {std::nextafter(b3, 0.0), 0}, {b3, 3}, {0.999999, 3}};
  for (const auto& c : cases) EXPECT_EQ(f.choose(c.u), c.code) << c.u;
}

TEST_F(RnaMoves, OneAtomMoveOnDummyBothChoices) {
  // u >= 0.5 aims at the dummy's C4', which never moves.
  prepareOneAtomChoice(true);
  Snapshot before(system);
  Point3D pDummy = nuc(kDummyA).atomP.coords, c4Dummy = nuc(kDummyA).atomC4.coords;
  Range r = oneAtomMove(*rna, kDummyA, kT, streams.moves);
  expectRange(r, kDummyA - 1, kDummyA, kDummyA - 1, kDummyA);
  EXPECT_TRUE(samePoint(nuc(kDummyA).atomP.coords, pDummy));
  EXPECT_TRUE(samePoint(nuc(kDummyA).atomC4.coords, c4Dummy));
  rna->revertMove(r);
  EXPECT_TRUE(Snapshot(system) == before);

  // u < 0.5 moves the dummy's P, which turns the last nucleotide's frame.
  prepareOneAtomChoice(false);
  Point3D frameBefore = nuc(kDummyA - 1).localVectors[0];
  r = oneAtomMove(*rna, kDummyA, kT, streams.moves);
  expectRange(r, kDummyA - 1, kDummyA, kDummyA - 1, kDummyA);
  double shift = nuc(kDummyA).atomP.coords.distance(pDummy);
  EXPECT_GT(shift, 0.0);
  EXPECT_LE(shift, 0.9);
  EXPECT_FALSE(samePoint(nuc(kDummyA - 1).localVectors[0], frameBefore));
}

TEST_F(RnaMoves, OneAtomMoveRangesOnChainStartAndInside) {
  for (bool wantC4 : {true, false}) {
    prepareOneAtomChoice(wantC4);
    Range r = oneAtomMove(*rna, kFirstB, kT, streams.moves);
    expectRange(r, kFirstB, kFirstB, kFirstB, kFirstB);
    rna->revertMove(r);
  }
  // Inside a chain: a moved C4' leaves the previous nucleotide's atoms alone,
  // a moved P turns its frame too.
  prepareOneAtomChoice(true);
  Range r = oneAtomMove(*rna, 3, kT, streams.moves);
  expectRange(r, 2, 3, 3, 3);
  rna->revertMove(r);
  prepareOneAtomChoice(false);
  r = oneAtomMove(*rna, 3, kT, streams.moves);
  expectRange(r, 2, 3, 2, 3);
  rna->revertMove(r);
}

TEST_F(RnaMoves, ZeroTemperatureOneAtomMoveChangesNothing) {
  kT = 0.0;
  for (int i = 0; i < 40; ++i) {
    Range r = oneAtomMove(*rna, kT, streams.moves);
    ASSERT_GE(r.first, 0);
    for (int k = 0; k < rna->numberOfNucleotides_with_dummies; ++k) {
      ASSERT_TRUE(samePoint(nuc(k).atomP.coords, nuc(k).atomP.coordsOld)) << k;
      ASSERT_TRUE(samePoint(nuc(k).atomC4.coords, nuc(k).atomC4.coordsOld)) << k;
      if (nuc(k).baseType == -1) continue;
      // The base is re-placed from the same frame: equal up to rounding.
      ASSERT_LT(nuc(k).atomC2.coords.distance(nuc(k).atomC2.coordsOld), 1e-9) << k;
    }
    rna->revertMove(r);
  }
}

TEST_F(RnaMoves, TwoAtomMoveOnDummyAndChainEnd) {
  const uint64_t state = streams.moves.state();
  Snapshot before(system);
  Range r = twoAtomsMove_C4_P(*rna, kDummyB, kT, streams.moves);
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(r.last, -1);
  EXPECT_EQ(r.spare, -1);
  EXPECT_EQ(streams.moves.state(), state);  // refused before any draw
  EXPECT_TRUE(Snapshot(system) == before);

  // On the last real nucleotide the dummy's P is the moved partner; the bonds
  // are restored towards noisy targets inside their clamps.
  r = twoAtomsMove_C4_P(*rna, kLastB, kT, streams.moves);
  expectRange(r, kLastB - 1, kDummyB, kLastB, kDummyB);
  double dPC = nuc(kLastB).atomP.coords.distance(nuc(kLastB).atomC4.coords);
  double dCP = nuc(kLastB).atomC4.coords.distance(nuc(kDummyB).atomP.coords);
  EXPECT_GE(dPC, 3.3 - 1e-9);
  EXPECT_LE(dPC, 4.0 + 1e-9);
  EXPECT_GE(dCP, 3.0 - 1e-9);
  EXPECT_LE(dCP, 4.0 + 1e-9);
  rna->revertMove(r);

  // The P-C4' variant on a chain's first nucleotide keeps the range there.
  r = twoAtomsMove_P_C4(*rna, kFirstB, kT, streams.moves);
  expectRange(r, kFirstB, kFirstB, kFirstB, kFirstB);
  rna->revertMove(r);
  r = twoAtomsMove_P_C4(*rna, kDummyA, kT, streams.moves);
  expectRange(r, kDummyA - 1, kDummyA, kDummyA - 1, kDummyA);
  EXPECT_TRUE(samePoint(nuc(kDummyA).atomC4.coords, nuc(kDummyA).atomC4.coordsOld));
  rna->revertMove(r);
}

TEST_F(RnaMoves, FrozenAtomsRefuseMoves) {
  nuc(3).atomP.fixed = 1;
  nuc(3).atomC4.fixed = 1;
  Snapshot before(system);
  EXPECT_EQ(twoAtomsMove_P_C4(*rna, 3, kT, streams.moves).first, -1);
  EXPECT_EQ(fragmentMove(*rna, 2, 5, kT, streams.moves).first, -1);
  EXPECT_TRUE(Snapshot(system) == before);
  nuc(3).atomP.fixed = nuc(3).atomC4.fixed = 0;

  // A fixed base just before the fragment's start refuses it.
  nuc(1).atomC2.fixed = 1;
  EXPECT_EQ(fragmentMove(*rna, 2, 5, kT, streams.moves).first, -1);
  nuc(1).atomC2.fixed = 0;
}

TEST_F(RnaMoves, FragmentWithoutAnchorsIsRefused) {
  // From a chain's first nucleotide to its dummy nothing ties the ends.
  for (int i = 0; i < 30; ++i) {
    Snapshot before(system);
    Range r = fragmentMove(*rna, kFirstB, kDummyB, kT, streams.moves);
    EXPECT_EQ(r.first, -1);
    EXPECT_TRUE(Snapshot(system) == before);
  }
}

TEST_F(RnaMoves, FragmentMovesOneChainRigidly) {
  int moved = 0;
  for (int i = 0; i < 400; ++i) {
    Range r = fragmentMove(*rna, kT, streams.moves);
    if (r.first < 0) continue;
    ++moved;
    ASSERT_EQ(r.firstMoved, r.first);
    ASSERT_EQ(r.lastMoved, r.last);
    // Never across a dummy: only the range's last record may be one.
    for (int k = r.first; k < r.last; ++k) ASSERT_NE(nuc(k).baseType, -1) << k;
    // The moved backbone atoms form a rigid body up to the end-to-end
    // tolerance of 0.002 Å.
    std::vector<const Atom*> movedAtoms;
    for (int k = r.first; k <= r.last; ++k)
      for (const Atom* a : {&nuc(k).atomP, &nuc(k).atomC4})
        if (!samePoint(a->coords, a->coordsOld)) movedAtoms.push_back(a);
    for (size_t a = 0; a < movedAtoms.size(); ++a)
      for (size_t b = a + 1; b < movedAtoms.size(); ++b) {
        double dNew = movedAtoms[a]->coords.distance(movedAtoms[b]->coords);
        double dOld = movedAtoms[a]->coordsOld.distance(movedAtoms[b]->coordsOld);
        ASSERT_LT(std::fabs(dNew - dOld), 0.002 + 1e-9);
      }
    rna->revertMove(r);
  }
  EXPECT_GT(moved, 20);
}

TEST_F(RnaMoves, ZeroTemperatureFragmentStaysInPlace) {
  kT = 0.0;
  int moved = 0;
  for (int i = 0; i < 200; ++i) {
    Range r = fragmentMove(*rna, kT, streams.moves);
    if (r.first < 0) continue;
    ++moved;
    for (int k = r.first; k <= r.last; ++k)
      for (const Atom* a : {&nuc(k).atomP, &nuc(k).atomC4})
        ASSERT_LT(a->coords.distance(a->coordsOld), 1e-9) << k;
    rna->revertMove(r);
  }
  EXPECT_GT(moved, 10);
}

TEST_F(RnaMoves, RejectedMovesRestoreEverythingBitForBit) {
  Snapshot start(system);
  int tried = 0;
  for (int i = 0; i < 500; ++i) {
    Range r = moveChain(*rna, fractions, kT, streams);
    if (r.first < 0) continue;
    ++tried;
    system.rejectMove(tryMove(r));
    ASSERT_TRUE(Snapshot(system) == start) << "attempt " << i;
  }
  EXPECT_GT(tried, 400);
}

TEST_F(RnaMoves, RangesCoverEveryChangedTerm) {
  // Accept by a fixed rule: the incremental energy must then equal a full
  // recomputation, which holds only if each Range covers all it changed.
  makeMoves(1500);
  const double incremental = system.currentEnergy();
  std::vector<double> terms;
  for (const auto& t : system.terms) terms.push_back(t->value());
  EXPECT_NEAR_REL(system.recalcTotalEnergy(), incremental, 1e-9);
  for (size_t k = 0; k < terms.size(); k++)
    EXPECT_NEAR_REL(system.terms[k]->value(), terms[k], 1e-9) << system.terms[k]->name();
  // The values the pair terms kept through the moves are those a pass from
  // the coordinates computes, bit for bit.
  makeMoves(300);
  system.calcTotalEnergy();
  std::vector<double> kept;
  for (const auto& t : system.terms) kept.push_back(t->value());
  system.recalcTotalEnergy();
  for (size_t k = 0; k < kept.size(); k++) EXPECT_EQ(kept[k], system.terms[k]->value()) << system.terms[k]->name();
}

TEST_F(RnaMoves, AcceptedMoveKeepsTheBestCoordinatesOfANewLowOfThePart) {
  prepareOneAtomChoice(false);
  Range r = oneAtomMove(*rna, 3, kT, streams.moves);
  Move m = tryMove(r);
  const double energy = system.partEnergy(Part::Rna);
  system.rnaBestEnergy = energy + 1.0;  // the move makes a new low of the part
  system.acceptMove(m);
  EXPECT_EQ(system.rnaBestEnergy, energy);
  EXPECT_TRUE(samePoint(nuc(3).atomP.coordsBest, nuc(3).atomP.coords));
  EXPECT_TRUE(samePoint(nuc(3).atomP.coordsOld, nuc(3).atomP.coords));

  // A higher energy accepts the move without touching the best state.
  prepareOneAtomChoice(false);
  m = tryMove(oneAtomMove(*rna, 3, kT, streams.moves));
  system.rnaBestEnergy = system.partEnergy(Part::Rna) - 1.0;
  system.acceptMove(m);
  EXPECT_FALSE(samePoint(nuc(3).atomP.coordsBest, nuc(3).atomP.coords));
}

TEST_F(RnaMoves, BaseMoveNeverOnDummyAndRefusedOnFrozenBase) {
  for (int i = 0; i < 100; ++i) {
    Range r = sampleNitrogenLocation(*rna, streams);
    ASSERT_GE(r.first, 0);
    EXPECT_EQ(r.spare, 0);
    EXPECT_EQ(r.first, r.last);
    EXPECT_NE(nuc(r.first).baseType, -1);
    rna->revertMove(r);
  }
  // Resampling moves all three base atoms, so any frozen one refuses it.
  for (int k = 0; k < rna->numberOfNucleotides_with_dummies; ++k) nuc(k).atomC2.fixed = 1;
  Snapshot before(system);
  EXPECT_EQ(sampleNitrogenLocation(*rna, streams).first, -1);
  EXPECT_TRUE(Snapshot(system) == before);
  for (int k = 0; k < rna->numberOfNucleotides_with_dummies; ++k) {
    nuc(k).atomC2.fixed = 0;
    nuc(k).atomNitrogen.fixed = 1;
  }
  EXPECT_EQ(sampleNitrogenLocation(*rna, streams).first, -1);
}

TEST_F(RnaMoves, TwoAtomMoveRestoresBondsOnlyWithinTheSpanLimit) {
  kT = 0.0;  // no displacement: only the restoration acts
  Range r = twoAtomsMove_P_C4(*rna, 2, kT, streams.moves);
  expectRange(r, 1, 2, 1, 2);
  EXPECT_FALSE(samePoint(nuc(2).atomC4.coords, nuc(2).atomC4.coordsOld));
  double dPC = nuc(2).atomP.coords.distance(nuc(2).atomC4.coords);
  EXPECT_GE(dPC, 3.3 - 0.002);
  EXPECT_LE(dPC, 4.0 + 0.002);
  rna->revertMove(r);

  // C4'(2) and P(4) 11 Å or more apart: the atoms keep their displaced
  // (here: unchanged) positions.
  Atom& far = nuc(4).atomP;
  far.coords = far.coordsOld = nuc(2).atomC4.coords + Point3D(11.0, 0.0, 0.0);
  r = twoAtomsMove_P_C4(*rna, 3, kT, streams.moves);
  expectRange(r, 2, 3, 2, 3);
  EXPECT_TRUE(samePoint(nuc(3).atomP.coords, nuc(3).atomP.coordsOld));
  EXPECT_TRUE(samePoint(nuc(3).atomC4.coords, nuc(3).atomC4.coordsOld));
}

// A long run of accepted moves of each kind on a 40-nt chain loaded with -P:
// every fifth P frozen (occupancy 0), and one whole nucleotide, whose base
// pins its frame. No frozen atom may move, whatever the move.
TEST(FrozenAtoms, StayPutThroughLongRunsOfEveryKindOfMove) {
  TempDir dir;
  writeTestDataDir(dir.path());
  std::string pdb;
  for (const std::string& line : splitLines(makeTestRnaPdb({"GGGAAACCCUUUGGGAAACCCUUUGGGAAACCCUUUGGGA"}))) {
    std::string l = line;
    if (l.compare(0, 4, "ATOM") == 0 && l.size() >= 60) {
      const int resSeq = atoi(l.substr(22, 4).c_str());
      const bool frozenP = resSeq % 5 == 0 && l.substr(12, 4) == "P   ";
      if (frozenP || resSeq == 23) l.replace(54, 6, "  0.00");
    }
    pdb += l + "\n";
  }
  writeFile(dir.file("in.pdb"), pdb);

  struct Kind {
    const char* name;
    RnaMoveFractions fractions;
  };
  const Kind kinds[] = {{"base", {0.0, 0.0, 1.0}},
                        {"one-atom", {0.0, 1.0, 0.0}},
                        {"two-atom", {1.0, 0.0, 0.0}},
                        {"fragment", {0.0, 0.0, 0.0}}};
  for (const Kind& kind : kinds) {
    EntireStructure system;
    {
      ScopedCwd cwd(dir.path());
      testing::internal::CaptureStderr();
      system.createFromFile("in.pdb", 1, &testForceField());
      testing::internal::GetCapturedStderr();
    }
    RNAStructure& rna = *system.rnaStruct;
    std::vector<const Atom*> frozen;
    std::vector<Point3D> start;
    for (int k = 0; k < rna.numberOfNucleotides_with_dummies; ++k) {
      const Nucleotide_Base3Atoms& n = rna.nucleotides[k];
      for (const Atom* a : {&n.atomP, &n.atomC4, &n.atomNitrogen, &n.atomC2, &n.atomC4C6})
        if (a->fixed) {
          frozen.push_back(a);
          start.push_back(a->coords);
        }
    }
    ASSERT_EQ(frozen.size(), 8u + 5u + 1u) << "8 P, nucleotide 23 and the P after it";
    RnaStreams streams;
    streams.reseed(7);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
      const Range r = moveChain(rna, kind.fractions, 0.5, streams);
      if (r.first < 0) continue;
      rna.confirmMove(r);
      ++accepted;
      for (size_t f = 0; f < frozen.size(); ++f)
        ASSERT_LT(frozen[f]->coords.distance(start[f]), 1e-9) << kind.name << " move, attempt " << i;
    }
    EXPECT_GT(accepted, 50) << kind.name;
  }
}
