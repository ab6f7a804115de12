#ifndef QUILLON_ENTIRESTRUCTURE_HPP
#define QUILLON_ENTIRESTRUCTURE_HPP

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Range.hpp"
#include "forcefield/Histogram.hpp"
#include "io/Topology.hpp"
#include "io/read_pdb.hpp"
#include "system/Atom.hpp"
#include "system/Move.hpp"
#include "system/ProteinStructure.hpp"
#include "system/RNAStructure.hpp"

// Chain types of v_chainType_chainIndex.
constexpr int CHAIN_TYPE_PROTEIN = 1;
constexpr int CHAIN_TYPE_RNA = 2;

struct ChainTypeIndex {
  int32_t type;   // CHAIN_TYPE_PROTEIN or CHAIN_TYPE_RNA
  int32_t index;  // index among the chains of that part
};

// One simulated system: at most one RNA part and one protein part, the
// RNA-protein term and the energy of the whole; built from a PDB file. The
// Monte Carlo step that changes it, its random streams and its temperature
// belong to a Replica.
class EntireStructure {
 public:
  static constexpr int MAX_N_CHAINS = 52;

  EntireStructure();
  ~EntireStructure();
  EntireStructure(const EntireStructure&) = delete;
  EntireStructure& operator=(const EntireStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  // Reads the PDB file, classifies its chains and builds the parts; with a
  // force field, the parts and the RNA-protein term point to its tables
  // (loaded as they are first needed). Without one, only the layout is built
  // (enough for the writers).
  void createFromPDB(const char* filename, int atomsConstraintsFlag, ForceField* forceField = nullptr);
  // The same from a structure model, whatever file it was read from.
  void createFromModel(const StructureModel& model, int atomsConstraintsFlag,
                       ForceField* forceField = nullptr);
  // CHAIN_TYPE_RNA for a chain of nucleotides (P and C4' in every residue),
  // CHAIN_TYPE_PROTEIN for one of amino acids (CA in every residue); every
  // other chain ends the set-up with a message.
  int derive_chainType(const ModelChain& chain);
  int calcNumberOfAtoms();
  void allocateTables();
  // The energies of the start: a full recomputation, accepted as they are,
  // and the best coordinates set to the start. Returns the total (kT).
  double initializeEnergies();

  // --- energy ----------------------------------------------------------------
  // Full recomputation of every part's trial energy; returns the total (kT),
  // summed protein, RNA, RNA-protein.
  double calcTotalEnergy();
  // The trial energies after move, updated incrementally from the accepted
  // ones; returns the total (kT) as currentEnergy() sums it.
  double energyOfMove(const Move& move);
  // The total of the trial energies (kT), summed RNA-protein, RNA, protein.
  double currentEnergy() const;
  // The move's trial state becomes the accepted one / is discarded.
  void acceptMove(const Move& move);
  void rejectMove(const Move& move);
  // Copies the current coordinates into the best ones.
  void saveBestStructure();
  // Each part's lines of the energy report.
  void showEnergyDetails();

  // --- RNA-protein term --------------------------------------------------------
  double proteinRNA_calcTotalEnergy();
  double proteinRNA_calcPartialUpdateTotalEnergy(Range proteinRange, Range rnaRange);
  double proteinRNA_calc_P_psAtom_energyAfter(Range proteinRange, Range rnaRange);
  double proteinRNA_calc_P_psAtom_energyBefore(Range proteinRange, Range rnaRange);

  // --- output ----------------------------------------------------------------
  // The best coordinates (coordsBest) of every atom in topology order.
  void bestCoordinates(std::vector<Point3D>* out) const;

  // --- data ------------------------------------------------------------------
  RNAStructure* rnaStruct = nullptr;
  ProteinStructure* proteinStruct = nullptr;
  Atom** atomPtrs = nullptr;  // every atom, chain by chain in input order
  int numberOfAtoms = 0;
  ChainTypeIndex* v_chainType_chainIndex = nullptr;
  int numberOfChains = 0;
  int totalResidues_with_dummies = 0;
  double x_rna_frc = 0.0;
  double x_protein_frc = 0.0;
  Topology topology;  // every written atom, chain by chain in input order
  double proteinRNA_energy = 0.0;
  double proteinRNA_energyAccepted = 0.0;
  const Histogram3D* proteinRNA_grids = nullptr;  // 64, by pseudo-atom type; the force field's

 private:
  // Each part's whole span (firstMoved .. lastMoved), the range of the part
  // that does not move in the RNA-protein term.
  Range rnaWhole() const;
  Range proteinWhole() const;
};

#endif
