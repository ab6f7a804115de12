#ifndef QUILLON_AARESIDUE_HPP
#define QUILLON_AARESIDUE_HPP

#include <cstdio>

#include "core/Point3D.hpp"
#include "state/Atom.hpp"

// A coarse-grained amino-acid residue: its C-alpha and up to five side-chain
// pseudo-atoms (centroids of heavy-atom groups) that ride rigidly on a local
// frame built from three consecutive C-alpha positions.
class AAResidue {
 public:
  AAResidue() = default;
  ~AAResidue();
  AAResidue(const AAResidue&) = delete;
  AAResidue& operator=(const AAResidue&) = delete;

  // Creates psAtoms and the local coordinate arrays for n pseudo-atoms.
  void allocatePsAtoms(int n);

  void initialize();  // calcVectors, calcLocalSideChainFromGlobal, confirm
  void reCalc();      // calcVectors, calcGlobalSideChainFromLocal
  void calcVectors();
  void calcLocalSideChainFromGlobal();
  void calcGlobalSideChainFromLocal();
  void confirm();
  void turnBack();
  void saveCoordinates();
  int getAllAtomsPtrs(Atom** out);

  // Appends the pseudo-atoms to t with their CONECT records and bonds (the
  // link to the next residue only when it is a real one), numbered from the
  // atoms t already holds.
  void appendTopology(Topology* t) const;

  int residue_type = -1;  // 0-19; -1 for a dummy
  Atom atomCA;
  Atom* psAtoms = nullptr;          // owned; psAtoms[0] is the C-alpha pseudo-atom
  Point3D* psAtomsLocal = nullptr;  // owned; fixed after set-up
  Point3D* psAtomsLocalOld = nullptr;
  int numberOfPsAtoms = 0;
  Point3D localFrame[3], localFrameOld[3];
  Point3D vecPrevCA, vecPrevCAOld;
  Point3D vecNextCA, vecNextCAOld;
  AAResidue* next = nullptr;
  AAResidue* prev = nullptr;
  AAResidue* nextNext = nullptr;
  AAResidue* prevPrev = nullptr;
};

#endif
