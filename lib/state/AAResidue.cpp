/*
 * Keeps a residue's side-chain pseudo-atoms rigid in a local frame built from its C-alpha and both
 * chain neighbours. initialize() stores their local coordinates, and reCalc() rebuilds the frame
 * from the moved C-alphas and places them back in global space. confirm() copies the current state
 * into the Old fields, turnBack() restores it, and saveCoordinates() keeps a separate best copy.
 */
#include "state/AAResidue.hpp"

#include <cstring>

#include "core/Error.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

AAResidue::~AAResidue() {
  delete[] psAtoms;
  delete[] psAtomsLocal;
  delete[] psAtomsLocalOld;
}

void AAResidue::allocatePsAtoms(int n) {
  // Earlier arrays are freed first, so a second call replaces them and their contents are lost.
  delete[] psAtoms;
  delete[] psAtomsLocal;
  delete[] psAtomsLocalOld;
  numberOfPsAtoms = n;
  psAtoms = new Atom[n];
  psAtomsLocal = new Point3D[n];
  psAtomsLocalOld = new Point3D[n];
}

void AAResidue::initialize() {
  calcVectors();
  calcLocalSideChainFromGlobal();
  confirm();
}

void AAResidue::reCalc() {
  calcVectors();
  calcGlobalSideChainFromLocal();
}

static Point3D unitVector(const Point3D& v) { return v / v.length(); }

// The frame of residue i from the bisector-like vectors of its two C-alpha
// bonds: e1 along u - w, e2 along u + w, e3 completing a right-handed triple.
// Residues without both neighbours (the dummies) get a zero frame.
void AAResidue::calcVectors() {
  if (prev && next) {
    vecPrevCA = atomCA.coords - prev->atomCA.coords;
    vecNextCA = next->atomCA.coords - atomCA.coords;
    Point3D u = unitVector(vecPrevCA);
    Point3D w = unitVector(vecNextCA);
    localFrame[0] = unitVector(u - w);
    localFrame[1] = unitVector(u + w);
    // For unit u and w, (u - w)·(u + w) = |u|² - |w|² = 0, so the first two axes are orthogonal
    // and their cross product is already of unit length.
    localFrame[2] = localFrame[0].cross(localFrame[1]);
  } else {
    localFrame[0] = localFrame[1] = localFrame[2] = Point3D(0.0, 0.0, 0.0);
  }
}

void AAResidue::calcLocalSideChainFromGlobal() {
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    Point3D d = psAtoms[i].coords - atomCA.coords;
    // This is a projection onto the orthonormal frame, which calcGlobalSideChainFromLocal inverts;
    // a dummy's zero frame gives all-zero offsets.
    psAtomsLocal[i] = Point3D(d.dot(localFrame[0]), d.dot(localFrame[1]), d.dot(localFrame[2]));
  }
}

void AAResidue::calcGlobalSideChainFromLocal() {
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    const Point3D& l = psAtomsLocal[i];
    psAtoms[i].coords = atomCA.coords + localFrame[0] * l.x + localFrame[1] * l.y + localFrame[2] * l.z;
  }
}

void AAResidue::confirm() {
  atomCA.coordsOld = atomCA.coords;
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    psAtoms[i].coordsOld = psAtoms[i].coords;
    psAtomsLocalOld[i] = psAtomsLocal[i];
  }
  for (int k = 0; k < 3; ++k) localFrameOld[k] = localFrame[k];
  vecPrevCAOld = vecPrevCA;
  vecNextCAOld = vecNextCA;
}

// Restores every field confirm() saved, so the frame needs no recalculation afterwards.
void AAResidue::turnBack() {
  atomCA.coords = atomCA.coordsOld;
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    psAtoms[i].coords = psAtoms[i].coordsOld;
    psAtomsLocal[i] = psAtomsLocalOld[i];
  }
  for (int k = 0; k < 3; ++k) localFrame[k] = localFrameOld[k];
  vecPrevCA = vecPrevCAOld;
  vecNextCA = vecNextCAOld;
}

void AAResidue::saveCoordinates() {
  atomCA.coordsBest = atomCA.coords;
  for (int i = 0; i < numberOfPsAtoms; ++i) psAtoms[i].coordsBest = psAtoms[i].coords;
}

int AAResidue::getAllAtomsPtrs(Atom** out) {
  for (int i = 0; i < numberOfPsAtoms; ++i) out[i] = &psAtoms[i];
  return numberOfPsAtoms;
}

static bool isRealResidue(const AAResidue* r) { return r && r->residue_type >= 0; }

void AAResidue::appendTopology(Topology* t) const {
  if (numberOfPsAtoms <= 0) return;
  const int first = (int)t->atoms.size();
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    t->atoms.push_back(topologyAtom(psAtoms[i]));
    // A pseudo-atom at the centre of several atoms is named after its group
    // ("ARG2") and written as carbon.
    if (strcmp(psAtoms[i].name, v_psA_names_indexOrdered[psAtoms[i].psAtomType]) == 0)
      t->atoms.back().element = "C";
  }
  const bool linked = isRealResidue(next);
  if (linked && next->numberOfPsAtoms > 0) t->conects.push_back({psAtoms[0].serial, next->psAtoms[0].serial});
  // The type's bond table ends at an entry with a = -1; its indices, local to this residue, become
  // serials for CONECT and topology indices offset by first for bonds.
  for (const T_psA_bond* b = v_psA_bonds[residue_type]; b->a != -1; ++b)
    t->conects.push_back({psAtoms[b->a].serial, psAtoms[b->b].serial});
  for (const T_psA_bond* b = v_psA_bonds[residue_type]; b->a != -1; ++b)
    t->bonds.emplace_back(first + b->a, first + b->b);
  // first + numberOfPsAtoms is the index the next residue's first pseudo-atom gets when it is
  // appended right after this one.
  if (linked) t->bonds.emplace_back(first, first + numberOfPsAtoms);
}
