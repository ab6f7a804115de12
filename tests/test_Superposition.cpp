// RMSD after optimal superposition: the eigenvalue-only form for centred
// sets agrees with the rotation-building form on sets of every shape
// (random clouds, rigid and noisy copies, mirror images, flat, straight and
// tiny sets), and both know the values that can be worked out by hand.
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Rng48.hpp"
#include "core/Superposition.hpp"

namespace {

std::vector<Point3D> cloud(int n, int64_t seed, double spread) {
  Rng48 rng(seed);
  std::vector<Point3D> points;
  for (int i = 0; i < n; ++i)
    points.emplace_back(spread * (rng.uniform() - 0.5), spread * (rng.uniform() - 0.5),
                        spread * (rng.uniform() - 0.5));
  return points;
}

// Turned by 2.3 rad about (1, -2, 0.5) and shifted.
std::vector<Point3D> turned(const std::vector<Point3D>& points) {
  const double n = std::sqrt(1.0 + 4.0 + 0.25), ux = 1.0 / n, uy = -2.0 / n, uz = 0.5 / n;
  const double c = std::cos(2.3), s = std::sin(2.3), t = 1.0 - c;
  std::vector<Point3D> out;
  for (const Point3D& p : points)
    out.emplace_back(
        (t * ux * ux + c) * p.x + (t * ux * uy - s * uz) * p.y + (t * ux * uz + s * uy) * p.z - 4.0,
        (t * ux * uy + s * uz) * p.x + (t * uy * uy + c) * p.y + (t * uy * uz - s * ux) * p.z + 9.5,
        (t * ux * uz - s * uy) * p.x + (t * uy * uz + s * ux) * p.y + (t * uz * uz + c) * p.z + 1.25);
  return out;
}

std::vector<Point3D> plus(const std::vector<Point3D>& a, const std::vector<Point3D>& noise) {
  std::vector<Point3D> out;
  for (size_t i = 0; i < a.size(); ++i) out.push_back(a[i] + noise[i]);
  return out;
}

std::vector<Point3D> mirrored(std::vector<Point3D> points) {
  for (Point3D& p : points) p.z = -p.z;
  return points;
}

std::vector<Point3D> flattened(std::vector<Point3D> points, double zScale) {
  for (Point3D& p : points) p.z *= zScale;
  return points;
}

}  // namespace

TEST(SuperpositionTest, EigenvalueFormAgreesWithTheRotation) {
  const std::vector<Point3D> a = cloud(1000, 3, 40.0);
  const std::vector<Point3D> line = {Point3D(0, 0, 0), Point3D(1, 2, 3), Point3D(2, 4, 6),
                                     Point3D(5, 10, 15)};
  struct Case {
    const char* name;
    std::vector<Point3D> mobile, reference;
  };
  const Case cases[] = {
      {"unrelated clouds", a, cloud(1000, 4, 40.0)},
      {"rigid copy", a, turned(a)},
      {"noisy copy", a, turned(plus(a, cloud(1000, 5, 1.0)))},
      {"mirror image", a, turned(mirrored(a))},
      {"flat set and its turned copy", flattened(a, 0.0),
       turned(plus(flattened(a, 0.0), cloud(1000, 6, 0.2)))},
      {"nearly flat mirror", flattened(a, 1e-3), mirrored(flattened(a, 1e-3))},
      {"points on a line", line, turned(line)},
      {"a line and a noisy one", line, turned(plus(line, cloud(4, 7, 0.5)))},
      {"two points", {Point3D(0, 0, 0), Point3D(3, 0, 0)}, {Point3D(1, 1, 1), Point3D(1, 1, 5)}},
      {"one point", {Point3D(1, 2, 3)}, {Point3D(-4, 0, 8)}},
      {"seven points", cloud(7, 8, 10.0), cloud(7, 9, 10.0)},
  };
  for (const Case& c : cases) {
    const double exact = superposedRmsd(c.mobile, c.reference);
    const double fast = superposedRmsd(centredPoints(c.mobile), centredPoints(c.reference));
    // Near zero the difference of sums cancels: 1e-6 Å absolute.
    EXPECT_NEAR(fast, exact, 1e-6 + 1e-9 * exact) << c.name;
    EXPECT_NEAR(superposedRmsd(centredPoints(c.reference), centredPoints(c.mobile)), fast, 1e-6) << c.name;
  }
}

TEST(SuperpositionTest, ValuesWorkedOutByHand) {
  // Two points 3 Å and 4 Å apart: centred at ±1.5 and ±2, best aligned, the
  // deviation is 0.5 Å at each end.
  const std::vector<Point3D> a = {Point3D(0, 0, 0), Point3D(3, 0, 0)};
  const std::vector<Point3D> b = {Point3D(7, 1, 1), Point3D(7, 5, 1)};
  EXPECT_NEAR(superposedRmsd(a, b), 0.5, 1e-12);
  EXPECT_NEAR(superposedRmsd(centredPoints(a), centredPoints(b)), 0.5, 1e-9);
  // A set and its mirror image, point for point, do not coincide: no
  // rotation is a reflection.
  const std::vector<Point3D> chiral = {Point3D(0, 0, 0), Point3D(2, 0, 0), Point3D(0, 3, 0), Point3D(0, 0, 4),
                                       Point3D(1, 1, 1)};
  EXPECT_GT(superposedRmsd(centredPoints(chiral), centredPoints(mirrored(chiral))), 0.1);
  // Empty and unequal sets give 0.
  EXPECT_EQ(superposedRmsd(CentredPoints(), CentredPoints()), 0.0);
  EXPECT_EQ(superposedRmsd(centredPoints(a), centredPoints(chiral)), 0.0);
  const CentredPoints c = centredPoints(a);
  EXPECT_EQ(c.x[0], -1.5);
  EXPECT_EQ(c.sumOfSquares, 4.5);
}
