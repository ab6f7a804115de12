#ifndef QUILLON_PROTEINSTRUCTURE_HPP
#define QUILLON_PROTEINSTRUCTURE_HPP

#include <cstdint>
#include <cstdio>

#include "core/Range.hpp"
#include "forcefield/ForceField.hpp"
#include "io/StructureModel.hpp"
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
  // Builds the chains of the model listed in v_chains_indices; with a force
  // field, the part then points to its protein tables (loaded if needed).
  void createFromModel(const StructureModel& model, int atomsConstraintsFlag, const int* v_chains_indices,
                       int n_indices, ForceField* forceField = nullptr);
  void allocateTables();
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

  const ProteinTables* tables = nullptr;  // the force field's protein tables, not owned

  double chainEnergy = 0.0, bestEnergy, chainEnergyOld = 0.0;
  double residuesInteractEnergy = 0.0, residuesInteractEnergyOld = 0.0;
  double localGeomEnergy = 0.0, localGeomEnergyOld = 0.0;
};

#endif
