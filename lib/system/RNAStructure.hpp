#ifndef QUILLON_RNASTRUCTURE_HPP
#define QUILLON_RNASTRUCTURE_HPP

#include <cstdint>
#include <cstdio>

#include "core/NeighbourGrid.hpp"
#include "core/Range.hpp"
#include "forcefield/ForceField.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"
#include "io/StructureModel.hpp"
#include "io/Topology.hpp"
#include "system/Atom.hpp"
#include "system/Nucleotide_Base3Atoms.hpp"

// Soft, linearly ramped repulsion between two atoms: maxPenalty inside the
// hard core (ratio x contact distance), 0 at or beyond the contact distance.
class PairWiseEXVolume {
 public:
  PairWiseEXVolume() = default;
  PairWiseEXVolume(double d0, double inp_hard_core_ratio, double maxPenalty);

  // Energy (kT) at a squared distance r2 (Å^2).
  double getEnergyValueFromSqrDist(double r2) const {
    if (r2 > contactDistanceSqr) return 0.0;
    if (r2 < hardCoreDistanceSqr) return maxPenalty;
    return maxPenalty * (contactDistance - std::sqrt(r2)) / rampWidth;
  }

  double contactDistance = 0.0;      // d0, Å
  double hardCoreDistance = 0.0;     // ratio * d0, Å
  double rampWidth = 0.0;            // d0 - hard core, Å
  double contactDistanceSqr = 0.0;   // Å^2
  double hardCoreDistanceSqr = 0.0;  // Å^2
  double maxPenalty = 0.0;           // kT
};

// A pair of nucleotide indices of bases in contact.
struct BasesInContact {
  int32_t i;
  int32_t l;
};

// The RNA part of a system: every RNA chain as coarse-grained nucleotides in
// one array, each chain followed by one dummy record that carries the P after
// its last nucleotide. Owns the RNA potentials and keeps its energy
// incrementally; the moves (moves/RnaMoves) change it.
class RNAStructure final {
 public:
  static constexpr int MAX_N_CHAINS = 52;
  static constexpr int N_EXVOLUME_POTENTIALS = 10;
  // Edge of the neighbour-grid cells (Å): at least the widest pair gate, the
  // 17 Å nitrogen-nitrogen gate of the excluded-volume pass.
  static constexpr double NEIGHBOUR_CELL_SIZE = 17.5;
  // Contact-table entries per nucleotide allocated at set-up: the nucleotides
  // within 15 Å of a base are bounded by packing, far below this.
  static constexpr int CONTACTS_PER_NUCLEOTIDE = 64;

  RNAStructure();
  virtual ~RNAStructure();
  RNAStructure(const RNAStructure&) = delete;
  RNAStructure& operator=(const RNAStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  void allocateTables();
  // Builds the chains of the model listed in chainIndices; with a force
  // field, the nucleotides then point to its RNA tables (loaded if needed).
  void createFromModel(const StructureModel& model, int atomsConstraintsFlag, const int* chainIndices,
                       int count, ForceField* forceField = nullptr);
  // Points every nucleotide to the tables and decides the base-base reach.
  void attachTables(const RnaTables& rnaTables);
  int calcNumberOfAtoms() const;
  Nucleotide_Base3Atoms* get_chainBegin_ptr(int chainIndex);
  int get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex);

  // --- step bookkeeping ------------------------------------------------------
  // Copies the current coordinates into the best ones: every nucleotide the
  // first time (and with useReferenceEnergy), afterwards only the nucleotides
  // that a move, confirmMove or revertMove touched since the last copy.
  virtual void saveBestStructure();
  virtual void revertMove(Range r);
  virtual void confirmMove(Range r);

  // --- energy ----------------------------------------------------------------
  void calcTotalEnergy();
  void calcPartialUpdateEnergy(Range range);
  virtual double calcTotalBasicChainEnergy();
  virtual void calcPartialBasicChainEnergy(Range range);
  virtual void showEnergyDetails();

  void calcTotalLocalGeomEnergy();
  void calcPartialLocalGeomEnergy(Range range);
  double calcLocalGeomEnergyAfter(Range range);
  double calcLocalGeomEnergyBefore(Range range);
  void addEtaThetaEnergy(double* e, int s, int T, Point3D Atom::*slot) const;
  double restraintEnergy(int f, int L, double (Atom::*penalty)() const) const;

  void calcTotalExVolumeEnergy();
  void calcPartialExVolumeEnergy(Range range);
  double calcExVolumeEnergyAfter(Range range);
  double calcExVolumeEnergyBefore(Range range);

  void calcTotalBasePairingEnergy();
  void calcPartialBasePairingEnergy();
  // Decides, from the base-base grids the nucleotides point to, how far apart
  // two bases can be and still have base-base energy (baseBaseReach); called
  // once the grids are attached.
  void decideBaseBaseReach();
  double calcBasePairingEnergyAfter(int i, int l);
  double calcBasePairingEnergyBefore(int i, int l);
  double calcTotalShortStackingEnergy();

  // --- output ----------------------------------------------------------------
  // Appends the atoms, CONECT records and bonds of one chain to t; the bonds
  // number the chain's atoms from the count t already holds.
  void appendChainTopology(int chainIndex, Topology* t) const;

  // --- data ------------------------------------------------------------------
  PairWiseEXVolume exVolumePotentials[N_EXVOLUME_POTENTIALS];
  int numberOfNucleotides = 0;
  int numberOfNucleotides_with_dummies = 0;
  Range* chains = nullptr;  // first and last real nucleotide of each chain
  int numberOfChains = 0;
  Nucleotide_Base3Atoms* nucleotides = nullptr;
  Atom** backbone = nullptr;  // 2 per real nucleotide: P, C4'
  Atom** atoms = nullptr;     // 5 per real nucleotide: P, C4', N, C2, C4/C6
  BasesInContact* basesInContactBefore = nullptr;
  BasesInContact* basesInContactAfter = nullptr;
  int numberOfContactsBefore = 0;
  int numberOfContactsAfter = 0;
  int contactsCapacity = 0;  // entries of each contact table
  // Enlarges both contact tables to hold at least `needed` entries, keeping
  // their contents (only a structure packed beyond any real density gets here).
  void growContactTables(int needed);

  // Pair search. The pair terms find their partners through neighbour grids
  // unless useReferenceEnergy is set, which selects the plain scans over every
  // pair; both give the same pairs in the same order, hence the same values.
  bool useReferenceEnergy = false;
  // Below this many nucleotides a scan over the whole chain costs no more than
  // visiting the 27 cells around a nucleotide, and the pair terms scan.
  int scanBelowNucleotides = 100;
  bool usePairGrids() const { return !useReferenceEnergy && numberOfNucleotides >= scanBelowNucleotides; }
  // Nitrogens of every real nucleotide at their accepted positions
  // (coordsOld): rebuilt by the full recomputation, kept up to date by
  // confirmMove; used by the incremental update while valid.
  NeighbourGrid acceptedNitrogenGrid;
  bool acceptedNitrogenGridValid = false;
  // Current positions, rebuilt by each full recomputation.
  NeighbourGrid scratchGrid;
  int* neighbourCandidates = nullptr;  // numberOfNucleotides_with_dummies entries
  // Nucleotides touched since the best coordinates were last saved.
  void markChangedSinceBest(int first, int last);
  bool everythingChangedSinceBest = true;
  int numberOfChangedSinceBest = 0;
  int* changedSinceBest = nullptr;              // numberOfNucleotides_with_dummies entries
  unsigned char* isChangedSinceBest = nullptr;  // one flag per record
  // Largest base-base distance (MB to MB, Å) at which a pair of bases can have
  // non-zero base-base energy; negative when undecided or unbounded (a grid
  // with a non-zero out-of-grid value), and then the full base-base sum scans
  // every pair.
  double baseBaseReach = -1.0;

  const RnaTables* tables = nullptr;  // the force field's RNA tables, not owned

  // Energies, kT: current and last accepted.
  double localGeomEnergy = 0.0, localGeomEnergyOld = 0.0;
  double exVolumeEnergy = 0.0, exVolumeEnergyOld = 0.0;
  double basePairingEnergy = 0.0, basePairingEnergyOld = 0.0;
  double chainEnergy = 0.0, chainEnergyOld = 0.0;
  double limitingSphereEnergy = 0.0;  // reported only; never computed
  double bestEnergy;
};

#endif
