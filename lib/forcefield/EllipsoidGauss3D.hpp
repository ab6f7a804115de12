#ifndef QUILLON_ELLIPSOIDGAUSS3D_HPP
#define QUILLON_ELLIPSOIDGAUSS3D_HPP

#include <cstdio>

#include "core/Point3D.hpp"

// A Gaussian ellipsoid of base-pair middle-point positions. Ellipsoids of the
// same name form a chain (next) with one identity bit each.
class EllipsoidGauss3D {
 public:
  EllipsoidGauss3D(const char* name, double weight, Point3D center, Point3D row1, Point3D row2, Point3D row3,
                   double outerCutOff, double innerCutOff);

  // identBit becomes 2^(k-1); k must lie in 1..32.
  void set_identBit(int k);

  char name[12];
  Point3D center;
  Point3D row1, row2, row3;  // rows of the quadratic form
  double weight;
  double innerCutOff2;
  double outerCutOff2, outerCutOff;
  EllipsoidGauss3D* next = nullptr;  // next of the same name, not owned
  int identBit = 1;
};

// Every ellipsoid of a file, linked by name.
class Ellipsoids_ReadAndStore {
 public:
  explicit Ellipsoids_ReadAndStore(const char* path);
  ~Ellipsoids_ReadAndStore();
  Ellipsoids_ReadAndStore(const Ellipsoids_ReadAndStore&) = delete;
  Ellipsoids_ReadAndStore& operator=(const Ellipsoids_ReadAndStore&) = delete;

  // The head of the chain of this name, or null.
  const EllipsoidGauss3D* getEllipsoidPtrByName(const char* name) const;

  EllipsoidGauss3D** items = nullptr;  // owned, in file order
  int count = 0;

 private:
  // Reads the counted lines of the open file, closes it (file becomes null)
  // and links the ellipsoids of equal name.
  void readAndLink(FILE*& file, const char* path, int lines);
};

#endif
