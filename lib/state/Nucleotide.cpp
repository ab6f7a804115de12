/*
 * Builds the backbone frames of a coarse-grained nucleotide and looks up its force-field tables by
 * name. calcVectors and calcPhosVectors build orthonormal frames from consecutive P and C4'
 * positions through buildFrame. The nitrogen is converted between global coordinates and
 * coordinates in localVectors, so it can be carried rigidly with the frame. The assign functions
 * fill the table pointers from baseType and the version id, and do nothing for a dummy.
 */
#include "state/Nucleotide.hpp"

#include <string>

#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

void Nucleotide::buildFrame(const Point3D& u, const Point3D& w, Point3D* frame) {
  // Because a and b are unit vectors, (a - b)·(a + b) = |a|² - |b|² = 0, so the first two axes are
  // orthogonal and their cross product completes a right-handed orthonormal frame.
  Point3D a = u / u.length();
  Point3D b = w / w.length();
  Point3D diff = a - b;
  Point3D sum = a + b;
  frame[0] = diff / diff.length();
  frame[1] = sum / sum.length();
  frame[2] = frame[0].cross(frame[1]);
}

void Nucleotide::calcVectors() {
  if (!next) {
    // Without a following nucleotide there is no P(next) to span the frame, so the frame is
    // zeroed; vecPC and vecCP keep their previous values.
    localVectors[0] = localVectors[1] = localVectors[2] = Point3D();
    return;
  }
  vecPC = atomC4.coords - atomP.coords;
  vecCP = next->atomP.coords - atomC4.coords;
  buildFrame(vecPC, vecCP, localVectors);
}

void Nucleotide::calcPhosVectors() {
  if (!prev || baseType == -1) {
    // The phosphate frame needs the previous C4', so the first nucleotide of a chain and a dummy
    // get a zero frame.
    phosVectors[0] = phosVectors[1] = phosVectors[2] = Point3D();
    return;
  }
  Point3D u = atomP.coords - prev->atomC4.coords;
  Point3D w = atomC4.coords - atomP.coords;
  buildFrame(u, w, phosVectors);
}

void Nucleotide::assignHistogramPtrs(const Histograms3D_ReadAndStore* store) {
  if (baseType == -1) return;
  const char own = v_baseType2fastaName[baseType];
  const char version = (char)getVersionId();
  for (int i = 0; i < 4; i++) {
    // The name is this base's letter, the partner's letter and the version id taken as a
    // character, then ".hist"; slot i holds the grid for partner baseType i.
    std::string name{own, v_baseType2fastaName[i], version};
    name += ".hist";
    baseBaseHistograms[i] = store->getHistogramPtrByName(name.c_str());
  }
  std::string prefix(1, own);
  // Three grids of this base alone, against a partner's C4', a partner's P and the excluded
  // volume, are also keyed by its letter and the version character.
  baseC4Histogram = store->getHistogramPtrByName((prefix + "-C4_" + version + ".hist").c_str());
  basePHistogram = store->getHistogramPtrByName((prefix + "-P_" + version + ".hist").c_str());
  baseExVolHistogram = store->getHistogramPtrByName((prefix + "_" + version + "_exvol.hist").c_str());
}

int Nucleotide::assignEllipsoidPtrs(const Ellipsoids_ReadAndStore* store) {
  if (baseType == -1) return 0;
  int found = 0;
  for (int i = 0; i < 4; i++) {
    std::string name = std::string("N_") + v_baseType2fastaName[baseType] + v_baseType2fastaName[i] + "_N";
    ellipsoids[i] = store->getEllipsoidPtrByName(name.c_str());
    if (ellipsoids[i]) found++;
  }
  return found;
}

void Nucleotide::assignConformersPtr(const std::unique_ptr<RNAConformers_ReadAndStore>* libraries) {
  // libraries is indexed by baseType, so it must hold four entries; a dummy keeps a null library.
  if (baseType == -1) return;
  conformerLibrary = libraries[baseType].get();
}

void Nucleotide::calcLocalNitrogenFromGlobal() {
  Point3D d = atomNitrogen.coords - atomC4.coords;
  // These are projections onto the three axes; since the frame is orthonormal,
  // calcGlobalNitrogenFromLocal inverts this exactly as long as localVectors is unchanged.
  nitrogenLocal = Point3D(localVectors[0].dot(d), localVectors[1].dot(d), localVectors[2].dot(d));
}

void Nucleotide::calcGlobalNitrogenFromLocal() {
  atomNitrogen.coords = atomC4.coords + localVectors[0] * nitrogenLocal.x +
                        localVectors[1] * nitrogenLocal.y + localVectors[2] * nitrogenLocal.z;
}

double Nucleotide::calcAngleEta() const {
  if (!prev || !next) return 2.9;
  // Torsion over prev C4', P, C4' and next P.
  return prev->atomC4.coords.torsionalAngle(atomP.coords, atomC4.coords, next->atomP.coords);
}

double Nucleotide::calcAngleTheta() const {
  if (!prev || !next) return 3.7;
  // Torsion over P, C4', next P and next C4'.
  return atomP.coords.torsionalAngle(atomC4.coords, next->atomP.coords, next->atomC4.coords);
}

Point3D Nucleotide::transfPointToLocalUsingPhosVectors(const Point3D& p) const {
  // The point is taken relative to P, in the frame built from prev C4'→P and P→C4'.
  Point3D d = p - atomP.coords;
  return Point3D(phosVectors[0].dot(d), phosVectors[1].dot(d), phosVectors[2].dot(d));
}

Point3D Nucleotide::transfPointToLocalUsingPhosVectorsOld(const Point3D& p) const {
  Point3D d = p - atomP.coordsOld;
  return Point3D(phosVectorsOld[0].dot(d), phosVectorsOld[1].dot(d), phosVectorsOld[2].dot(d));
}
