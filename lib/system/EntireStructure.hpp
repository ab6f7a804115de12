#ifndef QUILLON_ENTIRESTRUCTURE_HPP
#define QUILLON_ENTIRESTRUCTURE_HPP

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Range.hpp"
#include "forcefield/Histogram.hpp"
#include "io/PdbWriter.hpp"
#include "io/Topology.hpp"
#include "io/Trajectory.hpp"
#include "io/read_pdb.hpp"
#include "simulation/InputParam.hpp"
#include "system/Atom.hpp"
#include "system/ProteinStructure.hpp"
#include "system/RNAStructure.hpp"

// Chain types of v_chainType_chainIndex.
constexpr int CHAIN_TYPE_PROTEIN = 1;
constexpr int CHAIN_TYPE_RNA = 2;

struct ChainTypeIndex {
  int32_t type;   // CHAIN_TYPE_PROTEIN or CHAIN_TYPE_RNA
  int32_t index;  // index among the chains of that part
};

// One simulated system: at most one RNA part and one protein part, the Monte
// Carlo step over both, the RNA-protein term and every output file.
class EntireStructure {
 public:
  static constexpr int MAX_N_CHAINS = 52;

  EntireStructure();
  ~EntireStructure();
  EntireStructure(const EntireStructure&) = delete;
  EntireStructure& operator=(const EntireStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  void initialize(InputParam p);
  // Reads the PDB file, classifies its chains and builds the parts; their
  // generators are seeded with runSeed.
  void createFromPDB(const char* filename, int atomsConstraintsFlag, int64_t runSeed = 0);
  int derive_chainType(T_read_pdb* input_pdb, int curr_chainIndex);
  int calcNumberOfAtoms();
  void allocateTables();
  void readHistograms();

  // --- Monte Carlo step ------------------------------------------------------
  void simulationStep();
  bool makeDecision();
  void calcTotalEnergy();
  virtual void saveBestStructure();
  virtual void terminateTasks();
  virtual void showEnergyDetails();

  // --- RNA-protein term --------------------------------------------------------
  double proteinRNA_calcTotalEnergy();
  double proteinRNA_calcPartialUpdateTotalEnergy(Range proteinRange, Range rnaRange);
  double proteinRNA_calc_P_psAtom_energyAfter(Range proteinRange, Range rnaRange);
  double proteinRNA_calc_P_psAtom_energyBefore(Range proteinRange, Range rnaRange);

  // --- outputs ---------------------------------------------------------------
  void initializeOutput(const char* output, int curr_ReplicaIndex);
  void createProflBondsFile();
  void saveToTrajectory();
  void saveToPDB();
  void writeSecondStrcToFile() {}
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
  TrajectoryWriter trajectory;
  char* outputBaseName = nullptr;
  int replicaNumber = 1;
  double temperature = 0.0;  // kT
  int writeNumber = 1;
  double totalEnergy = 0.0;       // kT
  double energyBeforeMove = 0.0;  // kT
  double bestEnergy = 0.0;        // kT, lowest since the last frame
  double proteinRNA_energy = 0.0;
  double proteinRNA_energyAccepted = 0.0;
  int64_t movesConfirmedAtFirst = 0;
  int64_t movesConfirmedLater = 0;
  Histogram3D* proteinRNA_grids = nullptr;  // 64, by pseudo-atom type
};

#endif
