/*
 * Models one residue of the coarse protein chain: a C-alpha atom plus pseudo-atoms for the side
 * chain, kept both as global coordinates and as coordinates in a local frame built from the
 * neighbouring C-alphas. initialize() derives the local coordinates from the global ones, while
 * reCalc() after a C-alpha move rebuilds the frame and puts the pseudo-atoms back from the
 * unchanged local coordinates, so the side chain moves rigidly with its frame. confirm() and
 * turnBack() keep and restore a copy of every moved quantity for accepting or rejecting a trial.
 * saveCoordinates() fills the best coordinates, which are the ones the trajectory, PDB and bond
 * writers emit.
 */
#include "system/AAResidue.hpp"

#include "core/Error.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

AAResidue::~AAResidue() {
  delete[] psAtoms;
  delete[] psAtomsLocal;
  delete[] psAtomsLocalOld;
}

// Frees any earlier arrays first, so a second call does not leak; the three arrays always share
// the length n.
void AAResidue::allocatePsAtoms(int n) {
  delete[] psAtoms;
  delete[] psAtomsLocal;
  delete[] psAtomsLocalOld;
  numberOfPsAtoms = n;
  psAtoms = new Atom[n];
  psAtomsLocal = new Point3D[n];
  psAtomsLocalOld = new Point3D[n];
}

// The frame must come first because the local coordinates are projections onto it; confirm() then
// makes the old copies equal to the start, so an immediate turnBack() restores it.
void AAResidue::initialize() {
  calcVectors();
  calcLocalSideChainFromGlobal();
  confirm();
}

// The inverse of initialize(): local coordinates stay fixed and the global ones are rebuilt.
// Nothing is confirmed here; the caller follows with confirm() or turnBack().
void AAResidue::reCalc() {
  calcVectors();
  calcGlobalSideChainFromLocal();
}

static Point3D unitVector(const Point3D& v) { return v / v.length(); }

// The frame of residue i from the bisector-like vectors of its two C-alpha
// bonds: e1 along u - w, e2 along u + w, e3 completing a right-handed triple.
// Residues without both neighbours (the dummies) get a zero frame.
void AAResidue::calcVectors() {
  // Both bond vectors are kept for confirm()/turnBack(). Since u and w are unit vectors, (u -
  // w)·(u + w) = 0, so e1 and e2 are orthogonal and their cross product is already unit; e.g. u =
  // (1,0,0), w = (0,1,0) gives e1 = (1,-1,0)/√2, e2 = (1,1,0)/√2, e3 = (0,0,1).
  if (prev && next) {
    vecPrevCA = atomCA.coords - prev->atomCA.coords;
    vecNextCA = next->atomCA.coords - atomCA.coords;
    Point3D u = unitVector(vecPrevCA);
    Point3D w = unitVector(vecNextCA);
    localFrame[0] = unitVector(u - w);
    localFrame[1] = unitVector(u + w);
    localFrame[2] = localFrame[0].cross(localFrame[1]);
  } else {
    // With a zero frame the local coordinates become all zero and reCalc() puts every pseudo-atom
    // on the C-alpha.
    localFrame[0] = localFrame[1] = localFrame[2] = Point3D(0.0, 0.0, 0.0);
  }
}

void AAResidue::calcLocalSideChainFromGlobal() {
  // The frame is orthonormal, so the three dot products are the coordinates along its axes and
  // calcGlobalSideChainFromLocal() is the exact inverse.
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    Point3D d = psAtoms[i].coords - atomCA.coords;
    psAtomsLocal[i] = Point3D(d.dot(localFrame[0]), d.dot(localFrame[1]), d.dot(localFrame[2]));
  }
}

void AAResidue::calcGlobalSideChainFromLocal() {
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    const Point3D& l = psAtomsLocal[i];
    psAtoms[i].coords = atomCA.coords + localFrame[0] * l.x + localFrame[1] * l.y + localFrame[2] * l.z;
  }
}

// Snapshot of everything reCalc() and a C-alpha move change; turnBack() copies exactly these
// fields back.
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

// Only global coordinates get a best copy; the local ones and the frame do not.
void AAResidue::saveCoordinates() {
  atomCA.coordsBest = atomCA.coords;
  for (int i = 0; i < numberOfPsAtoms; ++i) psAtoms[i].coordsBest = psAtoms[i].coords;
}

// out needs room for numberOfPsAtoms pointers; only the pseudo-atoms are given, not atomCA.
// Returns how many were written.
int AAResidue::getAllAtomsPtrs(Atom** out) {
  for (int i = 0; i < numberOfPsAtoms; ++i) out[i] = &psAtoms[i];
  return numberOfPsAtoms;
}

// A negative residue_type marks a dummy residue; a null neighbour also counts as not real.
static bool isRealResidue(const AAResidue* r) { return r && r->residue_type >= 0; }

// Writes the best coordinates on the current line with no newline, so the caller ends the line; a
// failed write is reported and the loop goes on.
void AAResidue::writeToTrajectory(FILE* fp) {
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    const Point3D& c = psAtoms[i].coordsBest;
    if (fprintf(fp, " %.3lf %.3lf %.3lf", c.x, c.y, c.z) < 0)
      report("Error in writing current coordinates to trafl file\n");
  }
}

void AAResidue::writeToPDB(FILE* fp) {
  for (int i = 0; i < numberOfPsAtoms; ++i) {
    const Atom& a = psAtoms[i];
    if (fprintf(fp, "ATOM  %5d %4s %3s %c%4d    %8.3lf%8.3lf%8.3lf%6.2lf%6.2lf\n", a.serial, a.name,
                a.resName, a.chainId, a.resSeq, a.coordsBest.x, a.coordsBest.y, a.coordsBest.z, a.occupancy,
                a.bfactor) < 0)
      report("Error in writing output to pdb file\n");
  }
}

// Links this residue's first pseudo-atom to the next real residue's first, then the bonds of the
// residue-type table, which ends at an entry with a == -1 and indexes into psAtoms.
void AAResidue::addConnectsToPDB(FILE* fp) {
  if (numberOfPsAtoms <= 0) return;
  if (isRealResidue(next) && next->numberOfPsAtoms > 0) {
    if (fprintf(fp, "CONECT %4d %4d\n", psAtoms[0].serial, next->psAtoms[0].serial) < 0)
      report("Error in writing output to pdb file\n");
  }
  for (const T_psA_bond* b = v_psA_bonds[residue_type]; b->a != -1; ++b) {
    if (fprintf(fp, "CONECT %4d %4d\n", psAtoms[b->a].serial, psAtoms[b->b].serial) < 0)
      report("Error in writing output to pdb file\n");
  }
}

// currNumber is the running file index of this residue's first pseudo-atom. For example,
// currNumber 10, three atoms and a table bond (0,2) write "10 12", then the link to the next
// residue "10 13", and return 13.
int AAResidue::addBondsForProfl(FILE* bondsFile, int currNumber) {
  if (numberOfPsAtoms <= 0) return currNumber;
  for (const T_psA_bond* b = v_psA_bonds[residue_type]; b->a != -1; ++b) {
    if (fprintf(bondsFile, "%d %d\n", currNumber + b->a, currNumber + b->b) < 0)
      report("Error in writing output to bonds file\n");
  }
  if (isRealResidue(next)) {
    if (fprintf(bondsFile, "%d %d\n", currNumber, currNumber + numberOfPsAtoms) < 0)
      report("Error in writing output to bonds file\n");
  }
  return currNumber + numberOfPsAtoms;
}
