#ifndef QUILLON_NUCLEOTIDE_HPP
#define QUILLON_NUCLEOTIDE_HPP

#include <cstdio>
#include <memory>

#include "core/Point3D.hpp"
#include "core/Rng48.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"
#include "state/Atom.hpp"

class Nucleotide_Base3Atoms;

// The backbone part of a coarse-grained nucleotide: P, C4', the glycosidic
// nitrogen, the local, pairing and phosphate frames and the pointers to the
// potentials that concern it. Every state the energies read exists twice:
// the current (trial) copy and the "Old" copy of the last accepted state.
class Nucleotide {
 public:
  Nucleotide() = default;
  virtual ~Nucleotide() = default;
  Nucleotide(const Nucleotide&) = delete;
  Nucleotide& operator=(const Nucleotide&) = delete;

  virtual int getVersionId() const { return 50; }
  virtual void reCalc() = 0;
  virtual void calcVectors();
  virtual void calcPhosVectors();
  virtual void calcPairingVectors() = 0;
  // Places a base conformer drawn from rng (see Nucleotide_Base3Atoms).
  virtual void changeBaseConformer(Rng48& rng) = 0;
  virtual bool isBaseFixed() const = 0;

  // Grid pointers by name from the store ("AC3.hist", "A-C4_3.hist", ...).
  void assignHistogramPtrs(const Histograms3D_ReadAndStore* store);
  // Ellipsoid pointers by name ("N_AU_N", ...); returns how many were found.
  int assignEllipsoidPtrs(const Ellipsoids_ReadAndStore* store);
  // conformerLibrary = libraries[baseType].
  void assignConformersPtr(const std::unique_ptr<RNAConformers_ReadAndStore>* libraries);

  void calcLocalNitrogenFromGlobal();
  void calcGlobalNitrogenFromLocal();
  // Pseudo-torsions (radians); 2.9 and 3.7 without both neighbours.
  double calcAngleEta() const;
  double calcAngleTheta() const;

  // Components of p - P along phosVectors (current / accepted state).
  Point3D transfPointToLocalUsingPhosVectors(const Point3D& p) const;
  Point3D transfPointToLocalUsingPhosVectorsOld(const Point3D& p) const;

  int baseType = -1;  // 0 A, 1 C, 2 G, 3 U; -1 dummy
  Atom atomC4;
  Atom atomP;
  Atom atomNitrogen;  // N9 for A and G, N1 for C and U
  Point3D nitrogenLocal, nitrogenLocalOld;

  // Tables of the force field (not owned).
  const Histogram3D* baseBaseHistograms[4] = {nullptr, nullptr, nullptr, nullptr};  // by partner type
  const Histogram3D* baseC4Histogram = nullptr;
  const Histogram3D* basePHistogram = nullptr;
  const Histogram3D* baseExVolHistogram = nullptr;
  const EllipsoidGauss3D* ellipsoids[4] = {nullptr, nullptr, nullptr, nullptr};
  const RNAConformers_ReadAndStore* conformerLibrary = nullptr;

  double distPC = 0.0, distPCOld = 0.0;      // |vecPC|, Å
  double distCP = 0.0, distCPOld = 0.0;      // |vecCP|, Å
  double anglePCP = 0.0, anglePCPOld = 0.0;  // P-C4'-P(next), radians
  double angleCPC = 0.0, angleCPCOld = 0.0;  // C4'-P(next)-C4'(next), radians

  Point3D localVectors[3], localVectorsOld[3];
  Point3D pairingVectors[3], pairingVectorsOld[3];
  Point3D phosVectors[3], phosVectorsOld[3];
  Point3D vecPC, vecPCOld;  // C4' - P
  Point3D vecCP, vecCPOld;  // P(next) - C4'

  Nucleotide_Base3Atoms* next = nullptr;  // null only for a dummy
  Nucleotide_Base3Atoms* prev = nullptr;  // null for the first of a chain

 protected:
  // Frame of two bond vectors: e1 = norm(a - b), e2 = norm(a + b), e3 = e1 x e2.
  static void buildFrame(const Point3D& u, const Point3D& w, Point3D* frame);
};

#endif
