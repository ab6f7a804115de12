// The restraint terms of the RNA part: secondary structure, distances and
// the limiting sphere.
#include "energy/RestraintTerms.hpp"

#include <cmath>
#include <string>

#include "core/Error.hpp"

namespace {

// A base type 0 .. 3 picks one letter of this string to build the names of the pairing ellipsoids.
const char kBaseLetters[] = "ACGU";

// Flat-bottomed, harmonic past the bound, linear from `linearFrom` on (the
// same slope there), so that a restraint far from satisfied pulls without
// overwhelming every other term.
double flatHarmonic(double past, double weight, double linearFrom) {
  // Both pieces give weight * linearFrom^2 at past = linearFrom, and both have the slope 2 *
  // weight * linearFrom there. With weight 2 and linearFrom 1, past 3 gives 2 * 1 * (6 - 1) = 10
  // instead of the harmonic 18.
  if (past <= 0.0) return 0.0;
  if (past <= linearFrom) return weight * past * past;
  return weight * linearFrom * (2.0 * past - linearFrom);
}

// Lists, for each of n nucleotides, the items that touch it: the items of
// nucleotide k are items[first[k] .. first[k + 1]).
template <class Ends>
void indexByNucleotide(int n, int count, Ends ends, std::vector<int>* first, std::vector<int>* items) {
  // Counts each item under both of its ends (once when they coincide) one slot ahead, turns the
  // counts into starts by a running sum, then places the items. With n = 3 and items (0, 2), (1,
  // 1), first becomes 0, 1, 2, 3 and items becomes 0, 1, 0. Both ends must lie in 0 .. n - 1.
  first->assign((size_t)n + 1, 0);
  for (int p = 0; p < count; ++p) {
    const std::pair<int, int> e = ends(p);
    ++(*first)[(size_t)e.first + 1];
    if (e.second != e.first) ++(*first)[(size_t)e.second + 1];
  }
  for (int k = 0; k < n; ++k) (*first)[(size_t)k + 1] += (*first)[(size_t)k];
  items->assign((size_t)(*first)[(size_t)n], 0);
  // fill holds the next free slot of each nucleotide's list, starting at that list's first slot.
  std::vector<int> fill(first->begin(), first->end() - 1);
  for (int p = 0; p < count; ++p) {
    const std::pair<int, int> e = ends(p);
    (*items)[(size_t)fill[(size_t)e.first]++] = p;
    if (e.second != e.first) (*items)[(size_t)fill[(size_t)e.second]++] = p;
  }
}

// The items touching nucleotides range.first .. range.last, each once: an
// item with both ends in the range is taken at its lower end.
template <class Ends, class Energy>
double sumOverRange(const Range& range, const std::vector<int>& first, const std::vector<int>& items,
                    Ends ends, Energy energy) {
  double sum = 0.0;
  // first.size() is n + 1, so the range is cut to the nucleotides 0 .. n - 1, which are the ones
  // that have lists.
  const int last = std::min(range.last, (int)first.size() - 2);
  for (int k = std::max(range.first, 0); k <= last; ++k)
    for (int t = first[(size_t)k]; t < first[(size_t)k + 1]; ++t) {
      const int p = items[(size_t)t];
      const std::pair<int, int> e = ends(p);
      const int other = e.first == k ? e.second : e.first;
      // With range 4 .. 6 and an item (5, 6), k = 5 takes it and k = 6 skips it, since the other
      // end 5 is in the range and lower. An item whose other end lies outside the range is taken
      // at its one end inside it.
      if (other != k && other >= range.first && other <= range.last && other < k) continue;
      sum += energy(p);
    }
  return sum;
}

}  // namespace

// --- secondary structure ------------------------------------------------------------

SecondaryStructureTerm::SecondaryStructureTerm(const RNAStructure& rna,
                                               const std::vector<std::pair<int, int>>& pairs,
                                               const Ellipsoids_ReadAndStore& ellipsoids, double weight)
    : EnergyTerm("secondary-structure restraints", Part::Rna), rna_(rna), weight_(weight) {
  for (const auto& ends : pairs) {
    // A negative base type marks a record that is no nucleotide, and such a pair ends the run.
    const int ti = rna.nucleotides[ends.first].baseType, tj = rna.nucleotides[ends.second].baseType;
    if (ti < 0 || tj < 0)
      fatal("a base pair of the secondary structure joins a record that is no nucleotide\n");
    const std::string ij = std::string("N_") + kBaseLetters[ti] + kBaseLetters[tj] + "_N";
    const std::string ji = std::string("N_") + kBaseLetters[tj] + kBaseLetters[ti] + "_N";
    // Both name orders must exist: inI is the ellipsoid for j's base seen in i's frame, and inJ
    // the reverse.
    const EllipsoidGauss3D* inI = ellipsoids.getEllipsoidPtrByName(ij.c_str());
    const EllipsoidGauss3D* inJ = ellipsoids.getEllipsoidPtrByName(ji.c_str());
    if (!inI || !inJ)
      fatal("no pairing ellipsoid %s or %s in rna/ellipsoids_for_SS_3.data: %c and %c cannot pair\n",
            ij.c_str(), ji.c_str(), kBaseLetters[ti], kBaseLetters[tj]);
    pairs_.push_back(Pair{ends.first, ends.second, inI, inJ});
  }
  // The per-nucleotide index lets computeChange visit only the pairs that touch the move's range.
  indexByNucleotide(
      rna.numberOfNucleotides_with_dummies, (int)pairs_.size(),
      [this](int p) { return std::make_pair(pairs_[(size_t)p].i, pairs_[(size_t)p].j); }, &firstPair_,
      &pairsOf_);
}

namespace {

// How far (Å) the point local lies past the ellipsoid's surface at
// `sigmas` standard deviations, along the ray from its centre; 0 inside.
double pastSurface(const EllipsoidGauss3D& e, const Point3D& local, double sigmas) {
  const Point3D d = local - e.center;
  // q is the quadratic form of d with the ellipsoid's rows, and it grows with the square of the
  // distance along a ray. The surface at sigmas lies where q = sigmas^2, so at the fraction sigmas
  // / sqrt(q) of d. With q = 4 * sigmas^2, the point lies half its distance past the surface.
  const double q = d.x * e.row1.dot(d) + d.y * e.row2.dot(d) + d.z * e.row3.dot(d);
  if (q <= sigmas * sigmas) return 0.0;
  return d.length() * (1.0 - sigmas / std::sqrt(q));
}

}  // namespace

template <bool Old>
double SecondaryStructureTerm::pairEnergy(const Pair& p) const {
  const Nucleotide_Base3Atoms& a = rna_.nucleotides[p.i];
  const Nucleotide_Base3Atoms& b = rna_.nucleotides[p.j];
  // Each base's MB atom is placed in its partner's pairing frame and tested against that pair's
  // ellipsoid. The third penalty grows, scaled by LEVER, once the dot product of the two vectors
  // exceeds FACING_COSINE.
  const Point3D inA = a.inPairingFrame<Old>(b.atomMB);
  const Point3D inB = b.inPairingFrame<Old>(a.atomMB);
  const Point3D& normalA = Old ? a.pairingVectorsOld[1] : a.pairingVectors[1];
  const Point3D& normalB = Old ? b.pairingVectorsOld[1] : b.pairingVectors[1];
  double e = flatHarmonic(pastSurface(*p.inI, inA, SURFACE_SIGMAS), weight_, LINEAR_FROM);
  e += flatHarmonic(pastSurface(*p.inJ, inB, SURFACE_SIGMAS), weight_, LINEAR_FROM);
  e += flatHarmonic(LEVER * (normalA.dot(normalB) - FACING_COSINE), weight_, LINEAR_FROM);
  // Any penalty at all adds a fixed step. A pair therefore counts as in place only at exactly
  // zero, and a pair just out of place already costs weight * OUT_OF_PLACE_STEP.
  return e > 0.0 ? e + weight_ * OUT_OF_PLACE_STEP : 0.0;
}

template double SecondaryStructureTerm::pairEnergy<true>(const Pair&) const;
template double SecondaryStructureTerm::pairEnergy<false>(const Pair&) const;

template <bool Old>
double SecondaryStructureTerm::rangeEnergy(const Range& range) const {
  return sumOverRange(
      range, firstPair_, pairsOf_,
      [this](int p) { return std::make_pair(pairs_[(size_t)p].i, pairs_[(size_t)p].j); },
      [this](int p) { return pairEnergy<Old>(pairs_[(size_t)p]); });
}

void SecondaryStructureTerm::computeTotal() {
  double sum = 0.0;
  for (const Pair& p : pairs_) sum += pairEnergy<false>(p);
  trial_ = sum;
}

void SecondaryStructureTerm::computeChange(const Move& move) {
  trial_ = accepted_ - rangeEnergy<true>(move.range) + rangeEnergy<false>(move.range);
}

int SecondaryStructureTerm::satisfiedPairs() const {
  int n = 0;
  // Recomputes every pair on the trial coordinates at each call.
  for (const Pair& p : pairs_) n += pairEnergy<false>(p) == 0.0;
  return n;
}

void SecondaryStructureTerm::report() const {
  ::report("\n\t\tsecondary-structure restraints: %8.3lf (%d of %d pairs in place)\n", trial_,
           satisfiedPairs(), (int)pairs_.size());
}

// --- distances ----------------------------------------------------------------------

DistanceRestraintTerm::DistanceRestraintTerm(const RNAStructure& rna, std::vector<Restraint> restraints)
    : EnergyTerm("distance restraints", Part::Rna), rna_(rna), restraints_(std::move(restraints)) {
  // A move finds a restraint only through nucleotideA and nucleotideB, never through its atoms a
  // and b.
  indexByNucleotide(
      rna.numberOfNucleotides_with_dummies, (int)restraints_.size(),
      [this](int r) {
        return std::make_pair(restraints_[(size_t)r].nucleotideA, restraints_[(size_t)r].nucleotideB);
      },
      &firstRestraint_, &restraintsOf_);
}

template <bool Old>
double DistanceRestraintTerm::energy(const Restraint& r) {
  // The bounds are purely harmonic, with no linear part. With lower 5, upper 8 and weight 1, d = 4
  // gives 1, d = 10 gives 4, and d = 6 gives 0, because past is -2.
  const double d = Old ? r.a->coordsOld.distance(r.b->coordsOld) : r.a->coords.distance(r.b->coords);
  const double past = d < r.lower ? r.lower - d : d - r.upper;
  return past > 0.0 ? r.weight * past * past : 0.0;
}

template double DistanceRestraintTerm::energy<true>(const Restraint&);
template double DistanceRestraintTerm::energy<false>(const Restraint&);

template <bool Old>
double DistanceRestraintTerm::rangeEnergy(const Range& range) const {
  return sumOverRange(
      range, firstRestraint_, restraintsOf_,
      [this](int r) {
        return std::make_pair(restraints_[(size_t)r].nucleotideA, restraints_[(size_t)r].nucleotideB);
      },
      [this](int r) { return energy<Old>(restraints_[(size_t)r]); });
}

void DistanceRestraintTerm::computeTotal() {
  double sum = 0.0;
  for (const Restraint& r : restraints_) sum += energy<false>(r);
  trial_ = sum;
}

void DistanceRestraintTerm::computeChange(const Move& move) {
  trial_ = accepted_ - rangeEnergy<true>(move.range) + rangeEnergy<false>(move.range);
}

void DistanceRestraintTerm::report() const {
  int satisfied = 0;
  // A restraint counts as within bounds when its trial energy is exactly zero.
  for (const Restraint& r : restraints_) satisfied += energy<false>(r) == 0.0;
  ::report("\n\t\tdistance restraints: %8.3lf (%d of %d within bounds)\n", trial_, satisfied,
           (int)restraints_.size());
}

// --- limiting sphere ----------------------------------------------------------------

LimitingSphereTerm::LimitingSphereTerm(const RNAStructure& rna, double radius, double weight)
    : EnergyTerm("limiting sphere", Part::Rna), rna_(rna), radius_(radius), weight_(weight) {
  // The centre is the mean trial C4' position of every record in the chains at construction, and
  // it stays fixed afterwards; the division is skipped when there are no records.
  int n = 0;
  for (int s = 0; s < rna.numberOfChains; ++s)
    for (int k = rna.chains[s].first; k <= rna.chains[s].last; ++k) {
      centre_ = centre_ + rna.nucleotides[k].atomC4.coords;
      ++n;
    }
  if (n > 0) centre_ = centre_ / (double)n;
}

template <bool Old>
double LimitingSphereTerm::rangeEnergy(int first, int last) const {
  double sum = 0.0;
  for (int k = first; k <= last; ++k) {
    const Nucleotide_Base3Atoms& n = rna_.nucleotides[k];
    // Records that are no nucleotide pay nothing. Nothing here clamps first .. last, so they must
    // lie within the nucleotide array. With radius 30, weight 0.5 and r = 32, the penalty is 0.5 *
    // 4 = 2.
    if (n.baseType < 0) continue;
    const double r = (Old ? n.atomC4.coordsOld : n.atomC4.coords).distance(centre_);
    if (r > radius_) sum += weight_ * (r - radius_) * (r - radius_);
  }
  return sum;
}

void LimitingSphereTerm::computeTotal() {
  // Visits every record index, not only the indices inside chains.
  trial_ = rangeEnergy<false>(0, rna_.numberOfNucleotides_with_dummies - 1);
}

void LimitingSphereTerm::computeChange(const Move& move) {
  // Because the centre is fixed, only the records of move.range can change their penalty.
  trial_ = accepted_ - rangeEnergy<true>(move.range.first, move.range.last) +
           rangeEnergy<false>(move.range.first, move.range.last);
}

void LimitingSphereTerm::report() const { ::report("\n\t\tlimit. sphere exceed penalty: %8.3lf\n", trial_); }
