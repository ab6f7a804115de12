#ifndef QUILLON_RNG48_HPP
#define QUILLON_RNG48_HPP

#include <cstddef>
#include <cstdint>

#include "core/Point3D.hpp"

// A stream of uniform random numbers from the 48-bit linear congruential rule
// x' = (0x5DEECE66D x + 11) mod 2^48, u = x / 2^48, seeded as srand48 seeds:
// x = (seed mod 2^32) 2^16 + 0x330E. Its numbers are exactly those of
// drand48 after srand48(seed). Every consumer of random numbers is handed the
// stream it draws from.
class Rng48 {
 public:
  Rng48() = default;
  explicit Rng48(int64_t seed) { reseed(seed); }

  void reseed(int64_t seed) { state_ = ((uint64_t)seed * 65536u + 0x330Eu) & kMask; }

  // The next number, uniform on [0, 1).
  double uniform() {
    state_ = (state_ * kMultiplier + kIncrement) & kMask;
    return (double)state_ * kScale;
  }

  // floor(u n) of the next number u, for n > 0 (always below n).
  size_t index(size_t n) {
    const size_t i = (size_t)(uniform() * (double)n);
    return i < n ? i : n - 1;
  }

  // A vector uniform in the ball of radius r (Å): each coordinate from one
  // number on [-r, r), repeated until the vector lies in the ball.
  Point3D inBall(double r) {
    for (;;) {
      const double u1 = uniform();
      const double u2 = uniform();
      const double u3 = uniform();
      const Point3D v((2.0 * u1 - 1.0) * r, (2.0 * u2 - 1.0) * r, (2.0 * u3 - 1.0) * r);
      if (!(v.length() > r)) return v;
    }
  }

  uint64_t state() const { return state_; }

 private:
  static constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;
  static constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr uint64_t kIncrement = 11;
  static constexpr double kScale = 1.0 / 281474976710656.0;  // 2^-48

  uint64_t state_ = 0x330E;
};

#endif
