#ifndef QUILLON_HISTOGRAM_HPP
#define QUILLON_HISTOGRAM_HPP

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "forcefield/DataDir.hpp"

// Knowledge-based potential tables over one, two or three coordinates, loaded
// once from text files and then only looked up. All bin arithmetic is single
// precision: the bin of c on an axis with lower bound m and width w is
// floor((c - m) / w).
class Histogram {
 public:
  virtual ~Histogram() = default;

  // Loads the table from a file; every malformed input ends the process.
  void initialize(const char* path);
  // Reads the header and allocates the values.
  virtual void init_data_strc(FILE* file, const char* path) = 0;
  // Reads the values.
  virtual void load_data_lines(FILE* file, const char* path) = 0;

  std::string name;   // last component of the path the table was loaded from
  float minX = 0.0f;  // lower bound of the first coordinate
  float maxX = 0.0f;  // upper bound of the first coordinate
  float binWidth = 0.0f;
  int numberOfBins = 0;  // bins of the first coordinate

 protected:
  // Bin index of c, clamped far outside any table so that huge values and
  // NaN (taken as below the range) never overflow the conversion.
  static int binOf(float c, float lower, float width) {
    float t = (c - lower) / width;
    if (t >= 0.0f && t <= 1.0e6f) return (int)t;  // floor is the truncation there
    if (!(t > -1.0e6f)) return -1000000;
    if (t > 1.0e6f) return 1000000;
    return (int)floorf(t);
  }
};

// An energy profile over a distance (Å) or a flat angle (radians).
class Histogram1D : public Histogram {
 public:
  void init_data_strc(FILE* file, const char* path) override;
  void load_data_lines(FILE* file, const char* path) override;

  // The value of the bin of x; beyond either end the profile is continued with
  // the mean slope of its last two steps, per bin of distance from the end.
  float get_value_linear_extrapol(float x) const {
    const int n = numberOfBins;
    const float* v = values.data();
    int i = binOf(x, minX, binWidth);
    if (i >= 0 && i < n) return v[i];
    if (i < 0) {
      if (n <= 2) return v[0];
      float s = ((v[0] - v[1]) + (v[1] - v[2])) * 0.5f;
      return v[0] + (float)(-i) * s;
    }
    if (n <= 2) return v[n - 1];
    float s = ((v[n - 1] - v[n - 2]) + (v[n - 2] - v[n - 3])) * 0.5f;
    return v[n - 1] + (float)(i - (n - 1)) * s;
  }

  // The value of the bin of x, or outside beyond either end.
  float get_value_or(float x, float outside) const {
    const int i = binOf(x, minX, binWidth);
    return i >= 0 && i < numberOfBins ? values[(size_t)i] : outside;
  }

  std::vector<float> values;  // one per bin, kT
};

// A map over two coordinates, values[ix][iy] stored row by row.
class Histogram2D : public Histogram {
 public:
  void init_data_strc(FILE* file, const char* path) override;
  void load_data_lines(FILE* file, const char* path) override;

  // The value of the cell of (x, y), each index clamped into its range.
  float get_value(float x, float y) const {
    int ix = binOf(x, minX, binWidth);
    int iy = binOf(y, minY, binWidthY);
    if (ix < 0)
      ix = 0;
    else if (ix >= numberOfBins)
      ix = numberOfBins - 1;
    if (iy < 0)
      iy = 0;
    else if (iy >= numberOfBinsY)
      iy = numberOfBinsY - 1;
    return values[(size_t)ix * numberOfBinsY + iy];
  }
  // The value of the cell of (x, y), or outside beyond any edge.
  float get_value_or(float x, float y, float outside) const {
    const int ix = binOf(x, minX, binWidth);
    const int iy = binOf(y, minY, binWidthY);
    if (ix < 0 || ix >= numberOfBins || iy < 0 || iy >= numberOfBinsY) return outside;
    return values[(size_t)ix * numberOfBinsY + iy];
  }
  // Multiplies every value by factor and reports it.
  void scale(float factor);

  float minY = 0.0f, maxY = 0.0f;
  float binWidthY = 0.0f;
  int numberOfBinsY = 0;
  std::vector<float> values;  // numberOfBins x numberOfBinsY, kT
};

// A cubic grid over a position in a local frame (Å); one bin count and one bin
// width serve all three axes. Positions outside the grid get outOfGridValue.
class Histogram3D : public Histogram {
 public:
  void init_data_strc(FILE* file, const char* path) override;
  void load_data_lines(FILE* file, const char* path) override;

  // The value of the cell of (x, y, z). A coordinate lies in the grid when
  // its bin position t is in [0, n): there floor(t) is the truncation, so the
  // cell is the one binOf gives, without its clamping and rounding steps;
  // NaN fails the test and lies outside.
  float get_value(float x, float y, float z) const {
    const int n = numberOfBins;
    const float bins = (float)n;
    const float tx = (x - minX) / binWidth;
    const float ty = (y - minY) / binWidth;
    const float tz = (z - minZ) / binWidth;
    if (!(tx >= 0.0f && tx < bins && ty >= 0.0f && ty < bins && tz >= 0.0f && tz < bins)) return outOfGridValue;
    return grid[((size_t)(int)tx * n + (size_t)(int)ty) * n + (size_t)(int)tz];
  }
  float get_value(const Point3D& p) const { return get_value((float)p.x, (float)p.y, (float)p.z); }
  // Multiplies every value by factor and reports it.
  void scale(float factor);
  // Allocates and zeroes the cube for the current numberOfBins.
  void allocate_grid();

  float minY = 0.0f, maxY = 0.0f, minZ = 0.0f, maxZ = 0.0f;
  float outOfGridValue = 0.0f;  // kT
  std::vector<float> grid;      // [ix][iy][iz], kT
};

// The set of 3-D grids named in a list file, one grid per line with an
// optional scale factor; relative names are found in the data directory.
// Nucleotides pick their grids by name.
class Histograms3D_ReadAndStore {
 public:
  explicit Histograms3D_ReadAndStore(const char* path, const DataDir& dir = DataDir());
  ~Histograms3D_ReadAndStore();
  Histograms3D_ReadAndStore(const Histograms3D_ReadAndStore&) = delete;
  Histograms3D_ReadAndStore& operator=(const Histograms3D_ReadAndStore&) = delete;

  // The first grid loaded under this name, or null with a warning.
  const Histogram3D* getHistogramPtrByName(const char* name) const;

  Histogram3D** items = nullptr;  // owned, in list order
  int count = 0;

 private:
  // Loads the grids of the counted lines of the open list file.
  void readList(FILE* file, const char* path, int lines, const DataDir& dir);
};

#endif
