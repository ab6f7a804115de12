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

// A proper rotation about a point followed by a translation:
// p -> rotation (p - from) + to.
struct RigidMotion {
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Point3D from, to;

  Point3D apply(const Point3D& p) const {
    const Point3D d = p - from;
    return to + Point3D(rotation[0][0] * d.x + rotation[0][1] * d.y + rotation[0][2] * d.z,
                        rotation[1][0] * d.x + rotation[1][1] * d.y + rotation[1][2] * d.z,
                        rotation[2][0] * d.x + rotation[2][1] * d.y + rotation[2][2] * d.z);
  }
};

// The proper rigid motion that takes the points a onto the points b with the
// least weighted sum of squared distances. The rotation is the unit
// quaternion of the largest eigenvalue of a 4x4 matrix built from the
// weighted cross-covariance of a and b (Horn, J. Opt. Soc. Am. A 4:629,
// 1987), which is always proper, so a flat set of points is no special case.
RigidMotion superpose(const std::vector<Point3D>& a, const std::vector<Point3D>& b,
                      const std::vector<double>& weights);

#endif
