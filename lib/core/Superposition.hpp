#ifndef QUILLON_SUPERPOSITION_HPP
#define QUILLON_SUPERPOSITION_HPP

#include <vector>

#include "core/Point3D.hpp"

// Root-mean-square deviation in Å between two equally long point sets after
// the optimal superposition of mobile onto reference: both are centred, and
// mobile is turned by the proper rotation (determinant +1, never a mirror)
// that minimises the deviation. The rotation is the unit quaternion of the
// largest eigenvalue of the 4x4 key matrix built from the cross-covariance of
// the two sets; the deviation is measured on the rotated points themselves,
// so that identical shapes give zero to rounding. Empty sets give 0.
double superposedRmsd(const std::vector<Point3D>& mobile, const std::vector<Point3D>& reference);

// A point set moved to its centroid, kept for many superpositions (all pairs
// of a set of frames): the coordinates by axis, Å, and the sum of their
// squares, Å^2.
struct CentredPoints {
  std::vector<double> x, y, z;
  double sumOfSquares = 0.0;
  size_t size() const { return x.size(); }
};
CentredPoints centredPoints(const std::vector<Point3D>& points);

// The RMSD of superposedRmsd for two centred sets of equal size, from the
// largest eigenvalue L of the key matrix alone: sqrt((Ga + Gb - 2 L) / n),
// G the sums of squares; no rotation is formed. L is the largest root of the
// matrix's characteristic polynomial, found by Newton's method from
// (Ga + Gb) / 2, above every root (Jacobi rotations when that converges
// slowly, at a double root). The difference cancels for near-identical sets:
// it agrees with superposedRmsd to about 1e-6 Å near 0, to rounding
// elsewhere.
double superposedRmsd(const CentredPoints& mobile, const CentredPoints& reference);

#endif
