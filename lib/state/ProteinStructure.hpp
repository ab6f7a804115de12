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
  // The protein chains of the model as given to createFromModel.
  int numberOfModelChains() const;
  // Writes the atoms of a model chain, every segment of it, to atoms_ptrs;
  // returns their number.
  int get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex);

  // --- step bookkeeping --------------------------------------------------------
  virtual void saveBestStructure();
  virtual void revertMove(Range r);
  virtual void confirmMove(Range r);

  // --- output ----------------------------------------------------------------
  // Appends the atoms, CONECT records and bonds of one model chain to t, its
  // segments one after the other without a bond across a gap, under the
  // chain's own identifier; the bonds number the chain's atoms from the count
  // t already holds.
  void appendChainTopology(int chainIndex, Topology* t) const;

  // --- data ------------------------------------------------------------------
  int numberOfResidues = 0;
  int numberOfResidues_with_dummies = 0;
  // First and last real residue of each chain segment: a model chain without
  // gaps is one segment; one broken by gaps (ModelResidue::breakBefore) is
  // one segment per unbroken stretch, each between dummies of its own.
  Range* chains = nullptr;
  int numberOfChains = 0;  // segments
  // Segments firstSegment[c] .. firstSegment[c + 1] - 1 make the c-th model
  // chain, whose identifier is chainNames[c].
  std::vector<int> firstSegment;
  std::vector<std::string> chainNames;
  AAResidue* residues = nullptr;

  const ProteinTables* tables = nullptr;  // the force field's protein tables, not owned
};

#endif
