/*
 * Models a coarse-grained nucleotide with a three-atom base. The base (N, C2, C4/C6) is stored in
 * coordinates of the backbone frame localVectors, so reCalc carries it rigidly after a backbone
 * move, and a conformer move replaces those local coordinates. Each nucleotide keeps a trial state
 * and an accepted "Old" state. confirm copies trial to Old, turnBack restores trial from Old, and
 * saveCoordinates keeps the best snapshot. The energy functions read the base-base and
 * base-backbone grids in the pairing frame centred on MB, on the state chosen by a template flag.
 */
#include "state/Nucleotide_Base3Atoms.hpp"

#include <cmath>

#include "core/Error.hpp"

// Squared MB-to-backbone-atom cut-off (Å^2) of the base-C4' and base-P grids,
// by the base type of the nucleotide whose grid is used.
static const double v_BaseBackbone_histogram_cutoff_sqrs[4] = {81.0, 81.0, 100.0, 81.0};

// Squared MB-MB cut-off (Å^2) of the base-base excluded-volume grid, indexed
// by 4 * own base type + partner base type; not symmetric.
static const double v2_ExVolume_histogram_cutoff_sqrs[16] = {82.81, 62.41, 82.81, 62.41,  //
                                                             67.24, 49.0,  67.24, 49.0,   //
                                                             82.81, 62.41, 82.81, 62.41,  //
                                                             67.24, 49.0,  67.24, 49.0};

// Scans all 16 entries; with this table the result is 82.81 Å², a distance of 9.1 Å.
double Nucleotide_Base3Atoms::maxBaseExVolCutoffSqr() {
  double m = 0.0;
  for (double c : v2_ExVolume_histogram_cutoff_sqrs) m = c > m ? c : m;
  return m;
}

void Nucleotide_Base3Atoms::reCalc() {
  // localVectors must be rebuilt first, since the base atoms are placed from it, and the pairing
  // frame is then read from the placed base atoms; phosVectors and the distances and angles are
  // not touched here.
  calcVectors();
  calcGlobalBaseFromLocal();
  calcPairingVectors();
}

void Nucleotide_Base3Atoms::calcPairingVectors() {
  if (!next) {
    pairingVectors[0] = pairingVectors[1] = pairingVectors[2] = Point3D();
    return;
  }
  // e1 runs from N to C4/C6 in the base plane. e2 = (C2 - C4/C6) x e1 is normal to that plane, so
  // the y component of a point in this frame is its height above the base, the value tested
  // against BASE_GRID_HEIGHT_LIMIT. e3 completes the frame within the plane.
  Point3D e1 = atomC4C6.coords - atomNitrogen.coords;
  e1 = e1 / e1.length();
  Point3D v = atomC2.coords - atomC4C6.coords;
  Point3D e2 = v.cross(e1);
  e2 = e2 / e2.length();
  pairingVectors[0] = e1;
  pairingVectors[1] = e2;
  pairingVectors[2] = e1.cross(e2);
}

void Nucleotide_Base3Atoms::changeBaseConformer(Rng48& rng) {
  // With no library, no conformer, or fewer than three points, the base stays as it was.
  if (!conformerLibrary) return;
  const RNAConformer* conformer;
  if (prev && next)
    conformer = conformerLibrary->getRandomConformer(calcAngleEta(), calcAngleTheta(), rng);
  else
    conformer = conformerLibrary->getRandomConformer(rng);
  if (!conformer) return;
  const std::vector<Point3D>* points = conformer->getPointsPtr();
  if (!points || points->size() < 3) return;
  // The first three points are N, C2 and C4/C6 in the local backbone frame; they are placed
  // globally with the current localVectors.
  nitrogenLocal = (*points)[0];
  C2Local = (*points)[1];
  C4C6Local = (*points)[2];
  calcGlobalBaseFromLocal();
  calcPairingVectors();
}

bool Nucleotide_Base3Atoms::isBaseFixed() const {
  return atomNitrogen.fixed || atomC2.fixed || atomC4C6.fixed;
}

void Nucleotide_Base3Atoms::initialize() {
  // The frame comes from the read backbone and the read base is then expressed in it. confirm
  // comes last, so the Old copies match the read geometry.
  calcVectors();
  calcLocalBaseFromGlobal();
  calcMiddlePoint();
  calcPairingVectors();
  calcPhosVectors();
  confirm();
}

// Gives the coordinates of q relative to origin along the three frame axes; toGlobal inverts it
// for an orthonormal frame.
static Point3D toLocal(const Point3D* frame, const Point3D& origin, const Point3D& q) {
  Point3D d = q - origin;
  return Point3D(frame[0].dot(d), frame[1].dot(d), frame[2].dot(d));
}

static Point3D toGlobal(const Point3D* frame, const Point3D& origin, const Point3D& local) {
  return origin + frame[0] * local.x + frame[1] * local.y + frame[2] * local.z;
}

void Nucleotide_Base3Atoms::calcLocalBaseFromGlobal() {
  C2Local = toLocal(localVectors, atomC4.coords, atomC2.coords);
  C4C6Local = toLocal(localVectors, atomC4.coords, atomC4C6.coords);
  calcLocalNitrogenFromGlobal();
}

void Nucleotide_Base3Atoms::calcGlobalBaseFromLocal() {
  atomC2.coords = toGlobal(localVectors, atomC4.coords, C2Local);
  atomC4C6.coords = toGlobal(localVectors, atomC4.coords, C4C6Local);
  calcGlobalNitrogenFromLocal();
  calcMiddlePoint();
}

void Nucleotide_Base3Atoms::calcMiddlePoint() {
  // MB, the midpoint of N and C4/C6, is the origin of the pairing frame.
  atomMB.coords = (atomNitrogen.coords + atomC4C6.coords) / 2.0;
}

void Nucleotide_Base3Atoms::confirm() {
  // Copies every trial quantity to its Old copy; turnBack copies the same set back, so the two
  // lists must stay in step when a field is added.
  atomP.coordsOld = atomP.coords;
  atomC4.coordsOld = atomC4.coords;
  atomNitrogen.coordsOld = atomNitrogen.coords;
  atomC2.coordsOld = atomC2.coords;
  atomC4C6.coordsOld = atomC4C6.coords;
  atomMB.coordsOld = atomMB.coords;
  vecPCOld = vecPC;
  vecCPOld = vecCP;
  for (int k = 0; k < 3; k++) {
    localVectorsOld[k] = localVectors[k];
    pairingVectorsOld[k] = pairingVectors[k];
    phosVectorsOld[k] = phosVectors[k];
  }
  nitrogenLocalOld = nitrogenLocal;
  C2LocalOld = C2Local;
  C4C6LocalOld = C4C6Local;
  distPCOld = distPC;
  distCPOld = distCP;
  anglePCPOld = anglePCP;
  angleCPCOld = angleCPC;
}

void Nucleotide_Base3Atoms::turnBack() {
  atomP.coords = atomP.coordsOld;
  atomC4.coords = atomC4.coordsOld;
  atomNitrogen.coords = atomNitrogen.coordsOld;
  atomC2.coords = atomC2.coordsOld;
  atomC4C6.coords = atomC4C6.coordsOld;
  atomMB.coords = atomMB.coordsOld;
  vecPC = vecPCOld;
  vecCP = vecCPOld;
  for (int k = 0; k < 3; k++) {
    localVectors[k] = localVectorsOld[k];
    pairingVectors[k] = pairingVectorsOld[k];
    phosVectors[k] = phosVectorsOld[k];
  }
  nitrogenLocal = nitrogenLocalOld;
  C2Local = C2LocalOld;
  C4C6Local = C4C6LocalOld;
  distPC = distPCOld;
  distCP = distCPOld;
  anglePCP = anglePCPOld;
  angleCPC = angleCPCOld;
}

// Only positions are snapshotted; frames and local coordinates have no Best copy.
void Nucleotide_Base3Atoms::saveCoordinates() {
  atomP.coordsBest = atomP.coords;
  atomC4.coordsBest = atomC4.coords;
  atomNitrogen.coordsBest = atomNitrogen.coords;
  atomC2.coordsBest = atomC2.coords;
  atomC4C6.coordsBest = atomC4C6.coords;
  atomMB.coordsBest = atomMB.coords;
}

int Nucleotide_Base3Atoms::getAllAtomsPtrs(Atom** out) {
  // MB is not listed; out needs room for five pointers.
  out[0] = &atomP;
  out[1] = &atomC4;
  out[2] = &atomNitrogen;
  out[3] = &atomC2;
  out[4] = &atomC4C6;
  return 5;
}

void Nucleotide_Base3Atoms::transfPointToLocalUsingParVectors(Point3D* out, const Point3D* p) const {
  *out = toLocal(pairingVectors, atomMB.coords, *p);
}

void Nucleotide_Base3Atoms::transfPointToLocalUsingParVectorsOld(Point3D* out, const Point3D* p) const {
  *out = toLocal(pairingVectorsOld, atomMB.coordsOld, *p);
}

// Base-base energy of a against b on one state: Old selects coordsOld and
// pairingVectorsOld of both nucleotides.
template <bool Old>
static double baseBaseEnergy(const Nucleotide_Base3Atoms* a, const Nucleotide_Base3Atoms* b) {
  // A pointer to member picks coords or coordsOld once, so every read below takes one consistent
  // state of both nucleotides.
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const Point3D* framA = Old ? a->pairingVectorsOld : a->pairingVectors;
  const Point3D* framB = Old ? b->pairingVectorsOld : b->pairingVectors;
  const Point3D& mbA = a->atomMB.*pos;
  const Point3D& mbB = b->atomMB.*pos;

  Point3D d = mbB - mbA;
  // p is b's MB in a's pairing frame. The stacking grid is chosen by b's base type, so both
  // baseType values must be 0-3 for these table lookups.
  Point3D p = toLocal(framA, mbA, mbB);
  double e = 0.0;
  const Histogram3D* grid = a->baseBaseHistograms[b->baseType];
  // The grid is read only within 6 Å of a's plane. Under the factor below, planes with normals at
  // 60° (|cos| = 0.5) keep sqrt(0.5) ≈ 0.71 of the value.
  if (grid && std::fabs(p.y) < Nucleotide_Base3Atoms::BASE_GRID_HEIGHT_LIMIT) e = grid->get_value(p);
  // Stacked (parallel) planes keep the full value, perpendicular ones none.
  e = e * std::sqrt(std::fabs(framA[1].dot(framB[1])));

  const Histogram3D* exVol = a->baseExVolHistogram;
  // Excluded volume is added only below the cut-off of this ordered pair of types, e.g. 62.41 Å²
  // (7.9 Å) for own A against partner C. It sums the grid at b's MB, N, C2 and C4/C6, with no
  // height limit and no orientation factor.
  if (d.squaredLength() < v2_ExVolume_histogram_cutoff_sqrs[4 * a->baseType + b->baseType] && exVol) {
    double v = exVol->get_value(p);
    v += exVol->get_value(toLocal(framA, mbA, b->atomNitrogen.*pos));
    v += exVol->get_value(toLocal(framA, mbA, b->atomC2.*pos));
    v += exVol->get_value(toLocal(framA, mbA, b->atomC4C6.*pos));
    e = v + e;
  }
  return e;
}

double Nucleotide_Base3Atoms::calc_BaseBaseEnergyAfter(Nucleotide_Base3Atoms* other, int bothDirections) {
  double e = baseBaseEnergy<false>(this, other);
  // The reverse call passes 0, so the recursion stops after one step. Both directions are summed
  // because each base reads its own grids.
  if (bothDirections) e += other->calc_BaseBaseEnergyAfter(this, 0);
  return e;
}

double Nucleotide_Base3Atoms::calc_BaseBaseEnergyBefore(Nucleotide_Base3Atoms* other, int bothDirections) {
  double e = baseBaseEnergy<true>(this, other);
  if (bothDirections) e += other->calc_BaseBaseEnergyBefore(this, 0);
  return e;
}

// Energy of b's C4' and P in a's base-backbone grids on one state.
template <bool Old>
static double baseBackboneEnergy(const Nucleotide_Base3Atoms* a, const Nucleotide_Base3Atoms* b) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const Point3D* framA = Old ? a->pairingVectorsOld : a->pairingVectors;
  const Point3D& mbA = a->atomMB.*pos;
  // The cut-off depends on a's type only: 100 Å² (10 Å) for G at index 2, else 81 Å² (9 Å).
  const double cutoffSqr = v_BaseBackbone_histogram_cutoff_sqrs[a->baseType];
  double e = 0.0;

  const Point3D& c4 = b->atomC4.*pos;
  // C4' and P are tested separately; each adds its grid value only within the cut-off of MB and
  // within the height limit.
  if ((c4 - mbA).squaredLength() < cutoffSqr) {
    Point3D p = toLocal(framA, mbA, c4);
    if (std::fabs(p.y) < Nucleotide_Base3Atoms::BASE_GRID_HEIGHT_LIMIT && a->baseC4Histogram)
      e = a->baseC4Histogram->get_value(p);
  }
  const Point3D& phos = b->atomP.*pos;
  if ((phos - mbA).squaredLength() < cutoffSqr) {
    Point3D p = toLocal(framA, mbA, phos);
    if (std::fabs(p.y) < Nucleotide_Base3Atoms::BASE_GRID_HEIGHT_LIMIT && a->basePHistogram)
      e += a->basePHistogram->get_value(p);
  }
  return e;
}

double Nucleotide_Base3Atoms::calc_BaseC4_BaseP_EnergyAfter(Nucleotide_Base3Atoms* other) {
  return baseBackboneEnergy<false>(this, other);
}

double Nucleotide_Base3Atoms::calc_BaseC4_BaseP_EnergyBefore(Nucleotide_Base3Atoms* other) {
  return baseBackboneEnergy<true>(this, other);
}

void Nucleotide_Base3Atoms::appendTopology(Topology* t) const {
  // a is the index this nucleotide's P will have in t->atoms, so the bond indices below count the
  // atoms appended before.
  const int a = (int)t->atoms.size();
  for (const Atom* atom : {&atomP, &atomC4, &atomNitrogen, &atomC2, &atomC4C6})
    t->atoms.push_back(topologyAtom(*atom));
  // Since next is null only for a dummy, linked holds when next is a real nucleotide.
  const bool linked = next && next->next;
  if (linked)
    t->conects.push_back({atomC4.serial, atomP.serial, atomNitrogen.serial, next->atomP.serial});
  else
    t->conects.push_back({atomC4.serial, atomP.serial, atomNitrogen.serial});
  t->conects.push_back({atomC2.serial, atomNitrogen.serial, atomC4C6.serial});
  t->conects.push_back({atomC4C6.serial, atomC2.serial, atomNitrogen.serial});
  // The bonds are P-C4', C4'-N, N-C2, C2-C4/C6 and C4/C6-N, the last three closing the base
  // triangle.
  const int pairs[5][2] = {{a, a + 1}, {a + 1, a + 2}, {a + 2, a + 3}, {a + 3, a + 4}, {a + 4, a + 2}};
  for (const auto& pr : pairs) t->bonds.emplace_back(pr[0], pr[1]);
  // a + 5 is the first atom appended after these five, which is next's P only when the next
  // nucleotide is appended right after this one.
  if (linked) t->bonds.emplace_back(a + 1, a + 5);
}
