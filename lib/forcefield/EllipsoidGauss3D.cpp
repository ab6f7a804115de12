// Gaussian ellipsoids of base-pair positions, read from one file and linked
// into one chain per name.
#include "forcefield/EllipsoidGauss3D.hpp"

#include <cstdio>
#include <cstring>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {
// identBit is an int, so a name can have at most 32 ellipsoids, one bit each.
const int kMaxLinked = 32;  // one identity bit per ellipsoid of a name
}

EllipsoidGauss3D::EllipsoidGauss3D(const char* inName, double inWeight, Point3D inCenter, Point3D inRow1,
                                   Point3D inRow2, Point3D inRow3, double inOuterCutOff, double inInnerCutOff)
    : center(inCenter),
      row1(inRow1),
      row2(inRow2),
      row3(inRow3),
      weight(inWeight),
      innerCutOff2(inInnerCutOff * inInnerCutOff),
      outerCutOff2(inOuterCutOff * inOuterCutOff),
      outerCutOff(inOuterCutOff) {
  // Names longer than 11 characters are cut short, and the terminator is always written.
  strncpy(name, inName, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
}

void EllipsoidGauss3D::set_identBit(int k) {
  if (k < 1 || k > kMaxLinked)
    fatal(
        "incorrect use of function void EllipsoidGauss3D::set_identBit(int), argument BitToSet can vary from "
        "1 "
        "to 32 (but is: %d), it indicates bit to be set\n",
        k);
  // For example, k = 3 gives 1 << 2 = 4, and k = 1 gives the head's value 1.
  identBit = (int)(1u << (k - 1));
}

Ellipsoids_ReadAndStore::Ellipsoids_ReadAndStore(const char* path) {
  FILE* file = fopen(path, "r");
  if (!file) fatal("error opening file %s\n", path);

  char line[1024];
  // This first pass counts lines only to size items. Blank and malformed lines leave slots unused,
  // and count tallies only the ellipsoids stored.
  int lines = 0;
  while (fgets(line, sizeof(line), file)) ++lines;
  // A directory opens for reading but cannot be read.
  if (ferror(file)) {
    fclose(file);
    fatal("error opening file %s\n", path);
  }
  // An empty file leaves items null and count 0, so every name lookup returns null.
  if (lines == 0) {
    fclose(file);
    return;
  }
  // The trailing () zeroes the pointers, so unused slots stay null.
  items = new EllipsoidGauss3D*[lines]();
  rewind(file);

  try {
    readAndLink(file, path, lines);
  } catch (...) {  // an error of the loader: release, then pass it on
    // readAndLink closes the file and nulls it before linking, so an error thrown while linking
    // finds file already null.
    if (file) fclose(file);
    for (int i = 0; i < count; ++i) delete items[i];
    delete[] items;
    items = nullptr;
    count = 0;
    throw;
  }
}

void Ellipsoids_ReadAndStore::readAndLink(FILE*& file, const char* path, int lines) {
  char line[1024];
  // The lineNr bound keeps the second pass within the slots counted by the first pass.
  for (int lineNr = 1; lineNr <= lines && fgets(line, sizeof(line), file); ++lineNr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    char* parts[32];
    int n = split_string(line, " ", parts, 32);
    if (n == 0) continue;
    if (n != 16) {
      report(
          "warning: line %d in file %s looks strange, should be 16 items separated by spaces, at the "
          "beginnig "
          "name, and then 15 floats in one (each) line\n",
          lineNr, path);
      continue;
    }
    const char* itemName = parts[0];
    // For example, W_CG_W passes: it has length 6, with '_' at positions 1 and 4.
    if (strlen(itemName) != 6 || itemName[1] != '_' || itemName[4] != '_')
      fatal(
          "incorrect format of ellipsoid name: %s in line %d file %s, should be in form i.e. W_CG_W, 5_AA_3, "
          "3_UA_5 ...\n",
          itemName, lineNr, path);
    double v[15];
    // Field order is weight, centre (3), three rows (3 each), outer cutoff, then inner cutoff.
    for (int k = 0; k < 15; ++k) v[k] = convert_string2double(parts[k + 1], path, lineNr);
    items[count++] =
        new EllipsoidGauss3D(itemName, v[0], Point3D(v[1], v[2], v[3]), Point3D(v[4], v[5], v[6]),
                             Point3D(v[7], v[8], v[9]), Point3D(v[10], v[11], v[12]), v[13], v[14]);
  }
  fclose(file);
  file = nullptr;

  // One chain per name, in file order; the head keeps bit 1.
  for (int i = 0; i < count; ++i) {
    EllipsoidGauss3D* end = items[i];
    int k = 1;
    for (int j = i + 1; j < count; ++j) {
      EllipsoidGauss3D* other = items[j];
      // A bit other than 1 means the ellipsoid is already linked under an earlier head, so a later
      // same-named item finds no partners of its own. For example, names A, B, A, A give the chain
      // 0→2→3 with bits 1, 2 and 4.
      if (other->identBit != 1 || strcmp(other->name, items[i]->name) != 0) continue;
      // The 33rd ellipsoid of one name ends the load.
      if (++k > kMaxLinked)
        fatal(
            "too many ellipsoids to be linked in Ellipsoids_ReadAndStore::Ellipsoids_ReadAndStore(const "
            "char*)\ncurrent version allows for MAX %d ellipsoids (detected by same names)\n",
            kMaxLinked);
      end->next = other;
      other->set_identBit(k);
      end = other;
    }
  }
}

Ellipsoids_ReadAndStore::~Ellipsoids_ReadAndStore() {
  for (int i = 0; i < count; ++i) delete items[i];
  delete[] items;
}

const EllipsoidGauss3D* Ellipsoids_ReadAndStore::getEllipsoidPtrByName(const char* inpName) const {
  for (int i = 0; i < count; ++i)
    if (strcmp(items[i]->name, inpName) == 0) return items[i];
  return nullptr;
}
