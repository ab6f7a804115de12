#ifndef QUILLON_ENTIRESTRUCTURE_HPP
#define QUILLON_ENTIRESTRUCTURE_HPP

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Range.hpp"
#include "energy/EnergyTerm.hpp"
#include "energy/RnaLocalGeometry.hpp"
#include "forcefield/Histogram.hpp"
#include "io/SecondaryStructure.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureInput.hpp"
#include "io/Topology.hpp"
#include "io/read_pdb.hpp"
#include "state/Atom.hpp"
#include "state/Move.hpp"
#include "state/ProteinStructure.hpp"
#include "state/RNAStructure.hpp"

// Chain types of v_chainType_chainIndex.
constexpr int CHAIN_TYPE_PROTEIN = 1;
constexpr int CHAIN_TYPE_RNA = 2;

struct ChainTypeIndex {
  int32_t type;   // CHAIN_TYPE_PROTEIN or CHAIN_TYPE_RNA
  int32_t index;  // index among the chains of that part
};

// One simulated system: at most one RNA part and one protein part and the
// list of energy terms over them; built from a structure model. The
// Monte Carlo step that changes it, its random streams and its temperature
// belong to a Replica.
class EntireStructure {
 public:
  EntireStructure();
  ~EntireStructure();
  EntireStructure(const EntireStructure&) = delete;
  EntireStructure& operator=(const EntireStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  // Reads and prepares the structure file (loadStructure: PDB or mmCIF,
  // gzipped or not), classifies its chains and builds the parts; with a
  // force field, the parts and the RNA-protein term point to its tables
  // (loaded as they are first needed). Without one, only the layout is built
  // (enough for the writers).
  void createFromFile(const char* filename, int atomsConstraintsFlag, ForceField* forceField = nullptr,
                      const StructureInput& input = StructureInput());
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

  // --- restraints --------------------------------------------------------------
  // Terms a user adds after the set-up, before initializeEnergies(). Each
  // refuses, naming `source`, what does not fit the structure.
  // The base pairs of a secondary structure: positions count the RNA
  // chains' nucleotides joined in order; length is the structure's total.
  void addSecondaryStructureRestraints(const std::vector<BasePair>& pairs, int length, double weight,
                                       const std::string& source);
  // Distance restraints between atoms of RNA residues, found by chain,
  // residue number and insertion code.
  void addDistanceRestraints(const std::vector<DistanceRestraint>& restraints, const std::string& source);
  // The limiting sphere around the start structure's C4' centroid.
  void addLimitingSphere(double radius, double weight);
  // The penalty on beads of different nucleotides closer than distance Å.
  void addBeadClash(double distance, double weight);
  // The corrections of the RNA pair profiles, with a weight (the force
  // field's PairProfiles, loaded when first asked for).
  void addProfileCorrection(double weight);
  // Factors on the RNA local-geometry tables.
  void setLocalGeometryWeights(const RnaLocalGeometryTerm::Weights& weights);

  // --- energy ----------------------------------------------------------------
  // The energy of a system is the list of its terms, in the order each
  // part's energy sums them: protein local terms, protein pairs; RNA local
  // geometry, base-base, excluded volume; the RNA-protein interface (the
  // position restraints are part of each part's local terms). Adding a term
  // is one class and one line here.
  void buildEnergyTerms(const RnaProteinTables* rnaProteinTables);
  // Appends a term to the list and to the report; returns it.
  EnergyTerm* addTerm(std::unique_ptr<EnergyTerm> term);
  // The term of that name, or null.
  EnergyTerm* term(const std::string& name) const;
  // The sum of the trial values of a part's terms, in list order (kT).
  double partEnergy(Part part) const;

  // Full recomputation of every term's trial value; returns the total (kT),
  // summed protein, RNA, RNA-protein.
  double calcTotalEnergy();
  // The same from the coordinates alone: no term reads a value it kept.
  // The recomputation that checks the running total.
  double recalcTotalEnergy();
  // The trial values after move, updated incrementally from the accepted
  // ones by the terms the move concerns; returns the total (kT) as
  // currentEnergy() sums it.
  double energyOfMove(const Move& move);
  // The same in two steps (the two-stage acceptance): first only the local
  // terms (EnergyTerm::isLocal), then the others; each returns the total
  // with the terms computed so far changed (the others still at their
  // accepted values). A move rejected after the first step is discarded by
  // rejectMove as any other.
  double localEnergyOfMove(const Move& move);
  double remainingEnergyOfMove(const Move& move);
  // The total of the trial values (kT), summed RNA-protein, RNA, protein.
  double currentEnergy() const;
  // The move's trial state becomes the accepted one / is discarded, in the
  // part that moved and in the terms the move concerns.
  void acceptMove(const Move& move);
  void rejectMove(const Move& move);
  // Copies the current coordinates into the best ones.
  void saveBestStructure();
  // The parts' blocks of the energy report: each part's energy and its terms'
  // lines.
  void showEnergyDetails() const;

  // --- output ----------------------------------------------------------------
  // The best coordinates (coordsBest) of every atom in topology order.
  void bestCoordinates(std::vector<Point3D>* out) const;
  // The best coordinates of the chain-end atoms of every segment (the
  // C-alphas beside a protein segment's ends, the P and C4' after an RNA
  // segment's last nucleotide), with the residue each adjoins.
  void bestChainEnds(std::vector<ChainEndAtom>* out) const;
  // The same of the current coordinates (coords): the state the run has
  // reached.
  void currentCoordinates(std::vector<Point3D>* out) const;
  void currentChainEnds(std::vector<ChainEndAtom>* out) const;
  // The indices, in topology order, of the atoms of the RNA chains: the
  // points of a trajectory frame that are nucleotide beads.
  std::vector<int> rnaPointIndices() const;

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
  Topology topology;                               // every written atom, chain by chain in input order
  std::vector<std::unique_ptr<EnergyTerm>> terms;  // none without a force field
  std::vector<EnergyTerm*> reportOrder;            // the terms in the order of the report
  // The RNA part's energy (kT) when its best coordinates were last saved:
  // an accepted move that lowers it below this saves them again.
  double rnaBestEnergy = DBL_MAX;
  double limitingSphereEnergy = 0.0;  // reported with two or more RNA chains when no sphere term is set

 private:
  struct ChainEnd {
    int residueAtom;     // topology index of an atom of the residue it adjoins
    const char* name;    // "P", "C4'" or "CA"
    const Atom* atom;    // the dummy's atom
  };
  std::vector<ChainEnd> chainEnds_;
  ForceField* forceField_ = nullptr;  // the tables' owner, when set up with one

  // The outputs' coordinates: the best (coordsBest) or current (coords) ones.
  void coordinatesOf(Point3D Atom::*which, std::vector<Point3D>* out) const;
  void chainEndsOf(Point3D Atom::*which, std::vector<ChainEndAtom>* out) const;
  // The changes of a move by the terms of the kinds given (in stage and list
  // order); returns currentEnergy().
  enum class TermKinds { All, Local, NonLocal };
  double changeOfMove(const Move& move, TermKinds kinds);
};

#endif
