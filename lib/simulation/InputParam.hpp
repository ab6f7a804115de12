#ifndef QUILLON_INPUTPARAM_HPP
#define QUILLON_INPUTPARAM_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The run parameters from the command line and the configuration file. Passed
// by value from the parser to the driver, and from the driver to each replica
// and to the system set-up. Text fields point into the argument vector.
struct InputParam {
  int32_t startFromPDB = 0;                     // 1: build from a PDB file; 0: from a sequence file
  const char* inputFileName = nullptr;          // PDB or sequence file
  const char* outputName = nullptr;             // -o: base name of the outputs
  int32_t atomsConstraintsFlag = 0;             // -P: occupancy/B-factor are position restraints
  int32_t modelNumber = 1;                      // --model: the model of the input file to take
  int32_t dropIncomplete = 0;                   // --drop-incomplete: drop residues missing atoms
  std::vector<std::string> scoreFiles;          // --score: the models to score, nothing simulated
  int64_t numberOfIterations = -1;              // -n; -1 when not given
  const char* restraintsFileName = nullptr;     // -r: distance restraints
  const char* secondStrcFileName = nullptr;     // -S: secondary structure to restrain
  const char* dyeRestraintsFileName = nullptr;  // -d (stored only)
  const char* optionTArgument = nullptr;        // -t (stored only)
  int32_t reducedIterationsFlag = 0;            // -m (stored only)
  const char* configFileName = nullptr;         // -c
  const char* dataDirectory = nullptr;          // --data: where the potentials are
  bool verbose = false;                         // -v: every frame's energy report on standard error too
  int32_t writePdbListFlag = 0;                 // -l: a PDB snapshot with every frame
  int32_t allAtomSnapshots = 0;                 // --all-atom: every snapshot also with all heavy atoms
  int32_t numberOfReplicas = 0;                 // -E
  int32_t threads = -1;           // -j: threads for the replicas (0: per core); -1 when not given
  int32_t curr_ReplicaIndex = 0;  // 0-based replica being set up
  int64_t randomSeed = 0;         // -R; 0: from the clock
  std::string commandLine;        // the words of the command line, for the run record

  // Read from the configuration file; absent keys leave the defaults exactly
  // as they are (Replica::applyConfiguration). The torsion weight is stored
  // only.
  std::optional<double> bondsWeight;
  std::optional<double> anglesWeight;
  std::optional<double> torsAnglesWeight;
  std::optional<double> etaThetaWeight;
  std::optional<double> secondStrcRestraintsWeight;
  std::optional<double> limitingSphereRadius;
  std::optional<double> limitingSphereWeight;
  std::optional<double> beadClashWeight;
  std::optional<double> beadClashDistance;
  std::optional<double> profileCorrectionWeight;
  std::optional<double> fractionOfOneAtomMoves;
  std::optional<double> fractionOfTwoAtomsMoves;
  std::optional<double> fractionOfNitrogenAtomMoves;
  std::optional<double> fractionOfFragmentMoves;
  std::optional<double> moveSize;  // MOVE_SIZE: Å per kT of the RNA moves' displacements
  std::optional<double> twoStageAcceptance;  // TWO_STAGE_ACCEPTANCE: 1 on, 0 off

  // The temperature ladder of replica exchange: REPLICA_TEMPERATURES (the kT
  // of every level, lowest first), or REPLICA_SPACING ("linear", the
  // default, or "geometric") between FINAL_TEMP and INIT_TEMP; and
  // EXCHANGE_INTERVAL, the iterations between exchange attempts (0: at every
  // trajectory write, as without the key).
  std::vector<double> replicaTemperatures;
  std::string replicaSpacing;
  int32_t exchangeInterval = 0;
};

#endif
