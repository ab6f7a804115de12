// Geometry primitives: torsions, flat angles, distance changers, the fast
// arccosine and the atom position-restraint penalty.
#include <cmath>

#include "TestSupport.hpp"
#include "core/Point3D.hpp"
#include "state/Atom.hpp"

namespace {

// Four points whose signed dihedral about the z axis is delta (radians):
// p1 on +x at height 0, p2 and p3 on the axis, p4 turned by delta at height 1.
struct Chain4 {
  Point3D p1, p2, p3, p4;
};
Chain4 chainWithDihedral(double delta) {
  return {Point3D(1.0, 0.0, 0.0), Point3D(0.0, 0.0, 0.0), Point3D(0.0, 0.0, 1.5),
          Point3D(std::cos(delta), std::sin(delta), 1.5)};
}

}  // namespace

TEST(Point3DTest, TorsionIsTheSignedDihedralOnZeroToTwoPi) {
  struct Case {
    double dihedralDeg;
    double expected;  // radians
  };
  const Case cases[] = {
      {60.0, M_PI / 3.0},         // right-handed
      {-60.0, 5.0 * M_PI / 3.0},  // left-handed maps to 2pi + delta
      {180.0, M_PI},              // planar trans
      {0.0, 0.0},                 // planar cis
      {90.0, M_PI / 2.0},
      {-120.0, 4.0 * M_PI / 3.0},
  };
  for (const Case& c : cases) {
    Chain4 ch = chainWithDihedral(c.dihedralDeg * M_PI / 180.0);
    // The fast arccosine is within 5e-4 rad of the exact angle at these values.
    EXPECT_NEAR(ch.p1.torsionalAngle(ch.p2, ch.p3, ch.p4), c.expected, 5e-4) << c.dihedralDeg;
  }
}

TEST(Point3DTest, TorsionOfDegenerateChainIsZero) {
  // Three collinear points: no plane, the cosine is not a number.
  Point3D a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), d(2, 1, 0);
  EXPECT_EQ(a.torsionalAngle(b, c, d), 0.0);
  // Two coinciding points.
  EXPECT_EQ(a.torsionalAngle(a, c, d), 0.0);
}

TEST(Point3DTest, FastArccosStaysCloseToArccos) {
  // Exact to rounding at 0 (1e-12 relative).
  EXPECT_NEAR_REL(fastArccos(0.0), M_PI / 2.0, 1e-12);
  EXPECT_EQ(fastArccos(1.0), 0.0);
  EXPECT_EQ(fastArccos(-1.0), M_PI);
  EXPECT_EQ(fastArccos(1.5), 0.0);
  EXPECT_EQ(fastArccos(-1.5), M_PI);
  EXPECT_EQ(fastArccos(std::nan("")), 0.0);
  // The approximation error stays below 7e-4 rad over the whole range.
  for (double u = -0.999; u < 1.0; u += 0.001) EXPECT_NEAR(fastArccos(u), std::acos(u), 7e-4) << u;
}

TEST(Point3DTest, AnglePreciseBetweenVectors) {
  // Library arccosine: exact to rounding (1e-12 relative).
  EXPECT_NEAR_REL(Point3D(1, 0, 0).anglePrecise(Point3D(-1, 0, 0)), M_PI, 1e-12);
  EXPECT_NEAR_REL(Point3D(1, 0, 0).anglePrecise(Point3D(0, 1, 0)), M_PI / 2.0, 1e-12);
  EXPECT_NEAR_REL(Point3D(2, 0, 0).anglePrecise(Point3D(3, 3, 0)), M_PI / 4.0, 1e-12);
  EXPECT_NEAR_REL(Point3D(1, 1, 1).anglePrecise(Point3D(2, 2, 2)), 0.0, 1e-7);
}

TEST(Point3DTest, ArithmeticAndDistance) {
  Point3D a(1, 2, 3), b(4, 6, 3);
  EXPECT_NEAR_REL(a.distance(b), 5.0, 1e-12);
  Point3D s = (a + b) * 2.0 - Point3D(0, 0, 12);
  EXPECT_NEAR_REL(s.x, 10.0, 1e-12);
  EXPECT_NEAR_REL(s.y, 16.0, 1e-12);
  EXPECT_NEAR_REL(s.z, 0.0, 1e-12);
  Point3D h = b / 2.0;
  EXPECT_NEAR_REL(h.y, 3.0, 1e-12);
  EXPECT_NEAR_REL(sqr(-3.0), 9.0, 1e-12);
}

TEST(Point3DTest, DistanceChangers) {
  // Symmetric: both points move about their midpoint.
  Point3D a(0, 0, 0), b(2, 0, 0);
  a.change_distance_symmetric(b, 4.0);
  EXPECT_NEAR_REL(a.x, -1.0, 1e-12);
  EXPECT_NEAR_REL(b.x, 3.0, 1e-12);
  EXPECT_NEAR_REL(a.y, 0.0, 1e-12);
  EXPECT_NEAR_REL(b.z, 0.0, 1e-12);

  // Asymmetric: only this point moves, the other stays.
  Point3D c(3, 0, 0), d(1, 0, 0);
  c.change_distance_asymmetric(d, 1.0);
  EXPECT_NEAR_REL(c.x, 2.0, 1e-12);
  EXPECT_NEAR_REL(d.x, 1.0, 1e-12);

  // Off-axis direction is kept.
  Point3D e(1, 1, 1), f(4, 5, 1);
  e.change_distance_symmetric(f, 10.0);
  EXPECT_NEAR_REL(e.distance(f), 10.0, 1e-12);
  EXPECT_NEAR_REL((e + f).x / 2.0, 2.5, 1e-12);
  EXPECT_NEAR_REL((e + f).y / 2.0, 3.0, 1e-12);
}

TEST(AtomTest, PositionRestraintPenalty) {
  struct Case {
    double distance;  // Å from the anchor
    double bfactor;   // restraint radius, Å
    double expected;  // kT
  };
  const Case cases[] = {{2.5, 1.0, 2.25}, {1.0, 1.0, 0.0}, {0.3, 1.0, 0.0}, {3.0, 0.0, 9.0}};
  for (const Case& c : cases) {
    Atom atom;
    atom.positionAnchor = new Point3D(1.0, 1.0, 1.0);
    atom.bfactor = c.bfactor;
    atom.coords = Point3D(1.0, 1.0 + c.distance, 1.0);
    atom.coordsOld = Point3D(1.0, 1.0, 1.0);
    // Penalties to 1e-12 relative.
    EXPECT_NEAR_REL(atom.calcPositionConstraintsEnergyAfter(), c.expected, 1e-12) << c.distance;
    EXPECT_NEAR_REL(atom.calcPositionConstraintsEnergyBefore(), 0.0, 1e-12);
  }

  Atom free;
  free.coords = Point3D(100, 0, 0);
  free.bfactor = 0.0;
  EXPECT_EQ(free.calcPositionConstraintsEnergyAfter(), 0.0);
}

TEST(AtomTest, CopyKeepsItsOwnAnchor) {
  Atom a;
  a.positionAnchor = new Point3D(1, 2, 3);
  a.coords = Point3D(4, 5, 6);
  a.serial = 17;
  Atom b(a);
  ASSERT_NE(b.positionAnchor, nullptr);
  EXPECT_NE(b.positionAnchor, a.positionAnchor);
  EXPECT_EQ(b.positionAnchor->z, 3.0);
  EXPECT_EQ(b.serial, 17);
  Atom c;
  c = a;
  EXPECT_NE(c.positionAnchor, a.positionAnchor);
  EXPECT_EQ(c.coords.y, 5.0);
}
