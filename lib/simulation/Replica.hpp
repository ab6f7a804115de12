#ifndef QUILLON_REPLICA_HPP
#define QUILLON_REPLICA_HPP

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "build/AllAtom.hpp"
#include "core/Rng48.hpp"
#include "io/Snapshot.hpp"
#include "io/Trajectory.hpp"
#include "moves/RnaMoves.hpp"
#include "simulation/InputParam.hpp"
#include "simulation/RunSummary.hpp"
#include "system/EntireStructure.hpp"

// One simulated copy of a system: its state, its random streams and its
// temperature, with the counters and the output files of its run. The
// annealing driver runs one; replica exchange runs several at fixed
// temperatures and swaps the temperatures between them.
// The secondary structure of -s: the sequence file's chains and pairs, the
// pairs of -S instead when it is given.
SecondaryStructure sequenceInput(const InputParam& p);
// The structure the run starts from: the input file of -p/-P, read and
// prepared with the record's options (the summary goes to standard error),
// or the model the builder makes for the secondary structure of -s, with
// the templates of the data directory.
StructureModel loadInputStructure(const InputParam& p, const DataDir& data);

class Replica {
 public:
  Replica() = default;
  Replica(const Replica&) = delete;
  Replica& operator=(const Replica&) = delete;

  // Builds the system from input (or, when null, from the input file of p,
  // read here) on the tables of forceField,
  // seeds the move streams with p.randomSeed, computes the start energies
  // and opens the outputs. The part choice and the Metropolis test draw from
  // stepStream, which may be shared with other replicas. A start structure
  // with atoms at one point or absurdly far out (refuseDegenerateGeometry),
  // or whose energy is not a finite number, is refused.
  void initialize(const InputParam& p, Rng48* stepStream, ForceField& forceField,
                  const StructureModel* input = nullptr);

  // One iteration: a full energy recomputation, then as many move attempts as
  // the system has records (dummies included), each accepted or refused by
  // the Metropolis test at the replica's temperature.
  void simulationStep();
  // The Metropolis test of energyBeforeMove -> totalEnergy: downhill is
  // accepted without a draw; otherwise accepted when exp(-dE / kT) is at
  // least the next number of the step stream.
  bool makeDecision();
  // The two-stage test of move (twoStageAcceptance): the local terms'
  // change first, the others' only if it passes; totalEnergy holds the
  // total with the terms computed so far.
  bool makeTwoStageDecision(const Move& move);
  // The Metropolis test of one stage, before -> after, counted nowhere:
  // downhill passes without a draw.
  bool passes(double before, double after);
  // Counts an accepted move: downhill over the whole move (energyBeforeMove
  // -> totalEnergy), or accepted by a draw.
  void countAccepted();

  // --- outputs ---------------------------------------------------------------
  // The configuration's move fractions, local-geometry weights and
  // limiting sphere; nothing changes for the keys that are absent.
  void applyConfiguration(const InputParam& p);
  // The secondary-structure (-S) and distance (-r) restraints, on the
  // chains of the start model.
  void applyRestraints(const InputParam& p, const StructureModel& model);
  // Sets the base name of the outputs ("./name", or "./name_NN" for replica
  // index NN - 1), opens the trajectory and writes the bonds list. With
  // inDirectory, a directory part of output is kept ("runs/name": the
  // directory must exist); otherwise it is dropped and the outputs go to the
  // working directory. A name that is a directory ("", ".", "..", "runs/")
  // is refused. With run given, the outputs are checked before anything is
  // written (checkOutputsBeforeWriting).
  void initializeOutput(const char* output, int curr_ReplicaIndex, bool inDirectory = false,
                        const InputParam* run = nullptr);
  // Ends the program when an output of the run (the trajectory, the bonds
  // list, the run record, snapshot 1, with -l any numbered snapshot, the
  // final state; of every replica; and the run summary) is one
  // of its input files (-p, -P, -s, -c, -S, -r), naming both, or when
  // another run holds the trajectory of one of the replicas.
  void checkOutputsBeforeWriting(const InputParam& p, const std::string& runBase) const;
  // "_01" for replica index 0.
  static std::string replicaSuffix(int replicaIndex);
  // Writes the best coordinates as the next trajectory frame, with the lowest
  // energy since the last frame. A frame is never written with an energy
  // that is not a finite number: the run stops instead, naming the
  // iteration and the term (so do the snapshots).
  void saveToTrajectory();
  // Writes the best coordinates as "<base>-<frame>.pdb".
  void saveToPDB();
  // Writes the current state, where the run ended, as "<base>-final.pdb"
  // (".cif" when the snapshots are mmCIF), with its recomputed energy.
  void saveFinalState();
  std::string finalStatePath() const;
  void writeSecondStrcToFile() {}
  // The energy report of a frame: heading, then the energies of the
  // current state. It goes to the replica's log ("<base>.log"), one block
  // per frame, and with reportFramesOnStderr to standard error as well.
  void reportFrame(const std::string& heading);
  // The energy report on standard error.
  void showEnergyDetails();
  // Prints the running total and a full recomputation of it.
  void terminateTasks();

  EntireStructure system;
  RnaMoveFractions rnaFractions;
  RnaStreams rnaStreams;
  Rng48 proteinStream;
  Rng48* stepStream = nullptr;  // part choice and Metropolis test, not owned

  double temperature = 0.0;  // kT
  int replicaNumber = 1;
  int writeNumber = 1;
  double totalEnergy = 0.0;       // kT, trial state
  double energyBeforeMove = 0.0;  // kT
  double bestEnergy = 0.0;        // kT, lowest since the last frame
  int64_t iterationsDone = 0;     // simulation steps since initialize()
  int64_t movesConfirmedAtFirst = 0;
  int64_t movesConfirmedLater = 0;
  MoveStatistics moves;  // attempts and accepted moves of each kind
  // TWO_STAGE_ACCEPTANCE: each move passes a Metropolis test on the change of
  // the local terms first and, only then, a second one on the change of the
  // others (delayed acceptance). The product of the two tests satisfies
  // detailed balance for the same Boltzmann distribution, and most moves are
  // refused on their cheap local terms before any pair term is computed; a
  // move is accepted a little less often than by one test on the whole
  // change, and the draws differ from the default's.
  bool twoStageAcceptance = false;
  // The lowest energy of the frames written and the frame (from 1) that
  // holds it; frame 0 before the first.
  double lowestFrameEnergy = DBL_MAX;
  int lowestFrame = 0;

  std::string outputBaseName;
  std::string runBaseName;  // without the replica suffix: the run summary's name
  SnapshotFormat snapshotFormat = SnapshotFormat::Pdb;
  TrajectoryWriter trajectory;
  // -v: the energy report of every frame on standard error too, as well as
  // in the log.
  bool reportFramesOnStderr = false;

 private:
  // The name of the first term whose value is not a finite number, or
  // "total".
  const char* nonFiniteTermName() const;
  // Writes frame_ and chainEnds_ as the snapshot at path with energy, then
  // again with the energy of the file as written (see saveToPDB); with
  // --all-atom also its all-atom model, named with "-aa" before the
  // extension.
  void writeSnapshotFile(const std::string& path, double energy);
  // Ends the run when energy or the total is not a finite number.
  void refuseNonFiniteEnergy(double energy) const;

  OutputFile log_;                       // "<base>.log": the frames' energy reports
  std::vector<Point3D> frame_;           // best coordinates of the frame being written
  std::vector<ChainEndAtom> chainEnds_;  // and its chain-end atoms
  // The set-up of a snapshot scored as written (see saveToPDB).
  InputParam scoring_;
  ForceField* forceField_ = nullptr;
  // --all-atom: what rebuilds each snapshot with every heavy atom; null
  // without the option.
  std::shared_ptr<const AllAtomRebuilder> allAtom_;
};

#endif
