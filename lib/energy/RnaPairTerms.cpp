#include "energy/RnaPairTerms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Error.hpp"

namespace {

// Contact distances (Å) of the ten excluded-volume potentials, in the order
// the excluded-volume term indexes them.
const double v_exVolumeContactDistances[ExcludedVolumeTerm::BASE_BEAD_POTENTIAL] = {
    3.4, 3.5, 3.7, 4.4, 3.4, 5.0, 3.0, 3.0, 3.0, 3.0};
const double kExVolumeHardCoreRatio = 0.7;
const double kExVolumeMaxPenalty = 6.0;  // kT
// Contact distance (Å) between the base beads (N, C2, C4/C6) of two
// nucleotides: the closest the training structures bring such beads (99.9 %
// of near pairs keep them beyond 3.15 Å, 2.96 Å for sequence neighbours).
// Without this potential, runs at kT 1 from native structures put 4 % of
// near pairs below 2.5 Å and annealing stacks bases through one another.
const double kBaseBeadContactDistance = 2.75;

// Gate of the excluded-volume energy on the squared nitrogen distance (Å^2).
const double EXVOL_NITROGEN_ENERGY_GATE_SQR = 225.0;
// Gaussian C4'-C4' attraction: depth (kT), centre (Å), unit width.
const double C4_ATTRACTION_DEPTH = 0.1;
const double C4_ATTRACTION_CENTRE = 6.7;

// Squared distances between the base beads (N, C2, C4/C6) of a and those of
// b on one state: r2[3 s + t] for a's bead s and b's bead t.
template <bool Old>
inline void baseBeadSquaredDistances(const Nucleotide_Base3Atoms& a, const Nucleotide_Base3Atoms& b,
                                     double r2[9]) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const Point3D* aBase[3] = {&(a.atomNitrogen.*pos), &(a.atomC2.*pos), &(a.atomC4C6.*pos)};
  const Point3D* bBase[3] = {&(b.atomNitrogen.*pos), &(b.atomC2.*pos), &(b.atomC4C6.*pos)};
  for (int s = 0; s < 3; ++s)
    for (int t = 0; t < 3; ++t) r2[3 * s + t] = aBase[s]->squaredDistance(*bBase[t]);
}

}  // namespace

PairWiseEXVolume::PairWiseEXVolume(double d0, double inp_hard_core_ratio, double maxPenaltyIn) {
  if (inp_hard_core_ratio <= 0.0)
    fatal(
        "PairWiseEXVolume::PairWiseEXVolume(double,double,double): inp_hard_core_ratio has to be positive "
        "number\n");
  contactDistance = d0;
  hardCoreDistance = inp_hard_core_ratio * d0;
  rampWidth = contactDistance - hardCoreDistance;
  contactDistanceSqr = contactDistance * contactDistance;
  hardCoreDistanceSqr = hardCoreDistance * hardCoreDistance;
  maxPenalty = maxPenaltyIn;
}

// ---------------------------------------------------------------------------
// Base-base

BaseBaseTerm::BaseBaseTerm(RNAStructure& rna) : EnergyTerm("RNA base-base", Part::Rna), rna_(rna) {
  decideReach();
  const size_t records = (size_t)rna_.numberOfNucleotides_with_dummies;
  kept_.resize((int)records, kKeptPartners, kPendingPairs);
}

bool BaseBaseTerm::isSettled(const Nucleotide_Base3Atoms& n) {
  for (const Atom* a : {&n.atomMB, &n.atomNitrogen, &n.atomC2, &n.atomC4C6})
    if (!samePoint(a->coords, a->coordsOld)) return false;
  for (int k = 0; k < 3; ++k)
    if (!samePoint(n.pairingVectors[k], n.pairingVectorsOld[k])) return false;
  return true;
}

void BaseBaseTerm::keepPair(int i, int l, double value) { kept_.add(i, l, value, value); }

double BaseBaseTerm::acceptedPairEnergy(int i, int l) const {
  if (const double* kept = kept_.find(i, l)) return *kept;
  // Beyond reach every lookup of the pair gives +0.0, which adds nothing.
  const Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  if (!(nt[i].atomMB.coordsOld.squaredDistance(nt[l].atomMB.coordsOld) < reach_ * reach_)) return 0.0;
  return pairEnergy<true>(i, l);
}

template <bool Old>
double BaseBaseTerm::pairEnergy(int i, int l) const {
  Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  if (Old) return nt[i].calc_BaseBaseEnergyBefore(&nt[l], 1);
  return nt[i].calc_BaseBaseEnergyAfter(&nt[l], 1);
}

void BaseBaseTerm::computeTotal() {
  const RNAStructure& rna = rna_;
  const Nucleotide_Base3Atoms* nucleotides = rna.nucleotides;
  const int records = rna.numberOfNucleotides_with_dummies;
  double sum = 0.0;
  // Only a pair of records whose trial state is their accepted one gives the
  // accepted value (a full pass may run in the middle of a move). When every
  // record is settled (the pass at the start of an iteration), the cache
  // holds exactly the values this pass would compute, from the same
  // coordinates by the same function: they are read, and only the pairs it
  // lacks are computed and added to it. Otherwise it is made anew.
  settled_.resize((size_t)records);
  bool allSettled = true;
  for (int j = 0; j < records; j++) {
    settled_[(size_t)j] = isSettled(nucleotides[j]);
    allSettled = allSettled && settled_[(size_t)j];
  }
  if (!allSettled) kept_.clear();
  // Every pair with a non-zero term lies within reach and is kept once the
  // lists are complete; the pairs within reach that a move's search does not
  // visit have a term of exactly zero (decideReach). The kept values are
  // then the pass itself, read in its order: j, then its partners m > j.
  if (allSettled && kept_.complete() && !rna.useReferenceEnergy) {
    kept_.forEachPairOf(0, records - 1, [&](int, int, double e) { sum += e; });
    trial_ = sum;
    return;
  }
  // This pass keeps every pair it visits, unless a list is full.
  if (allSettled && reach_ >= 0.0) kept_.setComplete();
  auto value = [&](int j, int m) {
    if (allSettled)
      if (const double* kept = kept_.find(j, m)) return *kept;
    const double e = pairEnergy<false>(j, m);
    if (settled_[(size_t)j] && settled_[(size_t)m]) keepPair(j, m, e);
    return e;
  };
  const double reachSqr = reach_ * reach_;
  if (!rna.usePairGrids() || reach_ < 0.0) {
    for (int j = 0; j < records; j++) {
      if (nucleotides[j].baseType == -1) continue;
      for (int m = j + 1; m < records; m++) {
        if (nucleotides[m].baseType == -1) continue;
        // Beyond reach a pair's term is exactly zero (decideReach): adding it
        // would leave the sum as it is.
        const bool near = nucleotides[j].atomMB.coords.squaredDistance(nucleotides[m].atomMB.coords) < reachSqr;
        if (near)
          sum += value(j, m);
        else if (reach_ < 0.0)
          sum += pairEnergy<false>(j, m);
      }
    }
    trial_ = sum;
    return;
  }
  // Only bases within reach of each other can have a non-zero term; every
  // other term is exactly zero, so leaving them out, with the partners taken
  // in increasing index order, gives the same sum bit for bit.
  NeighbourGrid& grid = rna_.scratchGrid;
  const double cell = reach_ > RNAStructure::NEIGHBOUR_CELL_SIZE ? reach_ : RNAStructure::NEIGHBOUR_CELL_SIZE;
  grid.clear(cell);
  for (int j = records - 1; j >= 0; j--)
    if (nucleotides[j].baseType != -1) grid.insert(j, nucleotides[j].atomMB.coords);
  IndexSet& candidates = rna_.neighbourCandidates;
  for (int j = 0; j < records; j++) {
    if (nucleotides[j].baseType == -1) continue;
    const Point3D& mb = nucleotides[j].atomMB.coords;
    grid.forEachNear(mb, [&](int m, const Point3D& mbM) {
      if (m > j && !(mb.squaredDistance(mbM) >= reachSqr)) candidates.add(m);
    });
    candidates.drain([&](int m) { sum += value(j, m); });
  }
  trial_ = sum;
}

void BaseBaseTerm::computeChange(const Move& move) {
  double before = 0.0;
  // The side before: with complete lists, the kept pairs of the moved
  // records, in the order of the pair search (every pair with a non-zero
  // term is among them, and they are what the search's contacts would read);
  // otherwise the contacts of the search of the excluded volume's pass, or
  // of one of its own when that pass read kept pairs instead.
  if (kept_.complete() && !rna_.useReferenceEnergy) {
    kept_.forEachPairOf(move.range.firstMoved, rna_.lastSearchedRecord(move.range),
                        [&](int, int, double e) { before += e; });
  } else {
    if (!rna_.contactsBeforeSearched) rna_.visitPairsOfMove<true>(move.range, [](int, int, double) {});
    for (const BasesInContact& c : rna_.contactsBefore) before += acceptedPairEnergy(c.i, c.l);
  }
  double after = 0.0;
  const Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  // The records whose bases the move changed, as the pair search took them.
  kept_.startMove(move.range.firstMoved, rna_.lastSearchedRecord(move.range));
  // Beyond reach a pair's term is exactly zero (decideReach): it adds nothing
  // to the sum, as on the side before, and is never kept.
  const double reachSqr = reach_ >= 0.0 ? reach_ * reach_ : std::numeric_limits<double>::infinity();
  for (const BasesInContact& c : rna_.contactsAfter) {
    if (!(nt[c.i].atomMB.coords.squaredDistance(nt[c.l].atomMB.coords) < reachSqr)) continue;
    const double e = pairEnergy<false>(c.i, c.l);
    after += e;
    if (KeptPairs<double>::Pending* p = kept_.nextPending()) *p = {c.i, c.l, e};
  }
  trial_ = accepted_ - before + after;
}

void BaseBaseTerm::accept() {
  EnergyTerm::accept();
  // The moved records lose every kept pair, on both sides; then the pairs
  // of the side after within reach come in with their values.
  const Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  const double reachSqr = reach_ * reach_;
  kept_.acceptMove([&](const KeptPairs<double>::Pending& p) {
    if (nt[p.i].atomMB.coords.squaredDistance(nt[p.l].atomMB.coords) < reachSqr) keepPair(p.i, p.l, p.value);
  });
}

void BaseBaseTerm::reject() {
  EnergyTerm::reject();
  kept_.rejectMove();
}

double BaseBaseTerm::shortStackingEnergy() const {
  double sum = 0.0;
  for (int c = 0; c < rna_.numberOfChains; c++)
    for (int k = rna_.chains[c].first; k < rna_.chains[c].last; k++) sum += pairEnergy<false>(k, k + 1);
  return sum;
}

void BaseBaseTerm::report() const {
  ::report("\t\tBase-Base interactions energy %8.3lf\n\t\twhere:", trial_);
  ::report("  short stacking energy %8.3lf \n\n", shortStackingEnergy());
}

void BaseBaseTerm::decideReach() {
  kept_.clear();  // values of the grids as they were
  const Nucleotide_Base3Atoms* nucleotides = rna_.nucleotides;
  // The grids and conformer libraries in use, each once, and the widest base
  // (nitrogen to C4/C6) that the libraries hold.
  std::vector<const Histogram3D*> grids;
  std::vector<const RNAConformers_ReadAndStore*> libraries;
  double widestBase = 0.0;
  for (int k = 0; k < rna_.numberOfNucleotides_with_dummies; k++) {
    const Nucleotide_Base3Atoms& n = nucleotides[k];
    if (n.baseType == -1) continue;
    for (const Histogram3D* g : n.baseBaseHistograms)
      if (g != nullptr && std::find(grids.begin(), grids.end(), g) == grids.end()) grids.push_back(g);
    if (n.conformerLibrary != nullptr &&
        std::find(libraries.begin(), libraries.end(), n.conformerLibrary) == libraries.end())
      libraries.push_back(n.conformerLibrary);
  }
  for (const RNAConformers_ReadAndStore* library : libraries)
    for (const RNAConformer& c : library->conformerList)
      if (c.points.size() >= 3) widestBase = std::max(widestBase, c.points[0].distance(c.points[2]));

  // Base centres are the midpoints of nitrogen and C4/C6, so two nitrogens are
  // at most the widest base farther apart than their centres.
  const double contactGate = std::sqrt(RNAStructure::CONTACT_GATE_SQR);
  const double nearGate = std::sqrt(RNAStructure::NEAR_PAIR_GATE_SQR);
  const double limit = std::min(contactGate, nearGate - widestBase);

  // Farthest corner of a non-zero cell that a lookup can reach (below the
  // height limit), or the excluded-volume cut-off, whichever is larger; a
  // margin for the single-precision binning of the lookups.
  const double margin = 0.05;
  double reachSqr = Nucleotide_Base3Atoms::maxBaseExVolCutoffSqr();
  const double h = Nucleotide_Base3Atoms::BASE_GRID_HEIGHT_LIMIT;
  for (const Histogram3D* grid : grids) {
    const Histogram3D& g = *grid;
    if (g.outOfGridValue != 0.0f)
      fatal(
          "base-base grid %s gives %g kT outside its cells, so bases at any distance would interact; moves "
          "update only bases whose centres are within %.2f A, so the energy would drift: set its value "
          "outside the grid to 0\n",
          g.name.c_str(), (double)g.outOfGridValue, limit);
    double gridSqr = 0.0;
    const int n = g.numberOfBins;
    const double w = g.binWidth;
    for (int ix = 0; ix < n; ix++)
      for (int iy = 0; iy < n; iy++)
        for (int iz = 0; iz < n; iz++) {
          if (g.grid[((size_t)ix * n + iy) * n + iz] == 0.0f) continue;
          const double x0 = g.minX + ix * w, y0 = g.minY + iy * w, z0 = g.minZ + iz * w;
          if (y0 >= h || y0 + w <= -h) continue;
          const double fx = std::max(std::fabs(x0), std::fabs(x0 + w));
          const double fy = std::min(std::max(std::fabs(y0), std::fabs(y0 + w)), h);
          const double fz = std::max(std::fabs(z0), std::fabs(z0 + w));
          gridSqr = std::max(gridSqr, fx * fx + fy * fy + fz * fz);
        }
    if (std::sqrt(gridSqr) + margin > limit)
      fatal(
          "base-base grid %s has energy up to %.2f A from the base centre, beyond the %.2f A within which "
          "moves update pairs of bases (the %.0f A gate on base centres, or the %.0f A gate on nitrogens "
          "less the widest base, %.2f A), so the energy would drift: zero its cells beyond %.2f A\n",
          g.name.c_str(), std::sqrt(gridSqr), limit, contactGate, nearGate, widestBase, limit - margin);
    reachSqr = std::max(reachSqr, gridSqr);
  }
  reach_ = std::sqrt(reachSqr) + margin;
}

// ---------------------------------------------------------------------------
// Excluded volume

ExcludedVolumeTerm::ExcludedVolumeTerm(RNAStructure& rna)
    : EnergyTerm("RNA excluded volume", Part::Rna), rna_(rna) {
  for (int i = 0; i < BASE_BEAD_POTENTIAL; ++i)
    exVolumePotentials[i] =
        PairWiseEXVolume(v_exVolumeContactDistances[i], kExVolumeHardCoreRatio, kExVolumeMaxPenalty);
  exVolumePotentials[BASE_BEAD_POTENTIAL] =
      PairWiseEXVolume(kBaseBeadContactDistance, kExVolumeHardCoreRatio, kExVolumeMaxPenalty);
  kept_.resize(rna_.numberOfNucleotides_with_dummies, kKeptPartners, kPendingPairs);
}

namespace {

// Adds each component of a pair's excluded-volume energy straight to the sum
// (the plain evaluation).
struct AddOnly {
  double& sum;
  void operator()(int, double v) { sum += v; }
};

// Adds each component to the sum, as AddOnly does, and records the non-zero
// ones in order for the cache.
struct AddAndRecord {
  double& sum;
  ExcludedVolumeTerm::Components& out;
  void operator()(int k, double v) {
    sum += v;
    if (v == 0.0) return;
    if (out.count < ExcludedVolumeTerm::kCachedComponents) out.value[out.count] = v;
    ++out.count;
    out.mask |= 1u << k;
  }
};

// The excluded-volume energy of the near pair (i, l), its components handed
// to add one potential after the other, in the order numbered here (the body
// of ExcludedVolumeTerm::addPairEnergy).
template <bool Old, class Add>
inline void exVolumePairEnergy(const PairWiseEXVolume* pot, Nucleotide_Base3Atoms& a,
                               Nucleotide_Base3Atoms& b, int i, int l, double q, Add add) {
  if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return;
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const Point3D& aP = a.atomP.*pos;
  const Point3D& aC4 = a.atomC4.*pos;
  const Point3D& aN = a.atomNitrogen.*pos;
  const Point3D& aC2 = a.atomC2.*pos;
  const Point3D& aC4C6 = a.atomC4C6.*pos;
  const Point3D& bP = b.atomP.*pos;
  const Point3D& bC4 = b.atomC4.*pos;
  const Point3D& bN = b.atomNitrogen.*pos;
  const Point3D& bC2 = b.atomC2.*pos;
  const Point3D& bC4C6 = b.atomC4C6.*pos;
  add(0, pot[2].getEnergyValueFromSqrDist(aN.squaredDistance(bC4)));
  add(1, pot[3].getEnergyValueFromSqrDist(aN.squaredDistance(bP)));
  add(2, pot[2].getEnergyValueFromSqrDist(aC4.squaredDistance(bN)));
  add(3, pot[3].getEnergyValueFromSqrDist(aP.squaredDistance(bN)));
  add(4, pot[6].getEnergyValueFromSqrDist(aP.squaredDistance(bC2)));
  add(5, pot[6].getEnergyValueFromSqrDist(aC2.squaredDistance(bP)));
  add(6, pot[7].getEnergyValueFromSqrDist(aP.squaredDistance(bC4C6)));
  add(7, pot[7].getEnergyValueFromSqrDist(aC4C6.squaredDistance(bP)));
  add(8, pot[8].getEnergyValueFromSqrDist(aC4.squaredDistance(bC2)));
  add(9, pot[8].getEnergyValueFromSqrDist(aC2.squaredDistance(bC4)));
  add(10, pot[9].getEnergyValueFromSqrDist(aC4.squaredDistance(bC4C6)));
  add(11, pot[9].getEnergyValueFromSqrDist(aC4C6.squaredDistance(bC4)));
  const int n = i - l;
  if (n > 1 || n < -1) {
    if (Old) {
      add(12, a.calc_BaseC4_BaseP_EnergyBefore(&b));
      add(13, b.calc_BaseC4_BaseP_EnergyBefore(&a));
    } else {
      add(12, a.calc_BaseC4_BaseP_EnergyAfter(&b));
      add(13, b.calc_BaseC4_BaseP_EnergyAfter(&a));
    }
    const double c4c4 = aC4.squaredDistance(bC4);
    add(14, pot[0].getEnergyValueFromSqrDist(c4c4));
    add(15, -C4_ATTRACTION_DEPTH * std::exp(-0.5 * sqr(std::sqrt(c4c4) - C4_ATTRACTION_CENTRE)));
    add(16, pot[4].getEnergyValueFromSqrDist(aC4.squaredDistance(bP)));
    add(17, pot[5].getEnergyValueFromSqrDist(aP.squaredDistance(bP)));
    add(18, pot[4].getEnergyValueFromSqrDist(aP.squaredDistance(bC4)));
  }
  // Base beads against base beads, sequence neighbours included. Mostly all
  // nine lie beyond the contact distance: their components are zero, and
  // adding nothing is exact (the sum is never -0), so the block is skipped.
  const PairWiseEXVolume& bases = pot[ExcludedVolumeTerm::BASE_BEAD_POTENTIAL];
  double r2[9];
  baseBeadSquaredDistances<Old>(a, b, r2);
  bool near = false;
  for (int k = 0; k < 9; ++k) near |= !(r2[k] > bases.contactDistanceSqr);
  if (!near) return;
  for (int k = 0; k < 9; ++k) add(19 + k, bases.getEnergyValueFromSqrDist(r2[k]));
}

// Component k of the pair (l, i) is component kSwapped[k] of the pair (i, l):
// every distance is symmetric, so swapping the two nucleotides swaps the
// potentials that come in mirrored couples and keeps the others (the base
// beads' 3 x 3 block is transposed).
constexpr int kSwapped[ExcludedVolumeTerm::kComponents] = {2,  3,  0,  1,  5,  4,  7,  6,  9, 8,
                                                           11, 10, 13, 12, 14, 15, 18, 17, 16,
                                                           19, 22, 25, 20, 23, 26, 21, 24, 27};

constexpr bool swappingIsItsOwnInverse() {
  for (int k = 0; k < ExcludedVolumeTerm::kComponents; ++k)
    if (kSwapped[kSwapped[k]] != k) return false;
  return true;
}
static_assert(swappingIsItsOwnInverse(), "kSwapped must map the swapped pair back");

}  // namespace

template <bool Old>
void ExcludedVolumeTerm::addPairEnergy(int i, int l, double q, double& sum) const {
  exVolumePairEnergy<Old>(exVolumePotentials, rna_.nucleotides[i], rna_.nucleotides[l], i, l, q, AddOnly{sum});
}

template void ExcludedVolumeTerm::addPairEnergy<true>(int, int, double, double&) const;
template void ExcludedVolumeTerm::addPairEnergy<false>(int, int, double, double&) const;

// Skipping a zero component leaves the sum as it is: the sum starts at +0 and
// never becomes -0 (a sum of two numbers is -0 only when both are -0), and
// x + 0 = x for every other x.
void ExcludedVolumeTerm::replay(const Components& c, double& sum) {
  for (int k = 0; k < c.count; ++k) sum += c.value[k];
}

bool ExcludedVolumeTerm::replayable(const Components& c) { return c.count <= kCachedComponents; }

template <bool Old>
void ExcludedVolumeTerm::addKeptPairs(int first, int last, double& sum) const {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  kept_.forEachPairOf(first, last, [&](int i, int l, const Components& c) {
    if (replayable(c)) {
      replay(c, sum);
      return;
    }
    const double q = (nt[i].atomNitrogen.*pos).squaredDistance(nt[l].atomNitrogen.*pos);
    exVolumePairEnergy<Old>(exVolumePotentials, nt[i], nt[l], i, l, q, AddOnly{sum});
  });
}

// Keeps the pair's components in both records' lists, each in the order that
// record's visits add them.
void ExcludedVolumeTerm::keepPair(int i, int l, const Components& c) {
  Components swapped;
  if (!replayable(c)) {
    // Only its place in the lists: the pair is computed when asked for.
    swapped.count = c.count;
    kept_.add(i, l, c, swapped);
    return;
  }
  // Swapping is its own inverse: component k of the swapped pair comes from
  // component kSwapped[k], whose rank among the non-zero ones is the number
  // of non-zero components below it.
  for (uint32_t m = c.mask; m != 0; m &= m - 1) swapped.mask |= 1u << kSwapped[__builtin_ctz(m)];
  for (uint32_t m = swapped.mask; m != 0; m &= m - 1) {
    const int from = kSwapped[__builtin_ctz(m)];
    swapped.value[swapped.count++] = c.value[__builtin_popcount(c.mask & ((1u << from) - 1u))];
  }
  kept_.add(i, l, c, swapped);
}

bool ExcludedVolumeTerm::isSettled(const Nucleotide_Base3Atoms& n) {
  for (const Atom* a : {&n.atomP, &n.atomC4, &n.atomMB, &n.atomNitrogen, &n.atomC2, &n.atomC4C6})
    if (!samePoint(a->coords, a->coordsOld)) return false;
  for (int k = 0; k < 3; ++k)
    if (!samePoint(n.pairingVectors[k], n.pairingVectorsOld[k])) return false;
  return true;
}

void ExcludedVolumeTerm::forgetKeptValues() { kept_.clear(); }

void ExcludedVolumeTerm::computeTotal() {
  double sum = 0.0;
  Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  const PairWiseEXVolume* pot = exVolumePotentials;
  // At the start of an iteration every record is settled, and the cache holds
  // the components this pass would compute, from the same coordinates by the
  // same function: they are added again in their order, and only the pairs it
  // lacks are computed (and kept). A pass in the middle of a move computes
  // every pair and leaves the cache, which holds accepted values, alone.
  const int records = rna_.numberOfNucleotides_with_dummies;
  bool allSettled = true;
  for (int j = 0; j < records && allSettled; j++) allSettled = isSettled(nt[j]);
  if (!allSettled) {
    rna_.forEachNearPair([&](int i, int l, double q) { exVolumePairEnergy<false>(pot, nt[i], nt[l], i, l, q, AddOnly{sum}); });
    trial_ = sum;
    return;
  }
  // Complete lists hold every pair of the pass below (those within the
  // energy gate), in its order.
  if (kept_.complete() && !rna_.useReferenceEnergy) {
    addKeptPairs<false>(0, records - 1, sum);
    trial_ = sum;
    return;
  }
  kept_.setComplete();  // this pass keeps every pair it visits, unless a list is full
  rna_.forEachNearPair([&](int i, int l, double q) {
    if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return;
    const Components* kept = kept_.find(i, l);
    if (kept && replayable(*kept)) {
      replay(*kept, sum);
      return;
    }
    if (kept) {
      exVolumePairEnergy<false>(pot, nt[i], nt[l], i, l, q, AddOnly{sum});
      return;
    }
    Components c;
    exVolumePairEnergy<false>(pot, nt[i], nt[l], i, l, q, AddAndRecord{sum, c});
    keepPair(i, l, c);
  });
  trial_ = sum;
}

void ExcludedVolumeTerm::computeChange(const Move& move) {
  double before = 0.0;
  Nucleotide_Base3Atoms* nt = rna_.nucleotides;
  const PairWiseEXVolume* pot = exVolumePotentials;
  // The side before: with complete lists, the kept pairs of the moved
  // records, which are the search's pairs within the energy gate, in its
  // order; otherwise the search.
  if (kept_.complete() && !rna_.useReferenceEnergy) {
    rna_.contactsBefore.clear();
    rna_.contactsBeforeSearched = false;
    addKeptPairs<true>(move.range.firstMoved, rna_.lastSearchedRecord(move.range), before);
  } else {
    rna_.visitPairsOfMove<true>(move.range, [&](int i, int l, double q) {
      if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return;
      const Components* c = kept_.find(i, l);
      if (c && replayable(*c))
        replay(*c, before);
      else
        exVolumePairEnergy<true>(pot, nt[i], nt[l], i, l, q, AddOnly{before});
    });
  }
  double after = 0.0;
  kept_.startMove(move.range.firstMoved, rna_.lastSearchedRecord(move.range));
  rna_.visitPairsOfMove<false>(move.range, [&](int i, int l, double q) {
    if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return;
    KeptPairs<Components>::Pending* p = kept_.nextPending();
    if (!p) {
      exVolumePairEnergy<false>(pot, nt[i], nt[l], i, l, q, AddOnly{after});
      return;
    }
    *p = {i, l, Components()};
    exVolumePairEnergy<false>(pot, nt[i], nt[l], i, l, q, AddAndRecord{after, p->value});
  });
  trial_ = accepted_ - before + after;
}

void ExcludedVolumeTerm::accept() {
  EnergyTerm::accept();
  // The moved records lose every kept pair, on both sides; then the pairs
  // of the side after come in with their components.
  kept_.acceptMove([&](const KeptPairs<Components>::Pending& p) { keepPair(p.i, p.l, p.value); });
}

void ExcludedVolumeTerm::reject() {
  EnergyTerm::reject();
  kept_.rejectMove();
}

void ExcludedVolumeTerm::report() const { ::report("\t\tBase-Backbone interact. energy %8.3lf\n\n", trial_); }

// ---------------------------------------------------------------------------
// Bead clashes

BeadClashTerm::BeadClashTerm(RNAStructure& rna, double distance, double weight)
    : EnergyTerm("bead clash", Part::Rna),
      rna_(rna),
      distance_(distance),
      distanceSqr_(distance * distance),
      weight_(weight) {
  kept_.resize(rna_.numberOfNucleotides_with_dummies, kKeptPartners, kPendingPairs);
}

bool BeadClashTerm::isSettled(const Nucleotide_Base3Atoms& n) {
  for (const Atom* a : {&n.atomP, &n.atomC4, &n.atomNitrogen, &n.atomC2, &n.atomC4C6})
    if (!samePoint(a->coords, a->coordsOld)) return false;
  return true;
}

namespace {

template <bool Old>
inline void fiveBeads(const Nucleotide_Base3Atoms& n, const Point3D* out[5]) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  out[0] = &(n.atomP.*pos);
  out[1] = &(n.atomC4.*pos);
  out[2] = &(n.atomNitrogen.*pos);
  out[3] = &(n.atomC2.*pos);
  out[4] = &(n.atomC4C6.*pos);
}

}  // namespace

template <bool Old>
double BeadClashTerm::pairEnergy(int i, int l) const {
  const Point3D* a[5];
  const Point3D* b[5];
  fiveBeads<Old>(rna_.nucleotides[i], a);
  fiveBeads<Old>(rna_.nucleotides[l], b);
  double sum = 0.0;
  for (int s = 0; s < 5; ++s)
    for (int t = 0; t < 5; ++t) {
      const double q = a[s]->squaredDistance(*b[t]);
      if (q >= distanceSqr_) continue;
      const double past = distance_ - std::sqrt(q);
      sum += weight_ * past * past;
    }
  return sum;
}

template double BeadClashTerm::pairEnergy<true>(int, int) const;
template double BeadClashTerm::pairEnergy<false>(int, int) const;

void BeadClashTerm::computeTotal() {
  double sum = 0.0;
  const int records = rna_.numberOfNucleotides_with_dummies;
  bool allSettled = true;
  for (int j = 0; j < records && allSettled; j++) allSettled = isSettled(rna_.nucleotides[j]);
  if (!allSettled) {
    // In the middle of a move: the lists hold the accepted state's pairs.
    rna_.forEachNearPair([&](int i, int l, double) { sum += pairEnergy<false>(i, l); });
    trial_ = sum;
    return;
  }
  if (kept_.complete() && !rna_.useReferenceEnergy) {
    kept_.forEachPairOf(0, records - 1, [&](int, int, double e) { sum += e; });
    trial_ = sum;
    return;
  }
  kept_.clear();
  kept_.setComplete();  // every non-zero pair is kept below, unless a list is full
  rna_.forEachNearPair([&](int i, int l, double) {
    const double e = pairEnergy<false>(i, l);
    sum += e;
    if (e != 0.0) keepPair(i, l, e);
  });
  trial_ = sum;
}

void BeadClashTerm::computeChange(const Move& move) {
  double before = 0.0;
  const int first = move.range.firstMoved, last = rna_.lastSearchedRecord(move.range);
  if (kept_.complete() && !rna_.useReferenceEnergy)
    kept_.forEachPairOf(first, last, [&](int, int, double e) { before += e; });
  else
    rna_.visitPairsOfMove<true>(move.range, [&](int i, int l, double) { before += pairEnergy<true>(i, l); });
  double after = 0.0;
  kept_.startMove(first, last);
  rna_.visitPairsOfMove<false>(move.range, [&](int i, int l, double) {
    const double e = pairEnergy<false>(i, l);
    after += e;
    if (e == 0.0) return;
    if (KeptPairs<double>::Pending* p = kept_.nextPending()) *p = {i, l, e};
  });
  trial_ = accepted_ - before + after;
}

void BeadClashTerm::accept() {
  EnergyTerm::accept();
  // The moved records' coordinates are now the accepted ones, from which the
  // value under the other record is computed.
  kept_.acceptMove([&](const KeptPairs<double>::Pending& p) { keepPair(p.i, p.l, p.value); });
}

void BeadClashTerm::reject() {
  EnergyTerm::reject();
  kept_.rejectMove();
}

double BeadClashTerm::closestBeads() const {
  double best = std::numeric_limits<double>::infinity();
  rna_.forEachNearPair([&](int i, int l, double) {
    const Point3D* a[5];
    const Point3D* b[5];
    fiveBeads<false>(rna_.nucleotides[i], a);
    fiveBeads<false>(rna_.nucleotides[l], b);
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) best = std::min(best, a[s]->squaredDistance(*b[t]));
  });
  return std::sqrt(best);
}

void BeadClashTerm::report() const {
  ::report("\n\t\tbead clash: %8.3lf (closest beads of different nucleotides %.2f A)\n", trial_,
           closestBeads());
}

// ---------------------------------------------------------------------------
// Pair profiles

ProfileCorrectionTerm::ProfileCorrectionTerm(RNAStructure& rna, const PairProfiles& profiles, double weight)
    : EnergyTerm("RNA pair profiles", Part::Rna), rna_(rna), profiles_(profiles), weight_(weight) {}

namespace {

// The other nucleotide b's C4' and P around a's base: each bead's in-plane
// distance and height in a's pairing frame, looked up in its profile (zero
// outside it).
template <bool Old>
double backboneAroundBase(const PairProfiles& profiles, const Nucleotide_Base3Atoms& a,
                          const Nucleotide_Base3Atoms& b) {
  const Point3D c4 = a.inPairingFrame<Old>(b.atomC4);
  const Point3D p = a.inPairingFrame<Old>(b.atomP);
  return (double)profiles.baseC4.get_value_or((float)std::sqrt(c4.x * c4.x + c4.z * c4.z), (float)c4.y,
                                              0.0f) +
         (double)profiles.baseP.get_value_or((float)std::sqrt(p.x * p.x + p.z * p.z), (float)p.y, 0.0f);
}

}  // namespace

template <bool Old>
double ProfileCorrectionTerm::pairEnergy(int i, int l, double q) const {
  if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return 0.0;
  const int n = i - l;
  if (n <= 1 && n >= -1) return 0.0;
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const Nucleotide_Base3Atoms& a = rna_.nucleotides[i];
  const Nucleotide_Base3Atoms& b = rna_.nucleotides[l];
  double r2[9];
  baseBeadSquaredDistances<Old>(a, b, r2);
  double closest = std::numeric_limits<double>::infinity();
  for (double d : r2) closest = std::min(closest, d);
  const double c4c4 = std::sqrt((a.atomC4.*pos).squaredDistance(b.atomC4.*pos));
  const double pp = std::sqrt((a.atomP.*pos).squaredDistance(b.atomP.*pos));
  const double sum = (double)profiles_.c4c4.get_value_or((float)c4c4, 0.0f) +
                     (double)profiles_.pp.get_value_or((float)pp, 0.0f) +
                     (double)profiles_.bases.get_value_or((float)std::sqrt(closest), 0.0f) +
                     backboneAroundBase<Old>(profiles_, a, b) + backboneAroundBase<Old>(profiles_, b, a);
  return weight_ * sum;
}

template double ProfileCorrectionTerm::pairEnergy<true>(int, int, double) const;
template double ProfileCorrectionTerm::pairEnergy<false>(int, int, double) const;

void ProfileCorrectionTerm::computeTotal() {
  double sum = 0.0;
  rna_.forEachNearPair([&](int i, int l, double q) { sum += pairEnergy<false>(i, l, q); });
  trial_ = sum;
}

void ProfileCorrectionTerm::computeChange(const Move& move) {
  double before = 0.0;
  rna_.visitPairsOfMove<true>(move.range, [&](int i, int l, double q) { before += pairEnergy<true>(i, l, q); });
  double after = 0.0;
  rna_.visitPairsOfMove<false>(move.range, [&](int i, int l, double q) { after += pairEnergy<false>(i, l, q); });
  trial_ = accepted_ - before + after;
}

void ProfileCorrectionTerm::report() const { ::report("\t\tpair profiles %8.3lf\n", trial_); }
