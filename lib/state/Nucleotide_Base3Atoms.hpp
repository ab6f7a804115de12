#ifndef QUILLON_NUCLEOTIDE_BASE3ATOMS_HPP
#define QUILLON_NUCLEOTIDE_BASE3ATOMS_HPP

#include <cstdio>

#include "io/Topology.hpp"
#include "state/Nucleotide.hpp"

// The nucleotide the system instantiates: the backbone of Nucleotide plus the
// base atoms C2 and C4/C6 and the base middle point MB, with the base held
// rigid in the local frame.
class Nucleotide_Base3Atoms : public Nucleotide {
 public:
  int getVersionId() const override { return 51; }
  void reCalc() override;
  void calcPairingVectors() override;
  // A conformer of the library (by the eta-theta class when the nucleotide
  // has both neighbours) replaces the base, drawn with rng.
  void changeBaseConformer(Rng48& rng) override;
  bool isBaseFixed() const override;

  void initialize();
  void calcLocalBaseFromGlobal();
  void calcGlobalBaseFromLocal();
  void calcMiddlePoint();

  void confirm();
  void turnBack();
  void saveCoordinates();

  // Writes P, C4', N, C2, C4/C6 into out; returns 5.
  int getAllAtomsPtrs(Atom** out);

  // Components of p - MB along pairingVectors (current / accepted state).
  void transfPointToLocalUsingParVectors(Point3D* out, const Point3D* p) const;
  void transfPointToLocalUsingParVectorsOld(Point3D* out, const Point3D* p) const;
  // The atom's position in this base's pairing frame, both on one state: Old
  // the accepted one, else the current one.
  template <bool Old>
  Point3D inPairingFrame(const Atom& atom) const {
    Point3D out;
    if (Old)
      transfPointToLocalUsingParVectorsOld(&out, &atom.coordsOld);
    else
      transfPointToLocalUsingParVectors(&out, &atom.coords);
    return out;
  }

  // Base-base energy (kT) of this base against other's (both directions when
  // bothDirections is set), current / accepted state.
  double calc_BaseBaseEnergyAfter(Nucleotide_Base3Atoms* other, int bothDirections);
  double calc_BaseBaseEnergyBefore(Nucleotide_Base3Atoms* other, int bothDirections);
  // Largest squared MB-MB distance (Å^2) at which the base-base excluded
  // volume grid is looked up, over all pairs of base types.
  static double maxBaseExVolCutoffSqr();
  // Grid lookups happen only below this absolute height above the base plane (Å).
  static constexpr double BASE_GRID_HEIGHT_LIMIT = 6.0;

  // Energy (kT) of other's C4' and P in this base's grids.
  double calc_BaseC4_BaseP_EnergyAfter(Nucleotide_Base3Atoms* other);
  double calc_BaseC4_BaseP_EnergyBefore(Nucleotide_Base3Atoms* other);

  // Appends P, C4', N, C2 and C4/C6 to t with their CONECT records (C4' to
  // the next P only when the next record is a real nucleotide) and their
  // bonds, numbered from the atoms t already holds.
  void appendTopology(Topology* t) const;

  Atom atomC2;
  Atom atomC4C6;  // C4 for C and U, C6 for A and G
  Atom atomMB;    // (N + C4/C6) / 2; never written
  Point3D C2Local, C2LocalOld;
  Point3D C4C6Local, C4C6LocalOld;
};

#endif
