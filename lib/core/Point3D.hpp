#ifndef QUILLON_POINT3D_HPP
#define QUILLON_POINT3D_HPP

#include <cmath>

// x * x.
inline double sqr(double x) { return x * x; }

// Fast arccosine shared by the torsion and the flat-angle terms: within about
// 5e-4 rad of acos, exact at 0 and at +-1. Arguments outside (-1, 1) give
// pi (u <= -1) or 0 (u >= 1, and a non-number).
inline double fastArccos(double u) {
  if (u > -1.0 && u < 1.0) {
    double g = 1.0 - std::fabs(u);
    double r = std::sqrt(2.0 * g) + (g * 4.1005115056162165 + 1.0) * (0.030699423822372823 * g);
    if (u < 0.0) r = M_PI - r;
    return r;
  }
  if (u <= -1.0) return M_PI;
  return 0.0;
}

// A point or a free vector in Cartesian space, in angstrom.
struct Point3D {
  double x = 0.0, y = 0.0, z = 0.0;

  Point3D() = default;
  Point3D(double inX, double inY, double inZ) : x(inX), y(inY), z(inZ) {}

  Point3D operator+(const Point3D& o) const { return Point3D(x + o.x, y + o.y, z + o.z); }
  Point3D operator-(const Point3D& o) const { return Point3D(x - o.x, y - o.y, z - o.z); }
  Point3D operator*(double s) const { return Point3D(x * s, y * s, z * s); }
  Point3D operator/(double s) const { return Point3D(x / s, y / s, z / s); }

  double dot(const Point3D& o) const { return x * o.x + y * o.y + z * o.z; }
  // Right-handed cross product.
  Point3D cross(const Point3D& o) const {
    return Point3D(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  double length() const { return std::sqrt(x * x + y * y + z * z); }
  double squaredLength() const { return x * x + y * y + z * z; }
  double squaredDistance(const Point3D& o) const { return sqr(x - o.x) + sqr(y - o.y) + sqr(z - o.z); }
  // Euclidean distance, Å.
  double distance(const Point3D& o) const { return std::sqrt(squaredDistance(o)); }

  // Angle in radians between this and other read as vectors from the origin,
  // with the library arccosine.
  double anglePrecise(const Point3D& other) const {
    double u = dot(other) / (length() * other.length());
    if (u < -1.0) return M_PI;
    if (u > 1.0) return 0.0;
    return std::acos(u);
  }

  // Torsion of this-p2-p3-p4 in radians on [0, 2pi]: the IUPAC signed dihedral
  // with negative values mapped to 2pi + value. Degenerate input gives 0.
  double torsionalAngle(const Point3D& p2, const Point3D& p3, const Point3D& p4) const {
    Point3D b1 = p2 - *this, b2 = p3 - p2, b3 = p4 - p3;
    Point3D m1 = b1.cross(b2), m2 = b2.cross(b3);
    double u = m1.dot(m2) / (m1.length() * m2.length());
    double t = fastArccos(u);
    if (b3.dot(m1) < 0.0) return 2.0 * M_PI - t;
    return t;
  }

  // Moves this point along the line from other so that its distance to other
  // becomes d; other stays.
  void change_distance_asymmetric(const Point3D& other, double d) {
    Point3D v = *this - other;
    double s = d / v.length();
    *this = other + v * s;
  }

  // Moves both points along their common line, symmetrically about their
  // midpoint, so that their distance becomes d.
  void change_distance_symmetric(Point3D& other, double d) {
    Point3D m = (*this + other) / 2.0;
    double s = d / (*this - other).length();
    Point3D a = m + (*this - m) * s;
    Point3D b = m + (other - m) * s;
    *this = a;
    other = b;
  }
};

// Whether a and b are the same point to the bit (a trial position that no
// move has changed since it was accepted).
inline bool samePoint(const Point3D& a, const Point3D& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

#endif
