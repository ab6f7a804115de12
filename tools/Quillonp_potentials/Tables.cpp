// Weighted count tables, smoothing, mixing and the writers of the loader formats.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Potentials.hpp"

// Takes the floor of (c - lower) / binWidth and returns -1 if the coordinate falls outside a
// non-periodic axis. On a periodic axis the index wraps instead: with lower -180, binWidth 10 and
// 36 bins, c = 185 gives floor(36.5) = 36, which wraps to bin 0.
int Axis::binOf(double c) const {
  int i = (int)std::floor((c - lower) / binWidth);
  if (periodic) {
    // In C++, % keeps the sign of the dividend, so -1 % 36 is -1; adding bins brings it back to
    // 35.
    i %= bins;
    if (i < 0) i += bins;
    return i;
  }
  if (i < 0 || i >= bins) return -1;
  return i;
}

// The counts of all axes sit in one flat vector, one slot per cell, with the last axis varying
// fastest.
CountTable::CountTable(const std::vector<Axis>& inAxes) : axes(inAxes) {
  size_t n = 1;
  for (const Axis& a : axes) n *= (size_t)a.bins;
  counts.assign(n, 0.0);
}

bool CountTable::add(const double* coords, double w) {
  // total grows by every weight, including those of points dropped below as out of range, so total
  // can exceed sum().
  total += w;
  size_t idx = 0;
  for (size_t k = 0; k < axes.size(); ++k) {
    int i = axes[k].binOf(coords[k]);
    if (i < 0) return false;
    // Row-major index: with axes of 4 and 5 bins, cell (2, 3) lands at 2 * 5 + 3 = 13.
    idx = idx * (size_t)axes[k].bins + (size_t)i;
  }
  counts[idx] += w;
  return true;
}

double CountTable::sum() const {
  double s = 0.0;
  for (double c : counts) s += c;
  return s;
}

void CountTable::smooth(double sigmaBins) {
  if (sigmaBins <= 0.0) return;
  // The kernel is cut off at three sigmas: sigma 1 bin gives radius 3 and seven taps.
  const int radius = (int)std::ceil(3.0 * sigmaBins);
  std::vector<double> kernel(2 * radius + 1);
  for (int d = -radius; d <= radius; ++d)
    kernel[d + radius] = std::exp(-0.5 * d * d / (sigmaBins * sigmaBins));
  // One axis at a time: stride of axis k is the product of the later axes.
  for (size_t k = 0; k < axes.size(); ++k) {
    const Axis& a = axes[k];
    size_t stride = 1;
    for (size_t j = k + 1; j < axes.size(); ++j) stride *= (size_t)axes[j].bins;
    const size_t block = stride * (size_t)a.bins;
    // Each pass writes to a separate buffer, so every output cell reads the values as they stood
    // before this axis was smoothed.
    std::vector<double> out(counts.size(), 0.0);
    // base steps over the blocks of the earlier axes and s over the positions of the later axes,
    // so every line along axis k is smoothed once.
    for (size_t base = 0; base < counts.size(); base += block) {
      for (size_t s = 0; s < stride; ++s) {
        for (int i = 0; i < a.bins; ++i) {
          double acc = 0.0, norm = 0.0;
          for (int d = -radius; d <= radius; ++d) {
            int j = i + d;
            if (a.periodic) {
              j %= a.bins;
              if (j < 0) j += a.bins;
            } else if (j < 0 || j >= a.bins) {
              continue;
            }
            acc += kernel[d + radius] * counts[base + (size_t)j * stride + s];
            norm += kernel[d + radius];
          }
          // Dividing by the sum of the taps actually used renormalizes the kernel, so cells near
          // the edge of a non-periodic axis are not damped.
          out[base + (size_t)i * stride + s] = acc / norm;
        }
      }
    }
    // After the swap, the next axis smooths the result of this one.
    counts.swap(out);
  }
}

// Both tables must have the same cell layout. Each cell is fp / (1 + m*sigma) + m*sigma * ft / (1
// + m*sigma). With a type weight m = 100 and sigma = 0.02, this is fp / 3 + 2 * ft / 3. An empty
// type table yields the pooled frequencies unchanged.
std::vector<double> sipplMix(const CountTable& type, const CountTable& pool, double sigma) {
  const double m = type.sum();
  const double ms = m * sigma;
  const double poolSum = pool.sum();
  std::vector<double> f(type.size(), 0.0);
  for (size_t i = 0; i < f.size(); ++i) {
    double fp = poolSum > 0.0 ? pool.counts[i] / poolSum : 0.0;
    double ft = m > 0.0 ? type.counts[i] / m : 0.0;
    f[i] = fp / (1.0 + ms) + ms * ft / (1.0 + ms);
  }
  return f;
}

std::string fmt4(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  // A small negative value prints as "-0.0000"; it is mapped to zero so the writers' "0.0000" skip
  // test catches it.
  if (std::strcmp(buf, "-0.0000") == 0) return "0.0000";
  return buf;
}

static std::string fmtBound(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  if (std::strcmp(buf, "-0.000000") == 0) return "0.000000";
  return buf;
}

bool write1D(const std::string& path, const Axis& axis, const std::vector<double>& values) {
  OutputFile f;
  f.open(path);
  // The header holds the lower bound, the upper bound (lower + bins * binWidth) and the bin count.
  // Each row then gives a bin's lower edge, not its centre.
  f.print("%s %s %d\n", fmtBound(axis.lower).c_str(),
          fmtBound(axis.lower + axis.bins * axis.binWidth).c_str(), axis.bins);
  for (int i = 0; i < axis.bins; ++i)
    f.print("%s %s\n", fmtBound(axis.lower + i * axis.binWidth).c_str(), fmt4(values[i]).c_str());
  f.close();
  return true;
}

bool write2D(const std::string& path, const Axis& ax, const Axis& ay, const std::vector<double>& values) {
  OutputFile f;
  f.open(path);
  f.print("%s %s %d %s %s %d\n", fmtBound(ax.lower).c_str(),
          fmtBound(ax.lower + ax.bins * ax.binWidth).c_str(), ax.bins, fmtBound(ay.lower).c_str(),
          fmtBound(ay.lower + ay.bins * ay.binWidth).c_str(), ay.bins);
  for (int i = 0; i < ax.bins; ++i)
    for (int j = 0; j < ay.bins; ++j) {
      // Only cells that are nonzero at four decimals are written, addressed as (i, j). The values
      // are indexed x-major, matching CountTable's layout.
      std::string v = fmt4(values[(size_t)i * ay.bins + j]);
      if (v == "0.0000") continue;
      f.print("%d %d %s\n", i, j, v.c_str());
    }
  f.close();
  return true;
}

bool write3D(const std::string& path, const Axis& axis, const std::vector<double>& values,
             double outOfGridValue) {
  OutputFile f;
  f.open(path);
  const std::string lo = fmtBound(axis.lower), hi = fmtBound(axis.lower + axis.bins * axis.binWidth);
  // The same axis serves all three dimensions, so the bounds are repeated three times, followed by
  // the bin count, the bin width and the value for points off the grid.
  f.print("%s %s %s %s %s %s %d %s %s\n", lo.c_str(), hi.c_str(), lo.c_str(), hi.c_str(), lo.c_str(),
          hi.c_str(), axis.bins, fmtBound(axis.binWidth).c_str(), fmt4(outOfGridValue).c_str());
  const size_t n = (size_t)axis.bins;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) {
        std::string v = fmt4(values[(i * n + j) * n + k]);
        if (v == "0.0000") continue;
        f.print("%zu %zu %zu %s\n", i, j, k, v.c_str());
      }
  f.close();
  return true;
}

void progress(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Progress goes to stderr, which leaves stdout free.
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}
