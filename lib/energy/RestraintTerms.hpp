#ifndef QUILLON_RESTRAINTTERMS_HPP
#define QUILLON_RESTRAINTTERMS_HPP

// Restraints a user adds to the RNA part's energy: base pairs of a given
// secondary structure, distances between coarse-grained atoms, and a sphere
// that keeps the chains together. Each is a term of the energy list, apart
// from the statistical terms in the report; a move changes the restraints
// of the nucleotides it moved.

#include <vector>

#include "energy/EnergyTerm.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"
#include "state/RNAStructure.hpp"

// For each listed pair of nucleotides (i, j), an energy that holds the two
// bases in the canonical pair geometry of their types, in both bases' frames:
// the partner's base middle point within the pair type's ellipsoid (the
// density of paired middle points in the base's pairing frame,
// rna/ellipsoids_for_SS_3.data) up to SURFACE_SIGMAS (wide enough for
// the pairs of an ideal A-form stem built from the project's own template,
// and for the play that the statistical terms leave a pair in a folding
// run), flat inside; beyond,
// weight x d^2 kT, d the distance (Å) past the surface along the ray from
// the ellipsoid's centre, linear from LINEAR_FROM Å on. The base planes must
// face each other as in a cis Watson-Crick pair (normals antiparallel within
// FACING_ANGLE): beyond, weight x (LEVER x excess cosine)^2. A stacked or
// tilted pair thus pays. A pair out of place in any of the three pays a step
// of weight x OUT_OF_PLACE_STEP on top: the statistical terms would otherwise
// hold many pairs a fraction of an Å past the surface, where a harmonic wall
// costs next to nothing; with the step a pair in place stays in, while the
// flat bottom still leaves the pair's geometry to the statistical terms.
class SecondaryStructureTerm : public EnergyTerm {
 public:
  static constexpr double SURFACE_SIGMAS = 6.0;     // the flat bottom, in standard deviations (1-2 A)
  static constexpr double LINEAR_FROM = 3.0;        // Å past the surface
  static constexpr double FACING_COSINE = -0.8192;  // cos 145 degrees: normals within 35 of antiparallel
  static constexpr double LEVER = 3.0;              // Å per unit of cosine
  static constexpr double OUT_OF_PLACE_STEP = 0.5;  // in units of the weight

  struct Pair {
    int i, j;                     // nucleotide indices into the RNA part's array
    const EllipsoidGauss3D* inI;  // j's middle point in i's frame
    const EllipsoidGauss3D* inJ;  // i's middle point in j's frame
  };

  // pairs: nucleotide indices of pairs of A-U, G-C or G-U (either order);
  // the ellipsoids of their pair types must be in the store.
  SecondaryStructureTerm(const RNAStructure& rna, const std::vector<std::pair<int, int>>& pairs,
                         const Ellipsoids_ReadAndStore& ellipsoids, double weight);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void report() const override;
  bool isRestraint() const override { return true; }

  // The energy of pair p on one state (Old: the accepted one).
  template <bool Old>
  double pairEnergy(const Pair& p) const;
  // How many pairs lie within the flat bottom (current state).
  int satisfiedPairs() const;

 private:
  template <bool Old>
  double rangeEnergy(const Range& range) const;

  const RNAStructure& rna_;
  std::vector<Pair> pairs_;
  // The pairs of each nucleotide (indices into pairs_), as one flat list:
  // those of nucleotide k are pairsOf_[firstPair_[k] .. firstPair_[k + 1]).
  std::vector<int> firstPair_, pairsOf_;
  double weight_;
};

// A distance restraint between two atoms of the RNA part: flat between lower
// and upper (Å), weight x (distance past the bound)^2 outside.
class DistanceRestraintTerm : public EnergyTerm {
 public:
  struct Restraint {
    const Atom* a;
    const Atom* b;
    int nucleotideA, nucleotideB;  // indices into the RNA part's array
    double lower, upper, weight;
  };

  DistanceRestraintTerm(const RNAStructure& rna, std::vector<Restraint> restraints);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void report() const override;
  bool isRestraint() const override { return true; }

  template <bool Old>
  static double energy(const Restraint& r);

 private:
  template <bool Old>
  double rangeEnergy(const Range& range) const;

  const RNAStructure& rna_;
  std::vector<Restraint> restraints_;
  std::vector<int> firstRestraint_, restraintsOf_;  // as SecondaryStructureTerm's pairs
};

// The limiting sphere: a nucleotide whose C4' lies r Å from the centre,
// beyond the radius, pays weight x (r - radius)^2. The centre is the centroid
// of the start structure's C4' atoms, fixed for the run.
class LimitingSphereTerm : public EnergyTerm {
 public:
  LimitingSphereTerm(const RNAStructure& rna, double radius, double weight);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  bool isLocal() const override { return true; }
  void report() const override;
  bool isRestraint() const override { return true; }

  const Point3D& centre() const { return centre_; }

 private:
  template <bool Old>
  double rangeEnergy(int first, int last) const;

  const RNAStructure& rna_;
  Point3D centre_;
  double radius_, weight_;
};

#endif
