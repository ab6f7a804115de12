#ifndef QUILLON_PROTEINSTRUCTURE_HPP
#define QUILLON_PROTEINSTRUCTURE_HPP

#include <cstdint>
#include <cstdio>

#include "core/Range.hpp"
#include "forcefield/Histogram.hpp"
#include "io/read_pdb.hpp"
#include "system/AAResidue.hpp"

// The protein part of a system: every protein chain as pseudo-atom residues in
// one array, each chain between a leading and a trailing dummy residue. Keeps
// its energy incrementally; the move (moves/ProteinMoves) changes it.
class ProteinStructure final {
 public:
  static constexpr int N_TYPE_PAIRS = 400;
  static constexpr int N_PS_TYPES = 64;

  ProteinStructure();
  virtual ~ProteinStructure();
  ProteinStructure(const ProteinStructure&) = delete;
  ProteinStructure& operator=(const ProteinStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  void createFromPDB(T_read_pdb* input_pdb, int atomsConstraintsFlag, int* v_chains_indices, int n_indices);
  void allocateTables();
  void readHistograms();
  int calcNumberOfAtoms() const;
  int get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex);

  // --- step bookkeeping --------------------------------------------------------
  virtual void saveBestStructure();
  virtual void revertMove(Range r);
  virtual void confirmMove(Range r);
  virtual void showEnergyDetails();

  // --- energy ----------------------------------------------------------------
  double calcTotalEnergy();
  double calcPartialUpdateEnergy(Range range);
  double calc_Tors_x_R13_energy_after(Range range);
  double calc_Tors_x_R13_energy_before(Range range);
  double calc_Tors_x_R14_energy_after(Range range);
  double calc_Tors_x_R14_energy_before(Range range);
  double calcLocalGeomEnergyAfter(Range range);
  double calcLocalGeomEnergyBefore(Range range);
  double calcResidueResidueEnergyAfter(const AAResidue* residue1, const AAResidue* residue2) const;
  double calcResidueResidueEnergyBefore(const AAResidue* residue1, const AAResidue* residue2) const;
  double calcResiduesInteractEnergyAfter(Range range);
  double calcResiduesInteractEnergyBefore(Range range);
  void calcTotalLocalGeomEnergy();
  void calcTotalResiduesInteractEnergy();
  void calcPartialUpdateLocalGeomEnergy(Range range);
  void calcPartialUpdateResiduesInteractEnergy(Range range);

  // --- output ----------------------------------------------------------------
  // Appends the atoms, CONECT records and bonds of one chain to t; the bonds
  // number the chain's atoms from the count t already holds.
  void appendChainTopology(int chainIndex, Topology* t) const;

  // --- data ------------------------------------------------------------------
  int numberOfResidues = 0;
  int numberOfResidues_with_dummies = 0;
  Range* chains = nullptr;
  int numberOfChains = 0;
  AAResidue* residues = nullptr;

  Histogram2D* histograms_Tors_x_R14 = nullptr;  // [i*20 + j]
  Histogram2D* histograms_TorsFw_x_R13 = nullptr;
  Histogram2D* histograms_TorsBw_x_R13 = nullptr;
  double (*interactVals)[N_PS_TYPES] = nullptr;  // contact energy, kT
  double (*minDists)[N_PS_TYPES] = nullptr;      // Å
  double (*cntDists)[N_PS_TYPES] = nullptr;      // Å
  double (*minDistsSqr)[N_PS_TYPES] = nullptr;   // (0.9 minDists)^2
  double (*cntDistsSqr)[N_PS_TYPES] = nullptr;   // cntDists^2

  double chainEnergy = 0.0, bestEnergy, chainEnergyOld = 0.0;
  double residuesInteractEnergy = 0.0, residuesInteractEnergyOld = 0.0;
  double localGeomEnergy = 0.0, localGeomEnergyOld = 0.0;
};

#endif
