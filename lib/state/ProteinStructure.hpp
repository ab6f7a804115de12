#ifndef QUILLON_PROTEINSTRUCTURE_HPP
#define QUILLON_PROTEINSTRUCTURE_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Range.hpp"
#include "forcefield/ForceField.hpp"
#include "io/StructureModel.hpp"
#include "state/AAResidue.hpp"

// The protein part of a system: every protein chain as pseudo-atom residues in
// one array, each chain between a leading and a trailing dummy residue. The
// move (moves/ProteinMoves) changes it; the energy terms (energy/) read it.
class ProteinStructure final {
 public:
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

  // --- output ----------------------------------------------------------------
  // Appends the atoms, CONECT records and bonds of one chain to t; the bonds
  // number the chain's atoms from the count t already holds.
  void appendChainTopology(int chainIndex, Topology* t) const;

  // --- data ------------------------------------------------------------------
  int numberOfResidues = 0;
  int numberOfResidues_with_dummies = 0;
  Range* chains = nullptr;
  int numberOfChains = 0;
  std::vector<std::string> chainNames;  // identifier of each chain
  AAResidue* residues = nullptr;

  const ProteinTables* tables = nullptr;  // the force field's protein tables, not owned
};

#endif
