// The RNA energy: excluded-volume potentials and pass, local-geometry bounds,
// the energy report, and the incremental update against full recomputation.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "energy/RestraintTerms.hpp"
#include "energy/RnaLocalGeometry.hpp"
#include "energy/RnaPairTerms.hpp"
#include "io/read_pdb.hpp"
#include "moves/RnaMoves.hpp"
#include "state/RNAStructure.hpp"
#include "system/EntireStructure.hpp"

namespace {

// An RNA part built by hand: chains of the given lengths, each followed by
// its dummy, base types cycling through A, C, G, U, every atom far from every
// other nucleotide's. No potentials are loaded.
void buildChains(RNAStructure* rna, const std::vector<int>& lengths) {
  rna->numberOfChains = (int)lengths.size();
  rna->chains = new Range[lengths.size()];
  int start = 0;
  for (size_t c = 0; c < lengths.size(); c++) {
    rna->chains[c].first = start;
    rna->chains[c].last = start + lengths[c] - 1;
    start += lengths[c] + 1;
  }
  rna->numberOfNucleotides = start - rna->numberOfChains;
  rna->numberOfNucleotides_with_dummies = start;
  rna->allocateTables();
  for (size_t c = 0; c < lengths.size(); c++) {
    const Range& ch = rna->chains[c];
    for (int k = ch.first; k <= ch.last + 1; k++) {
      Nucleotide_Base3Atoms& n = rna->nucleotides[k];
      n.baseType = k <= ch.last ? k % 4 : -1;
      n.prev = k > ch.first ? &rna->nucleotides[k - 1] : nullptr;
      n.next = k <= ch.last ? &rna->nucleotides[k + 1] : nullptr;
      Point3D far(1000.0 * k, 1000.0, 0.0);
      double z = 0.0;
      for (Atom* a : {&n.atomP, &n.atomC4, &n.atomNitrogen, &n.atomC2, &n.atomC4C6, &n.atomMB}) {
        a->coords = far + Point3D(0, 0, z);
        z += 2.0;
      }
    }
  }
}

// Places the five atoms and MB of a nucleotide.
void place(Nucleotide_Base3Atoms* n, Point3D p, Point3D c4, Point3D nitrogen, Point3D c2, Point3D c4c6) {
  n->atomP.coords = p;
  n->atomC4.coords = c4;
  n->atomNitrogen.coords = nitrogen;
  n->atomC2.coords = c2;
  n->atomC4C6.coords = c4c6;
  n->calcMiddlePoint();
}

Range movedOnly(int first, int last) {
  Range r;
  r.first = first;
  r.last = last;
  r.firstMoved = first;
  r.lastMoved = last;
  return r;
}

// The excluded-volume energy of the near pairs of range on the trial state
// (old false) or the accepted one, and how many of the pairs are in contact.
double exVolume(RNAStructure& rna, Range range, bool old, int* contacts = nullptr) {
  ExcludedVolumeTerm term(rna);
  double sum = 0.0;
  if (old)
    rna.visitPairsOfMove<true>(range,
                               [&](int i, int l, double q) { term.addPairEnergy<true>(i, l, q, sum); });
  else
    rna.visitPairsOfMove<false>(range,
                                [&](int i, int l, double q) { term.addPairEnergy<false>(i, l, q, sum); });
  if (contacts) *contacts = (old ? rna.contactsBefore : rna.contactsAfter).count;
  return sum;
}

// A one-bin profile: the same value for every argument.
void flat1D(Histogram1D* h, float value) {
  h->numberOfBins = 1;
  h->minX = 0.0f;
  h->binWidth = 1000.0f;
  h->values.assign(1, value);
}

}  // namespace

TEST(PairWiseEXVolume, LinearRampBetweenHardCoreAndContact) {
  PairWiseEXVolume pp(5.0, 0.7, 6.0);
  EXPECT_EQ(pp.getEnergyValueFromSqrDist(2.0 * 2.0), 6.0);
  EXPECT_NEAR_REL(pp.getEnergyValueFromSqrDist(4.25 * 4.25), 3.0, 1e-12);
  EXPECT_NEAR_REL(pp.getEnergyValueFromSqrDist(3.5 * 3.5), 6.0, 1e-12);
  EXPECT_EQ(pp.getEnergyValueFromSqrDist(5.0 * 5.0), 0.0);
  EXPECT_EQ(pp.getEnergyValueFromSqrDist(5.01 * 5.01), 0.0);
}

TEST(PairWiseEXVolumeDeathTest, NonPositiveHardCoreRatioStops) {
  for (double ratio : {0.0, -0.5})
    EXPECT_EXIT(exitLikeAProgram([&] { PairWiseEXVolume(3.0, ratio, 6.0); }), ::testing::ExitedWithCode(1),
                "PairWiseEXVolume::PairWiseEXVolume\\(double,double,double\\): inp_hard_core_ratio has to be "
                "positive number\n");
}

TEST(ExVolumePass, BackboneAndBaseRepulsionAttractionAndGates) {
  // Nucleotide 0 against nucleotide `partner`; the other nucleotides are far.
  struct Case {
    const char* what;
    int partner;
    double ppDistance;  // Å between the two P atoms
    double expected;
  };
  const Case cases[] = {
      {"P-P 2.0 Å, inside the hard core", 3, 2.0, 6.0},
      {"P-P 4.25 Å, on the ramp", 3, 4.25, 3.0},
      {"P-P 5.0 Å, at contact", 3, 5.0, 0.0},
      {"sequence neighbours get no backbone-backbone term", 1, 2.0, 0.0},
  };
  for (const Case& c : cases) {
    RNAStructure rna;
    buildChains(&rna, {5});
    const double d = c.ppDistance;
    place(&rna.nucleotides[0], {0, 0, 0}, {-4.5, -20, 0}, {-4.5, 0, 5}, {-4.5, 0, 10}, {-4.5, 0, -5});
    place(&rna.nucleotides[c.partner], {d, 0, 0}, {d + 4.5, 20, 0}, {d + 4.5, 0, 5}, {d + 4.5, 0, 10},
          {d + 4.5, 0, -5});
    int contacts = 0;
    EXPECT_NEAR_REL(exVolume(rna, movedOnly(0, 0), false, &contacts), c.expected, 1e-12) << c.what;
    EXPECT_EQ(contacts, 1) << c.what;
  }

  // Base beads of two nucleotides, sequence neighbours too: C2 against C2
  // `gap` Å apart, every other bead pair beyond its contact distance.
  const struct {
    const char* what;
    int partner;
    double gap;
    double expected;
  } bases[] = {
      {"C2-C2 2.5 Å, on the ramp", 3, 2.5, 6.0 * 0.25 / 0.825},
      {"C2-C2 1.5 Å, inside the hard core", 3, 1.5, 6.0},
      {"C2-C2 2.75 Å, at contact", 3, 2.75, 0.0},
      {"sequence neighbours, C2-C2 2.5 Å", 1, 2.5, 6.0 * 0.25 / 0.825},
  };
  for (const auto& c : bases) {
    RNAStructure rna;
    buildChains(&rna, {5});
    const double g = c.gap;
    place(&rna.nucleotides[0], {-20, -20, 0}, {-20, 20, 0}, {-6, 0, 0}, {0, 0, 0}, {-3, 5, 0});
    place(&rna.nucleotides[c.partner], {g + 20, -20, 0}, {g + 20, 20, 0}, {g + 6, 0, 0}, {g, 0, 0},
          {g + 3, -5, 0});
    int contacts = 0;
    EXPECT_NEAR_REL(exVolume(rna, movedOnly(0, 0), false, &contacts), c.expected, 1e-12) << c.what;
    EXPECT_EQ(contacts, 1) << c.what;
  }

  // C4'-C4' at 6.7 Å: exactly the depth of the attraction.
  RNAStructure rna;
  buildChains(&rna, {5});
  place(&rna.nucleotides[0], {0, -20, 0}, {0, 0, 0}, {-3.5, 0, 5}, {-3.5, 0, 10}, {-3.5, 0, -5});
  place(&rna.nucleotides[3], {6.7, 20, 0}, {6.7, 0, 0}, {10.2, 0, 5}, {10.2, 0, 10}, {10.2, 0, -5});
  EXPECT_EQ(exVolume(rna, movedOnly(0, 0), false), -0.1);
  // The same pair seen from the other nucleotide, and as a pair inside the
  // moved interval (counted once).
  EXPECT_EQ(exVolume(rna, movedOnly(3, 3), false), -0.1);
  int contacts = 0;
  EXPECT_EQ(exVolume(rna, movedOnly(0, 4), false, &contacts), -0.1);
  EXPECT_EQ(contacts, 1);
  // Before reads the accepted positions.
  for (int k = 0; k < 6; k++) rna.nucleotides[k].confirm();
  rna.nucleotides[3].atomC4.coords = Point3D(500, 0, 0);
  EXPECT_EQ(exVolume(rna, movedOnly(0, 0), true, &contacts), -0.1);
  EXPECT_EQ(contacts, 1);
  EXPECT_NEAR_REL(exVolume(rna, movedOnly(0, 0), false), 0.0, 1e-12);

  // Nitrogens 16 Å apart: no energy, but the bases are in contact.
  RNAStructure far;
  buildChains(&far, {5});
  place(&far.nucleotides[0], {0, -30, 0}, {0, 30, 0}, {0, 0, 0}, {4, 2, 0}, {8, 0, 0});
  place(&far.nucleotides[3], {16, -30, 0}, {16, 30, 0}, {16, 0, 0}, {12, 2, 0}, {8.5, 0, 0});
  EXPECT_EQ(exVolume(far, movedOnly(0, 0), false, &contacts), 0.0);
  ASSERT_EQ(contacts, 1);
  EXPECT_EQ(far.contactsAfter.pairs[0].i, 0);
  EXPECT_EQ(far.contactsAfter.pairs[0].l, 3);
  // A range of the dummy alone: nothing.
  EXPECT_EQ(exVolume(far, movedOnly(5, 5), false, &contacts), 0.0);
  EXPECT_EQ(contacts, 0);
}

// A chain geometry close to a real backbone, with constant potentials that
// tell the terms apart: P-C4' 1, C4'-P 10, P-C4'-P 100, C4'-P-C4' 1000,
// eta-theta 10000.
struct LocalTermsFixture {
  RnaTables tables;
  EntireStructure system;
  RNAStructure& rna;
  RnaLocalGeometryTerm* local = nullptr;
  explicit LocalTermsFixture(const std::vector<int>& lengths) : rna(*(system.rnaStruct = new RNAStructure)) {
    rna.tables = &tables;
    buildChains(&rna, lengths);
    for (int k = 0; k < rna.numberOfNucleotides_with_dummies; k++) {
      double phi = 0.57 * k, z = 2.8 * k;
      place(&rna.nucleotides[k], {8.7 * cos(phi), 8.7 * sin(phi), z},
            {7.6 * cos(phi + 0.3), 7.6 * sin(phi + 0.3), z + 1.9},
            {6.2 * cos(phi + 0.55), 6.2 * sin(phi + 0.55), z + 2.2},
            {3.6 * cos(phi + 0.65), 3.6 * sin(phi + 0.65), z + 2.3},
            {4.4 * cos(phi + 0.95), 4.4 * sin(phi + 0.95), z + 2.3});
    }
    for (int k = 0; k < rna.numberOfNucleotides_with_dummies; k++)
      if (rna.nucleotides[k].baseType != -1) rna.nucleotides[k].initialize();
    flat1D(&tables.distPC, 1.0f);
    flat1D(&tables.distCP, 10.0f);
    flat1D(&tables.anglePCP, 100.0f);
    flat1D(&tables.angleCPC, 1000.0f);
    Histogram2D& et = tables.etaTheta;
    et.numberOfBins = et.numberOfBinsY = 1;
    et.binWidth = et.binWidthY = 1.0f;
    et.values.assign(1, 10000.0f);
    system.buildEnergyTerms(nullptr);
    local = static_cast<RnaLocalGeometryTerm*>(system.term("RNA local geometry"));
  }
};

TEST(LocalGeometry, IntervalBoundsOfAThreeNucleotideChain) {
  LocalTermsFixture f({3});
  struct Case {
    int first, last;
    double expected;
  };
  const Case cases[] = {
      {0, 2, 3 * 1 + 3 * 10 + 3 * 100 + 2 * 1000 + 2 * 10000},  // the whole chain
      {0, 0, 1 + 10 + 100 + 1000 + 10000},                      // own bonds and angles, the pair of 1
      {1, 1, 1 + 10 + 100 + 1000 + 2 * 10000},                  // pairs of 1 and 2
      {2, 3, 1 + 10 + 100 + 10000},                             // last nucleotide and the dummy's P
      {3, 3, 0},                                                // the dummy alone
  };
  for (const Case& c : cases) {
    Range r = movedOnly(c.first, c.last);
    EXPECT_EQ(f.local->rangeEnergy<false>(r), c.expected) << c.first << ".." << c.last;
    for (int k = 0; k < 4; k++) f.rna.nucleotides[k].confirm();
    EXPECT_EQ(f.local->rangeEnergy<true>(r), c.expected) << c.first << ".." << c.last;
  }
  // The cached measurements are the bond lengths and flat angles.
  Nucleotide_Base3Atoms& n = f.rna.nucleotides[1];
  EXPECT_NEAR_REL(n.distPC, n.atomP.coords.distance(n.atomC4.coords), 1e-12);
  EXPECT_NEAR_REL(n.anglePCP,
                  (n.atomP.coords - n.atomC4.coords).anglePrecise(n.next->atomP.coords - n.atomC4.coords),
                  1e-3);

  // Restraints: P, C4' and nitrogen only, (r - radius)^2 beyond the radius.
  f.rna.nucleotides[1].atomP.positionAnchor =
      new Point3D(f.rna.nucleotides[1].atomP.coords + Point3D(3, 0, 0));
  f.rna.nucleotides[1].atomP.bfactor = 1.0;
  f.rna.nucleotides[1].atomC2.positionAnchor =
      new Point3D(f.rna.nucleotides[1].atomC2.coords + Point3D(3, 0, 0));
  EXPECT_NEAR_REL(f.local->rangeEnergy<false>(movedOnly(1, 1)), 1 + 10 + 100 + 1000 + 2 * 10000 + 4.0, 1e-12);
}

TEST(EnergyReport, TenLinesForOneChainAndTheSphereLineForTwo) {
  for (int chains = 1; chains <= 2; chains++) {
    LocalTermsFixture f(chains == 1 ? std::vector<int>{3} : std::vector<int>{3, 2});
    f.system.calcTotalEnergy();
    ::testing::internal::CaptureStderr();
    f.system.showEnergyDetails();
    std::string out = ::testing::internal::GetCapturedStderr();
    char expected[2048];
    const int n = chains == 1 ? 3 : 5, pairs = chains == 1 ? 2 : 3;
    snprintf(expected, sizeof(expected),
             "\n\tRNA energy %lf\n\twhere:\n"
             "\t\tBase-Base interactions energy %8.3lf\n\t\twhere:"
             "  short stacking energy %8.3lf \n\n"
             "\t\tBase-Backbone interact. energy %8.3lf\n\n"
             "\t\tlocal  terms  energy %lf\n\t\twhere:\n"
             "\t\t\tbonds (distance)  C4'-P  energy: %8.3lf\n"
             "\t\t\tbonds (distance)  P-C4'  energy: %8.3lf\n"
             "\t\t\tflat angles   C4'-P-C4'  energy: %8.3lf\n"
             "\t\t\tflat angles    P-C4'-P   energy: %8.3lf\n"
             "\t\t\ttors. eta vs tors. theta energy: %8.3lf\n"
             "%s",
             f.system.partEnergy(Part::Rna), 0.0, 0.0, f.system.term("RNA excluded volume")->value(),
             f.local->value(), 10.0 * n, 1.0 * n, 1000.0 * pairs, 100.0 * n, 10000.0 * pairs,
             chains == 2 ? "\n\t\tlimit. sphere exceed penalty:    0.000\n" : "");
    EXPECT_EQ(out, expected);
    EXPECT_EQ(f.local->value(), 1.0 * n + 10.0 * n + 100.0 * n + 1000.0 * pairs + 10000.0 * pairs);
    // The part's energy sums its terms in list order: local geometry,
    // base-base, excluded volume.
    EXPECT_EQ(f.system.partEnergy(Part::Rna), f.local->value() + f.system.term("RNA base-base")->value() +
                                                  f.system.term("RNA excluded volume")->value());
  }
}

// ---------------------------------------------------------------------------
// Incremental energy against full recomputation

namespace {

// Every term's trial and accepted values.
struct Accumulators {
  std::vector<double> v;
  explicit Accumulators(const EntireStructure& s) {
    for (const auto& t : s.terms) {
      v.push_back(t->value());
      v.push_back(t->acceptedValue());
    }
  }
  bool operator==(const Accumulators& o) const {
    return v.size() == o.v.size() && memcmp(v.data(), o.v.data(), v.size() * sizeof(double)) == 0;
  }
};

// A real-looking RNA of 44 nucleotides in two chains, set up from a PDB file
// with the test potentials, some atoms restrained, and the starting state
// accepted as a run does.
struct BuiltRna {
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  EntireStructure system;
  RNAStructure* rnaPart = nullptr;
  // With restraints: base pairs between the two chains (positions in the
  // chains joined; A-U and G-C), distances between chains and within one,
  // and a limiting sphere that some nucleotides lie outside.
  explicit BuiltRna(bool restraints = false) {
    writeFile(dir.file("in.pdb"), makeTestRnaPdb({"GGCAUCAGCUAGCAUCGAUCGGAUC", "CCGAUGCUAGCUAGCAUGC"}));
    testing::internal::CaptureStderr();
    system.createFromFile("in.pdb", 0, &testForceField());
    testing::internal::GetCapturedStderr();
    rnaPart = system.rnaStruct;
    for (int k : {3, 17, 30}) {
      Atom& a = rnaPart->nucleotides[k].atomP;
      a.positionAnchor = new Point3D(a.coords);
      a.bfactor = 0.2;
    }
    if (restraints) {
      // G1-C26, G2-C27, C3-G28, A4-U30, U5-A29 (1-based over both chains).
      system.addSecondaryStructureRestraints({{0, 25}, {1, 26}, {2, 27}, {3, 29}, {4, 28}}, 44, 0.7, "ss");
      DistanceRestraint across, within;
      across.a = RestraintAtom{"A", 10, ' ', "P"};
      across.b = RestraintAtom{"B", 12, ' ', "MB"};
      across.lower = 4.0;
      across.upper = 6.0;
      within.a = RestraintAtom{"A", 2, ' ', "C4/C6"};
      within.b = RestraintAtom{"A", 20, ' ', "N"};
      within.lower = 30.0;
      within.upper = 40.0;
      within.weight = 2.5;
      system.addDistanceRestraints({across, within}, "restraints");
      system.addLimitingSphere(12.0, 0.3);
      // A contact distance above the stacking distance, so that the start has clashes.
      system.addBeadClash(4.0, 2.0);
      system.addProfileCorrection(0.7);
    }
    system.initializeEnergies();
  }
  RNAStructure& rna() { return *rnaPart; }

  std::vector<Point3D> positions() const {
    std::vector<Point3D> out;
    for (int k = 0; k < rnaPart->numberOfNucleotides_with_dummies; k++) {
      const Nucleotide_Base3Atoms& n = rnaPart->nucleotides[k];
      for (const Atom* a : {&n.atomP, &n.atomC4, &n.atomNitrogen, &n.atomC2, &n.atomC4C6, &n.atomMB}) {
        out.push_back(a->coords);
        out.push_back(a->coordsOld);
      }
    }
    return out;
  }

  // Updates incrementally, checks every term against a full recomputation
  // (and then updates again, which gives back the incremental values, the
  // accepted ones being untouched), then accepts or rejects.
  // snapshot: positions() taken before the move.
  void checkStep(Range range, bool accept, int step, const std::vector<Point3D>& snapshot) {
    Accumulators before(system);
    Move move;
    move.part = Part::Rna;
    move.range = range;
    system.energyOfMove(move);
    std::vector<double> incremental;
    for (const auto& t : system.terms) incremental.push_back(t->value());
    system.calcTotalEnergy();
    for (size_t k = 0; k < incremental.size(); k++)
      EXPECT_NEAR_REL(incremental[k], system.terms[k]->value(), 1e-9)
          << "step " << step << " " << system.terms[k]->name();
    system.energyOfMove(move);
    for (size_t k = 0; k < incremental.size(); k++) EXPECT_EQ(incremental[k], system.terms[k]->value());
    if (accept) {
      system.acceptMove(move);
      return;
    }
    system.rejectMove(move);
    // Restoring the saved state leaves no trace (the trial copy and the
    // accepted copy of every atom are as before the move).
    EXPECT_TRUE(Accumulators(system) == before) << "step " << step;
    std::vector<Point3D> now = positions();
    EXPECT_EQ(memcmp(now.data(), snapshot.data(), now.size() * sizeof(Point3D)), 0) << "step " << step;
  }
};

}  // namespace

// Without and with the restraint terms.
class IncrementalEnergyOfTerms : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Restraints, IncrementalEnergyOfTerms, ::testing::Values(false, true));

TEST_P(IncrementalEnergyOfTerms, EveryTermMatchesAFullRecomputationAfterPerturbations) {
  BuiltRna b(GetParam());
  RNAStructure& rna = b.rna();
  if (GetParam()) {
    for (const char* name :
         {"secondary-structure restraints", "distance restraints", "limiting sphere", "bead clash"}) {
      ASSERT_NE(b.system.term(name), nullptr) << name;
      ASSERT_GT(b.system.term(name)->value(), 0.0) << name;
    }
  }
  ASSERT_EQ(rna.numberOfNucleotides, 44);
  ASSERT_NE(b.system.term("RNA excluded volume")->value(), 0.0);
  ASSERT_NE(b.system.term("RNA base-base")->value(), 0.0);

  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto shift = [&](double size) { return Point3D(unit(gen), unit(gen), unit(gen)) * size; };
  const int nAll = rna.numberOfNucleotides_with_dummies;
  for (int step = 0; step < 400; step++) {
    const std::vector<Point3D> snapshot = b.positions();
    const int kind = (int)(gen() % 4);
    int i = (int)(gen() % nAll);
    Nucleotide_Base3Atoms* n = &rna.nucleotides[i];
    // Now and then a large step, so that hard cores are reached.
    const double size = gen() % 10 == 0 ? 4.0 : 0.8;
    Range r;
    if (kind == 0) {
      // One phosphate (a dummy's too): its own frame and the preceding one change.
      n->atomP.coords = n->atomP.coords + shift(size);
      if (n->baseType != -1) n->reCalc();
      if (n->prev) n->prev->reCalc();
      r = movedOnly(n->prev ? i - 1 : i, i);
    } else if (kind == 1) {
      // One C4': its own frame, and the angle at the preceding phosphate.
      if (n->baseType == -1) continue;
      n->atomC4.coords = n->atomC4.coords + shift(size);
      n->reCalc();
      r = movedOnly(n->prev ? i - 1 : i, i);
      r.firstMoved = i;
    } else if (kind == 2) {
      // A stretch of P and C4' atoms within one chain.
      if (n->baseType == -1) continue;
      int j = i;
      const int len = 1 + (int)(gen() % 6);
      while (j - i + 1 < len && rna.nucleotides[j + 1].baseType != -1) j++;
      Point3D common = shift(size);
      for (int k = i; k <= j; k++) {
        rna.nucleotides[k].atomP.coords = rna.nucleotides[k].atomP.coords + common + shift(0.2);
        rna.nucleotides[k].atomC4.coords = rna.nucleotides[k].atomC4.coords + common + shift(0.2);
      }
      const int first = n->prev ? i - 1 : i;
      for (int k = first; k <= j; k++) rna.nucleotides[k].reCalc();
      r = movedOnly(first, j);
    } else {
      // A new base conformer in the local frame.
      if (n->baseType == -1) continue;
      n->nitrogenLocal = n->nitrogenLocal + shift(0.3);
      n->C2Local = n->C2Local + shift(0.3);
      n->C4C6Local = n->C4C6Local + shift(0.3);
      n->calcGlobalBaseFromLocal();
      n->calcPairingVectors();
      r = movedOnly(i, i);
    }
    b.checkStep(r, gen() % 2 == 0, step, snapshot);
    if (::testing::Test::HasFailure()) break;
  }
  // The accepted energy still equals a full recomputation.
  std::vector<double> accepted;
  for (const auto& t : b.system.terms) accepted.push_back(t->acceptedValue());
  b.system.recalcTotalEnergy();
  for (size_t k = 0; k < accepted.size(); k++)
    EXPECT_NEAR_REL(accepted[k], b.system.terms[k]->value(), 1e-9) << b.system.terms[k]->name();
}

TEST(IncrementalEnergy, TheChainMovesKeepTheIncrementalEnergyExact) {
  BuiltRna b;
  RnaStreams streams;
  streams.reseed(11);
  std::mt19937 gen(99);
  int made = 0;
  for (int step = 0; step < 600; step++) {
    const std::vector<Point3D> snapshot = b.positions();
    Range r = moveChain(b.rna(), RnaMoveFractions(), 1.0, streams);
    if (r.first < 0) continue;
    made++;
    b.checkStep(r, gen() % 2 == 0, step, snapshot);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(made, 300);
}

namespace {

// Sets the base of nucleotide n from its three atoms and recomputes its
// middle point and pairing frame.
void placeBase(Nucleotide_Base3Atoms& n, const Point3D& nitrogen, const Point3D& c2, const Point3D& c4c6) {
  n.atomNitrogen.coords = nitrogen;
  n.atomC2.coords = c2;
  n.atomC4C6.coords = c4c6;
  n.calcMiddlePoint();
  n.calcPairingVectors();
}

}  // namespace

// The restraint energies against values worked by hand. The test tables'
// pairing ellipsoids are unit spheres (one standard deviation 1 A) centred
// at (0.5, 0, 0) for A-U in A's frame and (0.5, 0.1, 0) for U-A in U's.
// Bases at A (N 0,0,0; C6 2,0,0; C2 1,0,-1) and U (N1 10,0,0; C4 8,0,0;
// C2 9,0,-1) face each other, middle points 8 A apart: each sees the other
// at (8, 0, 0), 7.5 A from A-U's centre (1.5 A past the surface at 6
// standard deviations, so 2.25 w) and sqrt(7.5^2 + 0.1^2) from U-A's
// (1.5007 A past it). Turning U's C2 to the other face makes the normals
// parallel: the facing penalty adds w 3 (2 x 3 (1 + 0.8192) - 3), on its
// linear part. Each pair out of place adds the step of 0.5 w.
TEST(RestraintTerms, EnergiesWorkedByHand) {
  BuiltRna b;
  RNAStructure& rna = b.rna();
  Nucleotide_Base3Atoms& a = rna.nucleotides[3];  // A4
  Nucleotide_Base3Atoms& u = rna.nucleotides[4];  // U5
  ASSERT_EQ(a.baseType, 0);
  ASSERT_EQ(u.baseType, 3);
  placeBase(a, Point3D(0, 0, 0), Point3D(1, 0, -1), Point3D(2, 0, 0));
  placeBase(u, Point3D(10, 0, 0), Point3D(9, 0, -1), Point3D(8, 0, 0));
  const double w = 0.7;
  SecondaryStructureTerm pairs(rna, {{3, 4}}, *rna.tables->ellipsoids, w);
  const SecondaryStructureTerm::Pair pair{3, 4, rna.tables->ellipsoids->getEllipsoidPtrByName("N_AU_N"),
                                          rna.tables->ellipsoids->getEllipsoidPtrByName("N_UA_N")};
  const double pastUA = std::sqrt(7.5 * 7.5 + 0.1 * 0.1) - 6.0;
  const double facing = w * 2.25 + w * pastUA * pastUA + w * 0.5;
  EXPECT_NEAR(pairs.pairEnergy<false>(pair), facing, 1e-9);
  placeBase(u, Point3D(10, 0, 0), Point3D(9, 0, 1), Point3D(8, 0, 0));
  EXPECT_NEAR(pairs.pairEnergy<false>(pair), facing + w * 3.0 * (2.0 * 3.0 * (1.0 + 0.8192) - 3.0), 1e-9);
  // Moved into the flat bottom of both ellipsoids, facing: nothing.
  placeBase(a, Point3D(0, 0, 0), Point3D(1, 0, -1), Point3D(2, 0, 0));
  placeBase(u, Point3D(3.5, 0.1, 0), Point3D(2.5, 0.1, -1), Point3D(1.5, 0.1, 0));
  EXPECT_EQ(pairs.pairEnergy<false>(pair), 0.0);

  // Distances: flat between the bounds, w (d - bound)^2 outside.
  Atom p, q;
  p.coords = Point3D(0, 0, 0);
  const struct { double d, expected; } distances[] = {{2.0, 2.0 * 4.0}, {5.0, 0.0}, {9.0, 2.0 * 9.0}};
  for (const auto& c : distances) {
    q.coords = Point3D(0, c.d, 0);
    EXPECT_DOUBLE_EQ(DistanceRestraintTerm::energy<false>({&p, &q, 0, 0, 4.0, 6.0, 2.0}), c.expected) << c.d;
  }
}

// The limiting sphere: centred on the start's C4' centroid; a C4' moved out
// pays w (r - R)^2, and a run's report shows the sphere's line.
TEST(RestraintTerms, LimitingSphere) {
  BuiltRna b;
  RNAStructure& rna = b.rna();
  LimitingSphereTerm sphere(rna, 5.0, 0.3);
  Nucleotide_Base3Atoms& n = rna.nucleotides[7];
  n.atomC4.coords = sphere.centre() + Point3D(0, 0, 8.0);
  sphere.computeTotal();
  double others = 0.0;
  for (int s = 0; s < rna.numberOfChains; ++s)
    for (int k = rna.chains[s].first; k <= rna.chains[s].last; ++k) {
      const double r = rna.nucleotides[k].atomC4.coords.distance(sphere.centre());
      if (k != 7 && r > 5.0) others += 0.3 * (r - 5.0) * (r - 5.0);
    }
  EXPECT_NEAR(sphere.value() - others, 0.3 * 9.0, 1e-9);
}

// The five beads of n (P, C4', N, C2, C4/C6) on a line parallel to the y
// axis from first, step Å apart (current coordinates).
static void lineUp(Nucleotide_Base3Atoms* n, const Point3D& first, double step) {
  Atom* beads[] = {&n->atomP, &n->atomC4, &n->atomNitrogen, &n->atomC2, &n->atomC4C6};
  for (int k = 0; k < 5; ++k) beads[k]->coords = first + Point3D(0, step * k, 0);
}

// The test profiles (TestData.cpp): C4'-C4' 0.01 x bin, P-P -1 + 0.1 x bin,
// closest base beads -0.02 x bin, in bins of 0.5 A from 0 to 20 A; around a
// base, C4' 0.1 x in-plane bin + 0.01 x height bin, P -0.05 x in-plane bin
// - 0.002 x height bin, in bins of 1 A (0-12 A) by 2 A (-6 to 6 A).
TEST(PairProfiles, WorkedByHandOnlyForNearPairsThatAreNoNeighbours) {
  BuiltRna b;
  RNAStructure& rna = b.rna();
  Nucleotide_Base3Atoms& n = rna.nucleotides[3];
  Nucleotide_Base3Atoms& m = rna.nucleotides[9];
  // n on the y axis; m the same moved by 7.2 A along x, but for its P. Each
  // base's frame the axes, its middle point between its N and C4/C6: every
  // backbone bead of the other lies 8 A or more below or above the base.
  lineUp(&n, Point3D(0, 0, 0), 4.0);
  lineUp(&m, Point3D(7.2, 0, 0), 4.0);
  m.atomP.coords = Point3D(0, 0, 12.3);
  m.atomC2.coords = Point3D(5.1, 12.0, 0);  // the closest base beads: 5.1 A
  for (Nucleotide_Base3Atoms* x : {&n, &m}) {
    x->pairingVectors[0] = Point3D(1, 0, 0);
    x->pairingVectors[1] = Point3D(0, 1, 0);
    x->pairingVectors[2] = Point3D(0, 0, 1);
    x->atomMB.coords = (x->atomNitrogen.coords + x->atomC4C6.coords) * 0.5;
  }
  ProfileCorrectionTerm term(rna, testForceField().pairProfiles(), 2.0);
  const double q = n.atomNitrogen.coords.squaredDistance(m.atomNitrogen.coords);
  // C4'-C4' 7.2 A (bin 14), P-P 12.3 A (bin 24), bases 5.1 A (bin 10).
  EXPECT_NEAR(term.pairEnergy<false>(3, 9, q), 2.0 * (0.14 + (-1.0 + 2.4) + (-0.2)), 1e-6);
  // m's C4' next to n's base: (3, 1, 4.2) A from its middle point, 5.16 A out
  // in the plane (bin 5) and 1 A up (bin 3); C4'-C4' now 10.37 A (bin 20).
  // n's P next to m's base: (0.5, -3, 6) A from its middle point, 6.02 A out
  // (bin 6) and 3 A down (bin 1); P-P now 13.42 A (bin 26).
  m.atomC4.coords = n.atomMB.coords + Point3D(3, 1, 4.2);
  n.atomP.coords = m.atomMB.coords + Point3D(0.5, -3, 6);
  EXPECT_NEAR(term.pairEnergy<false>(3, 9, q), 2.0 * (0.20 + 1.6 - 0.2 + 0.53 - 0.302), 1e-6);
  // The same beads on the other side of the planes: other height bins (C4'
  // 1 A down, bin 2; P 3 A up, bin 4); C4'-C4' 8.70 A (bin 17), P-P 24.9 A,
  // beyond the profile.
  m.atomC4.coords = n.atomMB.coords + Point3D(3, -1, 4.2);
  n.atomP.coords = m.atomMB.coords + Point3D(0.5, 3, -6);
  EXPECT_NEAR(term.pairEnergy<false>(3, 9, q), 2.0 * (0.17 - 0.2 + 0.52 - 0.308), 1e-6);
  // Beyond a map's range a bead adds nothing: n's P 13 A out in m's plane.
  n.atomP.coords = m.atomMB.coords + Point3D(13, 0, 0);
  EXPECT_NEAR(term.pairEnergy<false>(3, 9, q), 2.0 * (0.17 - 0.2 + 0.52), 1e-6);
  // Nitrogens 15 A apart or more, or sequence neighbours: nothing.
  EXPECT_EQ(term.pairEnergy<false>(3, 9, 225.0), 0.0);
  EXPECT_EQ(term.pairEnergy<false>(3, 4, q), 0.0);
}

// Bead clashes: w (d0 - d)^2 for each pair of beads of two nucleotides
// closer than d0, nothing from beads of the same nucleotide.
TEST(RestraintTerms, BeadClashesWorkedByHand) {
  BuiltRna b;
  RNAStructure& rna = b.rna();
  Nucleotide_Base3Atoms& n = rna.nucleotides[3];
  Nucleotide_Base3Atoms& m = rna.nucleotides[9];
  // n's beads 4 A apart on the y axis; m's far away, but for the ones placed.
  lineUp(&n, Point3D(0, 0, 0), 4.0);
  lineUp(&m, Point3D(50, 0, 0), 10.0);
  BeadClashTerm clash(rna, 3.0, 2.0);
  EXPECT_EQ(clash.pairEnergy<false>(3, 9), 0.0);
  m.atomP.coords = Point3D(2.0, 0, 0);  // 2 A from n's P, 4.5 A from its C4'
  EXPECT_NEAR(clash.pairEnergy<false>(3, 9), 2.0 * 1.0, 1e-12);
  m.atomC2.coords = Point3D(0, 4.0, 2.5);  // 2.5 A from n's C4', 4.7 A from n's P
  EXPECT_NEAR(clash.pairEnergy<false>(3, 9), 2.0 * (1.0 + 0.25), 1e-12);
  m.atomC4.coords = Point3D(0, 6.0, 0);  // 2 A from n's C4' and from its N
  EXPECT_NEAR(clash.pairEnergy<false>(3, 9), 2.0 * (1.0 + 0.25 + 1.0 + 1.0), 1e-12);
}
