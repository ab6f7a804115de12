// Loading of the 1-D, 2-D and 3-D potential tables and of the set of 3-D grids
// named in a list file. Every malformed input ends the process with a message
// that names the file; lookups live inline in the header.
#include "forcefield/Histogram.hpp"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUILLON_ADDRESS_SANITIZER
#define QUILLON_ADDRESS_SANITIZER 0
#endif

namespace {

// Reads one line of at most size - 1 characters into buf; the rest of a longer
// line is read and dropped, so that it is never taken for the next line.
// Returns false at the end of the file.
bool readWholeLine(FILE* file, char* buf, int size) {
  if (!fgets(buf, size, file)) return false;
  if (!strchr(buf, '\n')) {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return true;
}

// Zeroed storage of count floats; the caller names the message for a failure.
void allocateValues(std::vector<float>& values, size_t count, const char* message) {
#if QUILLON_ADDRESS_SANITIZER
  // The address sanitizer's allocator ends the process on a request it cannot
  // serve instead of failing it, so under it tables beyond 2^24 values are
  // refused here, as the allocator would refuse an impossible size.
  if (count > ((size_t)1 << 24)) fatal("%s", message);
#endif
  try {
    values.assign(count, 0.0f);
  } catch (const std::bad_alloc&) {
    fatal("%s", message);
  } catch (const std::length_error&) {
    fatal("%s", message);
  }
}

const char* const kHist2DSignature =
    "void Histogram2D::init_data_strc(FILE *f_read, const char *inp_filename)";

}  // namespace

// ---------------------------------------------------------------------------
// Histogram

void Histogram::initialize(const char* path) {
  report("loading histrogram: %s  ", path);
  FILE* file = fopen(path, "r");
  if (!file) fatal(" Error in opening file %s\n", path);

  // The name is the last component of the path.
  std::vector<char> copy(path, path + strlen(path) + 1);
  char* parts[32];
  int n = split_string(copy.data(), "/", parts, 32);
  if (n > 32) n = 32;
  name = n > 0 ? parts[n - 1] : "";
  if (n > 1) report(" assigned_name: %s  ", name.c_str());

  try {
    init_data_strc(file, path);
    load_data_lines(file, path);
  } catch (...) {  // an error of the loader: release, then pass it on
    fclose(file);
    throw;
  }
  if (fclose(file) != 0) fatal(" Error in closing file %s\n", path);
  report("DONE\n");
}

// ---------------------------------------------------------------------------
// Histogram1D

void Histogram1D::init_data_strc(FILE* file, const char* path) {
  char line[256];
  if (!readWholeLine(file, line, sizeof(line))) fatal(" Error in reading file %s\n", path);
  // Not a number and infinity (also from an overflowing number) are refused.
  if (sscanf(line, "%f %f %d", &minX, &maxX, &numberOfBins) != 3 || !std::isfinite(minX) ||
      !std::isfinite(maxX)) {
    report("Error converting header of file %s\n", path);
    fatal("Header should be (float)minX (float)maxX (int)numberOfBins\n");
  }
  // The extrapolation beyond the ends needs two bins and the bin width comes
  // from the first two data lines.
  if (numberOfBins < 2)
    fatal("error in header of file %s: numberOfBins is %d, a profile needs at least 2 bins\n", path,
          numberOfBins);
  binWidth = (maxX - minX) / (float)numberOfBins;
  allocateValues(values, (size_t)numberOfBins, "Error in allocating memory for histograms");
}

void Histogram1D::load_data_lines(FILE* file, const char* path) {
  const int n = numberOfBins;
  std::vector<float> xValues;
  allocateValues(
      xValues, (size_t)n,
      "error memory allocation for v_x_values in Histogram1D::load_data_lines(FILE*, const char*)\n");
  char line[1024];
  for (int k = 0; k < n; ++k) {
    if (!readWholeLine(file, line, sizeof(line))) fatal(" Error in reading file %s\n", path);
    if (sscanf(line, "%f %f", &xValues[k], &values[k]) != 2 || !std::isfinite(xValues[k]) ||
        !std::isfinite(values[k])) {
      report("Error converting data line in file %s, line %d\n", path, k + 1);
      fatal("each line (except header) should contain (float)x (float)y, and should be %d line\n", n);
    }
  }

  // The x column only fixes the bin width; minX of the header stays the origin.
  binWidth = xValues[1] - xValues[0];
  if (!(binWidth > 0.0f))
    fatal("error in file %s: x (first column) has to increase, the step between data lines 1 and 2 is %f\n",
          path, (double)binWidth);
  const float low = 0.9f * binWidth, high = 1.1f * binWidth;
  for (int k = 1; k + 1 < n; ++k) {
    float step = xValues[k + 1] - xValues[k];
    if (!(step >= low && step <= high)) {
      report("inconsistency in x (first column) of file %s in data line %d\n", path, k + 1);
      fatal("x (first column) step has to be the same for the entire file\n");
    }
  }
}

// ---------------------------------------------------------------------------
// Histogram2D

void Histogram2D::init_data_strc(FILE* file, const char* path) {
  char line[256];
  if (!readWholeLine(file, line, sizeof(line)))
    fatal("%s: Error in reading file %s\n", kHist2DSignature, path);

  // The line feed stays on the last item: a blank before it adds an item.
  char* items[32];
  int n = split_string(line, " ", items, 32);
  if (n != 5 && n != 6) {
    report("%s: Format error in file %s\n", kHist2DSignature, path);
    report("header expected, header can contain 5 (old version) or 6 number separated unsing space\n");
    report("5 numbers header (old version,  square matrix    ): minX maxX minY maxY numberOfBins\n");
    fatal(
        "6 numbers header (new version, rectangular matrix): minX maxX numberOfBinsX minY maxY "
        "numberOfBinsY\n");
  }
  auto toFloat = [](const char* item, float* out) {
    if (sscanf(item, "%f", out) != 1 || !std::isfinite(*out))
      fatal("%s: error conversion of %s into float\n", kHist2DSignature, item);
  };
  auto toInt = [](const char* item, int* out) {
    if (sscanf(item, "%d", out) != 1) fatal("%s: error conversion of %s into int\n", kHist2DSignature, item);
  };
  if (n == 5) {  // square table: one count for both axes
    toFloat(items[0], &minX);
    toFloat(items[1], &maxX);
    toFloat(items[2], &minY);
    toFloat(items[3], &maxY);
    toInt(items[4], &numberOfBins);
    numberOfBinsY = numberOfBins;
  } else {
    toFloat(items[0], &minX);
    toFloat(items[1], &maxX);
    toInt(items[2], &numberOfBins);
    toFloat(items[3], &minY);
    toFloat(items[4], &maxY);
    toInt(items[5], &numberOfBinsY);
  }
  if (numberOfBins < 1 || numberOfBinsY < 1)
    fatal("error in header of file %s: bin counts %d and %d, each must be at least 1\n", path, numberOfBins,
          numberOfBinsY);
  binWidth = (maxX - minX) / (float)numberOfBins;
  binWidthY = (maxY - minY) / (float)numberOfBinsY;
  if (!(binWidth > 0.0f) || !(binWidthY > 0.0f))
    fatal("error in header of file %s: each upper bound must lie above its lower bound\n", path);
  allocateValues(values, (size_t)numberOfBins * (size_t)numberOfBinsY,
                 "Error in allocating memory for histograms");
}

void Histogram2D::load_data_lines(FILE* file, const char* path) {
  for (int group = 2;; ++group) {
    int ix, iy;
    float value;
    int got = fscanf(file, "%d %d %f", &ix, &iy, &value);
    if (got == EOF) break;
    if (got != 3 || !std::isfinite(value))
      fatal("error reading file %s, line %d: a data line should hold (int)i_x (int)i_y (float)value\n", path,
            group);
    if (ix < 0 || ix >= numberOfBins)
      fatal("i_x read from file %s, line %d, out of range, proper range [0:%d], x_i=%d\n", path, group,
            numberOfBins - 1, ix);
    if (iy < 0 || iy >= numberOfBinsY)
      fatal("i_y read from file %s, line %d, out of range, proper range [0:%d], y_i=%d\n", path, group,
            numberOfBinsY - 1, iy);
    values[(size_t)ix * numberOfBinsY + iy] = value;
  }
}

void Histogram2D::scale(float factor) {
  for (float& v : values) v *= factor;
  if (!name.empty()) report("scaling: histogram %s was multiplied by %f\n", name.c_str(), (double)factor);
}

// ---------------------------------------------------------------------------
// Histogram3D

void Histogram3D::init_data_strc(FILE* file, const char* path) {
  int got = fscanf(file, "%f %f %f %f %f %f %d %f %f", &minX, &maxX, &minY, &maxY, &minZ, &maxZ,
                   &numberOfBins, &binWidth, &outOfGridValue);
  if (got == EOF) fatal(" Error in reading file %s\n", path);
  if (got != 9 || !std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(minZ) ||
      !std::isfinite(binWidth) || !std::isfinite(outOfGridValue))
    fatal(
        "error reading header of file %s: it should be nine numbers (float)minX (float)maxX (float)minY "
        "(float)maxY (float)minZ (float)maxZ (int)numberOfBins (float)binWidth (float)outOfGridValue\n",
        path);
  if (numberOfBins < 1)
    fatal("error in header of file %s: numberOfBins is %d, it must be at least 1\n", path, numberOfBins);
  if (!(binWidth > 0.0f))
    fatal("error in header of file %s: binWidth is %f, it must be positive\n", path, (double)binWidth);
  allocate_grid();
}

void Histogram3D::load_data_lines(FILE* file, const char* path) {
  const int n = numberOfBins;
  for (int group = 2;; ++group) {
    int ix, iy, iz;
    float value;
    int got = fscanf(file, "%d %d %d %f", &ix, &iy, &iz, &value);
    if (got == EOF) break;
    if (got != 4 || !std::isfinite(value))
      fatal(
          "error reading file %s, line %d: a data line should hold (int)i_x (int)i_y (int)i_z (float)value\n",
          path, group);
    if (ix < 0 || ix >= n)
      fatal("i_x read from file %s, line %d, out of range, proper range [0:%d], x_i=%d\n", path, group, n - 1,
            ix);
    if (iy < 0 || iy >= n)
      fatal("i_y read from file %s, line %d, out of range, proper range [0:%d], y_i=%d\n", path, group, n - 1,
            iy);
    if (iz < 0 || iz >= n)
      fatal("i_z read from file %s, line %d, out of range, proper range [0:%d], z_i=%d\n", path, group, n - 1,
            iz);
    grid[((size_t)ix * n + iy) * n + iz] = value;
  }
}

void Histogram3D::scale(float factor) {
  for (float& v : grid) v *= factor;
  if (!name.empty()) report("scaling: histogram %s was multiplied by %f\n", name.c_str(), (double)factor);
}

void Histogram3D::allocate_grid() {
  const double cells = (double)numberOfBins * numberOfBins * numberOfBins;
  if (numberOfBins < 0 || cells > (double)grid.max_size())
    fatal("Error 01 in allocating memory for 3Dgrid in void Histogram3D::allocate_grid()");
  allocateValues(grid, (size_t)cells,
                 "Error 01 in allocating memory for 3Dgrid in void Histogram3D::allocate_grid()");
}

// ---------------------------------------------------------------------------
// Histograms3D_ReadAndStore

Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const char* path, const DataDir& dir) {
  FILE* file = fopen(path, "r");
  if (!file)
    fatal("error opening file: %s in Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const char*)\n",
          path);

  char line[256];
  int lines = 0;
  while (fgets(line, sizeof(line), file)) ++lines;
  // A directory opens for reading but cannot be read.
  if (ferror(file)) {
    fclose(file);
    fatal("error reading file %s\n", path);
  }
  items = new Histogram3D*[lines > 0 ? lines : 1]();
  count = 0;
  rewind(file);

  try {
    readList(file, path, lines, dir);
  } catch (...) {  // an error of the loader: release, then pass it on
    fclose(file);
    for (int i = 0; i < lines; ++i) delete items[i];
    delete[] items;
    items = nullptr;
    count = 0;
    throw;
  }
  fclose(file);
}

void Histograms3D_ReadAndStore::readList(FILE* file, const char* path, int lines, const DataDir& dir) {
  char line[256];
  for (int l = 0; l < lines; ++l) {
    if (!fgets(line, sizeof(line), file)) fatal("error reading file %s\n", path);
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    char* parts[32];
    int n = split_string(line, " ", parts, 32);
    if (n == 0) continue;
    items[count] = new Histogram3D();
    items[count]->initialize(dir.listed(parts[0]).c_str());
    if (n >= 2) {
      float factor;
      if (sscanf(parts[1], "%f", &factor) != 1 || !std::isfinite(factor))
        fatal(
            "error conversion %s into float in Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const "
            "char*)\n",
            parts[1]);
      items[count]->scale(factor);
    }
    ++count;
  }
}

Histograms3D_ReadAndStore::~Histograms3D_ReadAndStore() {
  for (int i = 0; i < count; ++i) delete items[i];
  delete[] items;
}

const Histogram3D* Histograms3D_ReadAndStore::getHistogramPtrByName(const char* inpName) const {
  for (int i = 0; i < count; ++i)
    if (items[i]->name == inpName) return items[i];
  report("Histogram3D* Histograms3D_ReadAndStore::getHistogramPtrByName(const char *inp_name):\n");
  report("warning: no requested histogram: %s, it is not loaded\n", inpName);
  return nullptr;
}
