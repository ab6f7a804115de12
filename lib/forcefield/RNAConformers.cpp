// Conformer libraries of the four base types: loading, eta-theta classes and
// the draws.
#include "forcefield/RNAConformers.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

// Classes split the full turn [0, 2π) into equal widths; angles at or past 2π fall into the last
// class through the clamp in angleClass.
const double kTwoPi = 6.283185307179586;
const int kMaxItems = 64;  // items per line: eta, theta and up to 20 points
// The eta and theta given to every conformer of a file without angles.
const double kOldFormatEta = 2.9, kOldFormatTheta = 3.7;

// The class of angle for a class width and count: floor(angle / width) clamped
// into [0, count - 1]; an angle that is not a number falls into class 0.
int angleClass(double angle, double width, int count) {
  // Example with four classes of width 2π/4 ≈ 1.571: angle 3.7 gives 3.7 / 1.571 ≈ 2.355, floored
  // to class 2, and angle 7.0 gives 4.46, clamped to class 3.
  double q = std::floor(angle / width);
  // Negative angles and NaN both land here, because any comparison with NaN is false.
  if (!(q >= 0.0)) return 0;
  if (q >= (double)(count - 1)) return count - 1;
  return (int)q;
}

}  // namespace

// The constructor reads a count line, then that many data lines into conformerList, and only after
// the whole file is read builds the eta-theta classes from it. Every format error ends in fatal().
RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char* path, int nEtaBins, int nThetaBins) {
  if (nEtaBins < 1)
    fatal(
        "parameter nEtaBins <= 0 in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, int "
        "nEtaBins, int nThetaBins)\n");
  if (nThetaBins < 1)
    fatal(
        "parameter nThetaBins <= 0 in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, "
        "int "
        "nEtaBins, int nThetaBins)\n");

  report("reading conformers file: %s\n", path);
  FILE* file = fopen(path, "r");
  if (!file)
    fatal(
        "error opening file %s in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, int, "
        "int)\n",
        path);
  // Closes the file on every way out, fatal() included when it throws.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, fclose);

  // The line feed is kept: a blank before the line end adds an item.
  char line[1024];
  char* items[kMaxItems];
  if (!fgets(line, sizeof(line), file))
    fatal("error reading file %s, in first line should be number of data lines to be read\n", path);
  // The first line must split into exactly one item, the data line count.
  if (split_string(line, " ", items, kMaxItems) != 1)
    fatal("error reading file %s, in first line should be (only) number of data lines to be read\n", path);
  int nLines;
  if (sscanf(items[0], "%d", &nLines) != 1)
    fatal(
        "error converting first line of file %s into integer, which should be number of data lines to be "
        "read\n",
        path);
  // A negative count is taken as zero, so the data loop is skipped and every class is left empty.
  if (nLines < 0) nLines = 0;

  int itemsPerLine = 0;  // fixed by the first data line
  int nPoints = 0;
  bool withAngles = true;
  for (int d = 1; d <= nLines; ++d) {
    if (!fgets(line, sizeof(line), file))
      fatal("error reading file %s, too little data lines, expected nr data lines: %d, actual: %d\n", path,
            nLines, d - 1);
    int c = split_string(line, " ", items, kMaxItems);
    // The first data line fixes the format for the file. An item count of the form 3k + 2 means
    // eta, theta and k points, so 62 items give 20 points. A multiple of three means points only,
    // so 60 items give 20 points. Any other count ends the process.
    if (d == 1) {
      if (c == 0)
        fatal(
            "error reading file %s, first data line holds no items, it should be: valueEta valueTheta x1 y1 "
            "z1 "
            "... xn yn zn\n",
            path);
      if (c > kMaxItems)
        fatal("error reading file %s, first data line holds %d items, at most %d are allowed\n", path, c,
              kMaxItems);
      if (c % 3 == 2) {
        nPoints = (c - 2) / 3;
      } else if (c % 3 == 0) {
        report(
            "first data line of file %s suggests old Quillon conformers format, that is without eta theta, "
            "all "
            "data will be loaded in one eta-theta bin\n",
            path);
        report("variables numberOfEtaBins and numberOfThetaBins are set to 1\n");
        // In the format without angles the requested class counts are overridden, so every
        // conformer falls into the single class (0, 0).
        nEtaBins = 1;
        nThetaBins = 1;
        withAngles = false;
        nPoints = c / 3;
      } else {
        report("improper format of data in conformers file %s\n", path);
        report("proper line format is: valueEta valueTheta x1 y1 z1  ... xn yn zn\n");
        fatal("of old line format (wout Eta Theta): x1 y1 z1 ... xn yn zn\n");
      }
      itemsPerLine = c;
    }
    // A blank line uses up one of the counted data lines but adds no conformer, so the library can
    // hold fewer than nLines entries.
    if (c == 0) continue;  // an empty line still counts as a data line
    // Every later line needs the same item count as the first, so the number of points is the same
    // for each conformer.
    if (c != itemsPerLine)
      fatal(
          "problem parsing file %s, data inconsistency, format of current data line %d doesn't fit to first "
          "data "
          "line\n",
          path, d);

    RNAConformer conformer;
    int first = 0;
    if (withAngles) {
      conformer.bbAngleEta = convert_string2double(items[0], path, d);
      conformer.bbAngleTheta = convert_string2double(items[1], path, d);
      first = 2;
    } else {
      // These fixed angles only tag the conformer. With one class of each kind they cannot change
      // where it is sorted.
      conformer.bbAngleEta = kOldFormatEta;
      conformer.bbAngleTheta = kOldFormatTheta;
    }
    conformer.points.reserve(nPoints);
    for (int p = 0; p < nPoints; ++p) {
      const int i = first + 3 * p;
      conformer.points.emplace_back(convert_string2double(items[i], path, d),
                                    convert_string2double(items[i + 1], path, d),
                                    convert_string2double(items[i + 2], path, d));
    }
    // bins will hold pointers into conformerList, so they are taken only after this loop. Any
    // later growth of the vector would move its elements and leave those pointers dangling.
    conformerList.push_back(std::move(conformer));
  }
  // release() hands the file back before it is closed here, so the deleter does not close it a
  // second time.
  fclose(closer.release());
  report("n_lines: %d\n", nLines);

  // Sort into eta-theta classes, each list in file order.
  numberOfEtaBins = nEtaBins;
  numberOfThetaBins = nThetaBins;
  // With 12 classes the width is 2π / 12 ≈ 0.524 rad.
  etaBinWidth = kTwoPi / numberOfEtaBins;
  thetaBinWidth = kTwoPi / numberOfThetaBins;
  bins.assign(numberOfThetaBins, std::vector<std::vector<const RNAConformer*>>(numberOfEtaBins));
  // The first pass counts the members of each class so that each list is reserved once. The second
  // pass then fills the lists without reallocating.
  std::vector<std::vector<size_t>> sizes(numberOfThetaBins, std::vector<size_t>(numberOfEtaBins, 0));
  for (const RNAConformer& c : conformerList)
    ++sizes[calc_i_bbAngleTheta(c.bbAngleTheta)][calc_i_bbAngleEta(c.bbAngleEta)];
  for (int t = 0; t < numberOfThetaBins; ++t)
    for (int e = 0; e < numberOfEtaBins; ++e) bins[t][e].reserve(sizes[t][e]);
  for (const RNAConformer& c : conformerList)
    bins[calc_i_bbAngleTheta(c.bbAngleTheta)][calc_i_bbAngleEta(c.bbAngleEta)].push_back(&c);

  // Prints one row per theta class, giving the size of each eta class in that row.
  for (int t = 0; t < numberOfThetaBins; ++t) {
    for (int e = 0; e < numberOfEtaBins; ++e) report("%5d ", (int)bins[t][e].size());
    report("\n");
  }
  report("DONE\n");
}

int RNAConformers_ReadAndStore::calc_i_bbAngleEta(double eta) const {
  return angleClass(eta, etaBinWidth, numberOfEtaBins);
}

int RNAConformers_ReadAndStore::calc_i_bbAngleTheta(double theta) const {
  return angleClass(theta, thetaBinWidth, numberOfThetaBins);
}

const RNAConformer* RNAConformers_ReadAndStore::getRandomConformer(Rng48& rng) const {
  if (conformerList.empty()) return nullptr;
  return &conformerList[rng.index(conformerList.size())];
}

const RNAConformer* RNAConformers_ReadAndStore::getRandomConformer(double eta, double theta,
                                                                   Rng48& rng) const {
  // An empty class returns null. The draw does not fall back to neighbouring classes or to the
  // whole library.
  const std::vector<const RNAConformer*>& list = bins[calc_i_bbAngleTheta(theta)][calc_i_bbAngleEta(eta)];
  if (list.empty()) return nullptr;
  return list[rng.index(list.size())];
}
