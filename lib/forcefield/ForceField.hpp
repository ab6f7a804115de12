#ifndef QUILLON_FORCEFIELD_HPP
#define QUILLON_FORCEFIELD_HPP

#include <memory>
#include <vector>

#include "forcefield/DataDir.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"

// The potential tables of the RNA part.
struct RnaTables {
  Histogram1D distPC, distCP;      // bonds P-C4' and C4'-P(next), by distance (Å)
  Histogram1D anglePCP, angleCPC;  // flat angles, by angle (radians)
  Histogram2D etaTheta;            // pseudo-torsions, scaled by ETA_THETA_WEIGHT at loading
  std::unique_ptr<RNAConformers_ReadAndStore> conformers[4];  // base conformers of A, C, G, U
  std::unique_ptr<Histograms3D_ReadAndStore> grids;           // base-base, base-backbone, base volume
  std::unique_ptr<Ellipsoids_ReadAndStore> ellipsoids;        // base-pair middle points

  // The default weight of the eta-theta table.
  static constexpr double ETA_THETA_WEIGHT = 0.4;
};

// Corrections of the RNA potentials between two nucleotides that are no
// sequence neighbours, derived by iterative Boltzmann inversion
// (scripts/refine_profiles.py): over three distances (C4'-C4', P-P, the
// closest two base beads), and over where the other nucleotide's C4' and P
// lie around a base (x: distance in the base's plane from its middle point,
// y: height along its normal, in the frame of the base-backbone grids).
// Zero outside each profile's range.
struct PairProfiles {
  Histogram1D c4c4, pp, bases;
  Histogram2D baseC4, baseP;
};

// The potential tables of the protein part.
struct ProteinTables {
  static constexpr int N_TYPE_PAIRS = 400;
  static constexpr int N_PS_TYPES = 64;

  // Torsion against distance maps of residue-type pairs, [i * 20 + j].
  std::vector<Histogram2D> torsR14, torsFwR13, torsBwR13;
  // Pseudo-atom type pairs: contact energy (kT), minimum and contact
  // distances (Å) and the squared gates derived from them.
  double interactVals[N_PS_TYPES][N_PS_TYPES] = {};
  double minDists[N_PS_TYPES][N_PS_TYPES] = {};
  double cntDists[N_PS_TYPES][N_PS_TYPES] = {};
  double minDistsSqr[N_PS_TYPES][N_PS_TYPES] = {};  // (0.9 minDists)^2
  double cntDistsSqr[N_PS_TYPES][N_PS_TYPES] = {};  // cntDists^2

  // Fills the squared gates from minDists and cntDists.
  void deriveGates();
};

// The grids of a protein pseudo-atom in a phosphate's frame, by type.
struct RnaProteinTables {
  Histogram3D grids[ProteinTables::N_PS_TYPES];
};

// Every table of the data directory, loaded once per process when a system
// first needs it and read-only from then on: every replica, thread and part
// points into the same tables. Loading prints what it reads and ends with an
// Error on a faulty file. Systems are set up one after another, so loading is
// never concurrent.
class ForceField {
 public:
  explicit ForceField(DataDir dir);
  ~ForceField();
  ForceField(const ForceField&) = delete;
  ForceField& operator=(const ForceField&) = delete;

  const DataDir& dataDir() const { return dir_; }
  const RnaTables& rna();
  const ProteinTables& protein();
  const RnaProteinTables& rnaProtein();
  // The RNA pair profiles (data/rna/profile_*.data), loaded when first asked
  // for: only runs that weigh them in read them.
  const PairProfiles& pairProfiles();

 private:
  DataDir dir_;
  std::unique_ptr<RnaTables> rna_;
  std::unique_ptr<ProteinTables> protein_;
  std::unique_ptr<RnaProteinTables> rnaProtein_;
  std::unique_ptr<PairProfiles> pairProfiles_;
};

#endif
