/*
 * Builds ellipsoids from a weight, a center and three rows, with an empty name and every cut-off
 * zero; the store loads nothing from its path.
 */
#include "EllipsoidGauss3D.hpp"

EllipsoidGauss3D::EllipsoidGauss3D(const char*, double w, Point3D c, Point3D r1, Point3D r2, Point3D r3,
                                   double, double)
    : center(c), row1(r1), row2(r2), row3(r3), weight(w), innerCutOff2(0), outerCutOff2(0), outerCutOff(0) {
  name[0] = 0;
}
void EllipsoidGauss3D::set_identBit(int) {}
Ellipsoids_ReadAndStore::Ellipsoids_ReadAndStore(const char*) {}
Ellipsoids_ReadAndStore::~Ellipsoids_ReadAndStore() {}
// Any name gives nullptr, so a caller must handle a missed lookup.
EllipsoidGauss3D* Ellipsoids_ReadAndStore::getEllipsoidPtrByName(const char*) { return nullptr; }
