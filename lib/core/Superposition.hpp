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

#endif
