// The random stream: the 48-bit rule of the drand48 family, number for number.
#include <cstdlib>

#include "TestSupport.hpp"
#include "core/Rng48.hpp"

TEST(Rng48, SameNumbersAsDrand48AfterSrand48) {
  // The seed's low 32 bits reach the state, as srand48 takes them.
  for (int64_t seed : {0LL, 1LL, 12345LL, -7LL, 4294967296LL + 5, 2024LL}) {
    SCOPED_TRACE(seed);
    srand48((long)seed);
    Rng48 rng(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(rng.uniform(), drand48()) << "number " << i;
  }
  Rng48 zero(0);
  EXPECT_EQ(zero.state(), 13070u);
  EXPECT_EQ(zero.uniform(), 0.17082803610628972);
  EXPECT_EQ(zero.state(), 48083817484545u);
}

TEST(Rng48, IndexAndBallDrawOneAndThreeNumbers) {
  Rng48 a(99), b(99);
  for (size_t n : {1u, 2u, 7u, 1000u}) {
    const size_t i = a.index(n);
    EXPECT_LT(i, n);
    EXPECT_EQ(i, (size_t)(b.uniform() * (double)n));
  }
  for (int k = 0; k < 20000; ++k) {
    const Point3D v = a.inBall(0.9);
    ASSERT_LE(v.length(), 0.9);
    for (double c : {v.x, v.y, v.z}) {
      ASSERT_GE(c, -0.9);
      ASSERT_LT(c, 0.9);
    }
  }
  // Three numbers per try, the first try that lands in the ball.
  for (int64_t seed = 1; seed <= 20; ++seed) {
    Rng48 c(seed), d(seed);
    const Point3D v = c.inBall(2.0);
    Point3D w;
    do {
      const double x = d.uniform(), y = d.uniform(), z = d.uniform();
      w = Point3D((2.0 * x - 1.0) * 2.0, (2.0 * y - 1.0) * 2.0, (2.0 * z - 1.0) * 2.0);
    } while (w.length() > 2.0);
    EXPECT_EQ(v.x, w.x);
    EXPECT_EQ(v.z, w.z);
    EXPECT_EQ(c.state(), d.state());
  }
}
