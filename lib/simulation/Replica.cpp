/*
 * Runs one Monte Carlo chain of the RNA–protein system and writes its outputs. initialize must
 * come first: it loads or builds the model, creates the system, adds the configured terms and
 * restraints, computes the start energy and opens the outputs. simulationStep then makes moves and
 * Metropolis tests, and the save methods write frames, snapshots and the final state. totalEnergy,
 * energyBeforeMove and bestEnergy are shared by these methods; bestEnergy is reset after each
 * trajectory frame.
 */
#include "simulation/Replica.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "build/StartModelBuilder.hpp"
#include "core/Error.hpp"
#include "io/BasePairs.hpp"
#include "io/OutputFiles.hpp"
#include "io/PdbWriter.hpp"
#include "io/Preparation.hpp"
#include "io/SequenceFiles.hpp"
#include "io/Snapshot.hpp"
#include "moves/ProteinMoves.hpp"
#include "simulation/Score.hpp"

// Each call reads the sequence file, and the -S file too, again.
SecondaryStructure sequenceInput(const InputParam& p) {
  SecondaryStructure structure = readSequenceFile(p.inputFileName);
  if (p.secondStrcFileName) readDotBracketFile(p.secondStrcFileName, structure);
  return structure;
}

StructureModel loadInputStructure(const InputParam& p, const DataDir& data) {
  if (p.startFromPDB != 1) {
    report("\nbuilding the start model from sequence file: %s\n", p.inputFileName);
    StructureModel model = buildStartModel(sequenceInput(p), loadBuildTemplates(data));
    model.source = p.inputFileName;
    // The built chains pass through the preparation as a file's would (it
    // finds nothing to change in them).
    prepareModel(model);
    return model;
  }
  StructureInput input;
  input.read.model = p.modelNumber;
  input.prepare.dropIncomplete = p.dropIncomplete != 0;
  report("\nreading input pdb file: %s\n", p.inputFileName);
  return loadStructure(p.inputFileName, input);
}

void Replica::initialize(const InputParam& p, Rng48* steps, ForceField& forceField,
                         const StructureModel* input) {
  stepStream = steps;
  // The counters restart on every call; writeNumber starts at 1, the number of the first frame and
  // of snapshot -000001.
  movesConfirmedAtFirst = 0;
  movesConfirmedLater = 0;
  writeNumber = 1;
  moves = MoveStatistics();
  lowestFrameEnergy = DBL_MAX;
  lowestFrame = 0;

  // Both move streams start from the run seed; the parallel driver reseeds each replica's streams
  // after its set-up.
  rnaStreams.reseed(p.randomSeed);
  proteinStream.reseed(p.randomSeed);
  StructureModel loaded;
  // Without a shared model the input is loaded here, and input then points at this local copy for
  // the rest of the method.
  if (!input) {
    loaded = loadInputStructure(p, forceField.dataDir());
    input = &loaded;
  }
  refuseDegenerateGeometry(*input);
  system.createFromModel(*input, p.atomsConstraintsFlag, &forceField);
  // Added after the system is created and before initializeEnergies, so that the start energy
  // includes their terms.
  applyConfiguration(p);
  applyRestraints(p, *input);
  totalEnergy = system.initializeEnergies();
  bestEnergy = totalEnergy;
  iterationsDone = 0;
  // An infinite or NaN start energy stops the run, naming the first term that is not finite.
  if (!std::isfinite(totalEnergy))
    fatal("the energy of the start structure%s%s is %g (the term \"%s\"): the run cannot start from it\n",
          input->source.empty() ? "" : " of ", input->source.c_str(), totalEnergy, nonFiniteTermName());

  // How a snapshot of this run is scored as written: as --score sets up a
  // file, with the run's configuration and restraints (the pairs of a
  // sequence file as -S would give them).
  forceField_ = &forceField;
  scoring_ = p;
  allAtom_.reset();
  if (p.allAtomSnapshots) allAtom_ = std::make_shared<const AllAtomRebuilder>(*input, forceField.dataDir());
  // A sequence input without -S whose file has pairs is scored with the sequence file as its
  // secondary structure file, so a scored snapshot gets the same pair restraints as the run.
  if (p.startFromPDB != 1 && !p.secondStrcFileName && !sequenceInput(p).pairs.empty())
    scoring_.secondStrcFileName = p.inputFileName;

  // -1 leaves the output names without a replica suffix; an index is used only with replica
  // exchange.
  const int index = p.numberOfReplicas > 0 ? p.curr_ReplicaIndex : -1;
  // With -o the outputs go where -o says; without it they are named after the input file but
  // written to the current directory.
  if (p.outputName)
    initializeOutput(p.outputName, index, true, &p);
  else
    initializeOutput(p.inputFileName, index, false, &p);
}

void Replica::applyConfiguration(const InputParam& p) {
  const char* config = p.configFileName ? p.configFileName : "";
  // Move fractions: the keys given replace their defaults, and the four are
  // then divided by their sum. Without a key the defaults stay as they are.
  if (p.fractionOfOneAtomMoves || p.fractionOfTwoAtomsMoves || p.fractionOfNitrogenAtomMoves ||
      p.fractionOfFragmentMoves) {
    const RnaMoveFractions defaults;
    const double twoAtoms = p.fractionOfTwoAtomsMoves.value_or(defaults.twoAtoms);
    const double oneAtom = p.fractionOfOneAtomMoves.value_or(defaults.oneAtom);
    const double nitrogen = p.fractionOfNitrogenAtomMoves.value_or(defaults.nitrogen);
    const double fragment = p.fractionOfFragmentMoves.value_or(defaults.fragment());
    // Example: keys giving 2, 1, 1 and 0 for two-atom, one-atom, nitrogen and fragment moves sum
    // to 4, leaving 0.5, 0.25 and 0.25. The fragment share is not stored; it only counts in the
    // sum.
    const double sum = twoAtoms + oneAtom + nitrogen + fragment;
    // The negated test also catches a NaN sum.
    if (!(sum > 0.0) || !std::isfinite(sum))
      fatal(
          "configuration file %s: the FRACTION_OF_*_MOVES keys leave no move to make (their sum is %g): give "
          "at least one of them above 0\n",
          config, sum);
    rnaFractions.twoAtoms = twoAtoms / sum;
    rnaFractions.oneAtom = oneAtom / sum;
    rnaFractions.nitrogen = nitrogen / sum;
  }
  if (p.moveSize) {
    if (!(*p.moveSize > 0.0) || !(*p.moveSize <= 10.0))
      fatal(
          "configuration file %s: MOVE_SIZE must be above 0 and at most 10 A per kT (it is %g); the moves "
          "displace atoms by up to MOVE_SIZE x kT, 0.9 by default\n",
          config, *p.moveSize);
    rnaFractions.moveSize = *p.moveSize;
  }
  if (p.twoStageAcceptance) {
    if (*p.twoStageAcceptance != 0.0 && *p.twoStageAcceptance != 1.0)
      fatal(
          "configuration file %s: TWO_STAGE_ACCEPTANCE must be 1 (on) or 0 (off; it is %g): with 1 each move "
          "is tested on its local terms first and on the pair terms only when it passes\n",
          config, *p.twoStageAcceptance);
    twoStageAcceptance = *p.twoStageAcceptance == 1.0;
  }
  if (p.bondsWeight || p.anglesWeight || p.etaThetaWeight) {
    RnaLocalGeometryTerm::Weights weights;
    // With any one of the three keys given, an unset bond or angle weight is 1, and etaTheta keeps
    // the default of Weights unless its key is given.
    weights.bonds = p.bondsWeight.value_or(1.0);
    weights.angles = p.anglesWeight.value_or(1.0);
    // ETA_THETA_WEIGHT is the weight of the map itself: it replaces the
    // scale the map was loaded with.
    if (p.etaThetaWeight) weights.etaTheta = *p.etaThetaWeight / RnaTables::ETA_THETA_WEIGHT;
    system.setLocalGeometryWeights(weights);
  }
  if (p.limitingSphereRadius) {
    if (!(*p.limitingSphereRadius > 0.0))
      fatal("configuration file %s: LIMITING_SPHERE_RADIUS must be above 0 A (it is %g)\n", config,
            *p.limitingSphereRadius);
    // Without LIMITING_SPHERE_WEIGHT the sphere gets weight 1; a weight given without a radius
    // adds nothing.
    system.addLimitingSphere(*p.limitingSphereRadius, p.limitingSphereWeight.value_or(1.0));
  }
  // Either key adds the clash term; the missing one takes its default, weight 1 or distance 3 Å.
  if (p.beadClashWeight || p.beadClashDistance) {
    const double weight = p.beadClashWeight.value_or(1.0);
    const double distance = p.beadClashDistance.value_or(3.0);
    if (!(weight > 0.0) || !std::isfinite(weight))
      fatal("configuration file %s: BEAD_CLASH_WEIGHT must be above 0 (it is %g)\n", config, weight);
    if (!(distance > 0.0 && distance <= 5.0))
      fatal("configuration file %s: BEAD_CLASH_DISTANCE must be above 0 and at most 5 A (it is %g)\n", config,
            distance);
    system.addBeadClash(distance, weight);
  }
  if (p.profileCorrectionWeight) {
    const double weight = *p.profileCorrectionWeight;
    if (!(weight >= 0.0) || !std::isfinite(weight))
      fatal("configuration file %s: PROFILE_CORRECTION_WEIGHT must be 0 or above (it is %g)\n", config, weight);
    if (weight > 0.0) system.addProfileCorrection(weight);
  }
}

void Replica::applyRestraints(const InputParam& p, const StructureModel& model) {
  // Sequence inputs take their pairs from the sequence file or from -S; PDB inputs get pair
  // restraints only with -S, read against the RNA chain sequences of the model.
  if (p.startFromPDB != 1) {
    // The pairs of the sequence file (or of -S), the pseudoknots included.
    const SecondaryStructure structure = sequenceInput(p);
    if (!structure.pairs.empty())
      system.addSecondaryStructureRestraints(
          structure.pairs, structure.length(), p.secondStrcRestraintsWeight.value_or(1.0),
          std::string(p.secondStrcFileName ? "secondary structure file " : "sequence file ") +
              (p.secondStrcFileName ? p.secondStrcFileName : p.inputFileName));
  } else if (p.secondStrcFileName) {
    SecondaryStructure structure;
    structure.chains = rnaChainSequences(model);
    readDotBracketFile(p.secondStrcFileName, structure);
    system.addSecondaryStructureRestraints(structure.pairs, structure.length(),
                                           p.secondStrcRestraintsWeight.value_or(1.0),
                                           std::string("secondary structure file ") + p.secondStrcFileName);
  }
  if (p.restraintsFileName)
    system.addDistanceRestraints(readDistanceRestraintFile(p.restraintsFileName),
                                 std::string("restraints file ") + p.restraintsFileName);
}

bool Replica::makeDecision() {
  if (!passes(energyBeforeMove, totalEnergy)) return false;
  countAccepted();
  return true;
}

// The local terms are tested first; only a move that passes them has its pair terms computed and
// tested against the local energy. Each uphill stage draws one number from stepStream.
bool Replica::makeTwoStageDecision(const Move& move) {
  const double afterLocal = system.localEnergyOfMove(move);
  totalEnergy = afterLocal;
  if (!passes(energyBeforeMove, afterLocal)) return false;
  totalEnergy = system.remainingEnergyOfMove(move);
  if (!passes(afterLocal, totalEnergy)) return false;
  countAccepted();
  return true;
}

void Replica::countAccepted() {
  // Downhill over the whole move, or accepted by a draw.
  if (energyBeforeMove > totalEnergy)
    movesConfirmedAtFirst++;
  else
    movesConfirmedLater++;
}

bool Replica::passes(double before, double after) {
  // Downhill passes without a draw. Example: at temperature 0.5 a rise of 1 gives p = exp(-2) ≈
  // 0.135, so about one draw in seven lets it pass.
  if (before > after) return true;
  const double r = stepStream->uniform();
  const double p = std::exp((before - after) / temperature);
  return p >= r;  // false for a p that is not a number
}

void Replica::simulationStep() {
  ++iterationsDone;
  totalEnergy = system.calcTotalEnergy();
  // One iteration makes as many move attempts as there are residues, dummies included.
  for (int attempt = 0; attempt < system.totalResidues_with_dummies; attempt++) {
    energyBeforeMove = totalEnergy;
    Move move;
    int kind = MoveStatistics::kProtein;
    // One draw from stepStream picks the part: RNA with probability x_rna_frc, otherwise the
    // protein. Only RNA moves report their kind; protein moves keep kProtein.
    move.part = stepStream->uniform() < system.x_rna_frc ? Part::Rna : Part::Protein;
    if (move.part == Part::Rna)
      move.range = moveChain(*system.rnaStruct, rnaFractions, temperature, rnaStreams, &kind);
    else
      move.range = moveChain(*system.proteinStruct, temperature, proteinStream, *stepStream);
    // Counted as tried before the refusal check, so refused moves lower the acceptance share.
    ++moves.tried[kind];
    if (move.range.first < 0) {  // refused: nothing changed
      totalEnergy = system.currentEnergy();
      continue;
    }
    bool accepted;
    if (twoStageAcceptance) {
      accepted = makeTwoStageDecision(move);
    } else {
      totalEnergy = system.energyOfMove(move);
      accepted = makeDecision();
    }
    if (accepted) {
      ++moves.accepted[kind];
      system.acceptMove(move);
      energyBeforeMove = totalEnergy;
      // bestEnergy holds the lowest accepted energy since the last frame, and saveBestStructure
      // keeps its coordinates for the next frame or snapshot.
      if (totalEnergy < bestEnergy) {
        bestEnergy = totalEnergy;
        system.saveBestStructure();
      }
    } else {
      system.rejectMove(move);
      // The decision methods leave the trial energy in totalEnergy; a rejection puts back the
      // energy from before the move.
      totalEnergy = energyBeforeMove;
    }
  }
}

void Replica::terminateTasks() {
  report("current total energy: %lf\n", totalEnergy);
  // The running total is replaced by a full recomputation, and both are reported so that their
  // difference shows.
  totalEnergy = system.recalcTotalEnergy();
  report("recalc. total energy: %lf\n", totalEnergy);
  // The run is over: the trajectory's close is checked too.
  trajectory.close();
  if (log_.isOpen()) log_.close();
}

// The frame report is captured once, then written to the log as one record and, with
// reportFramesOnStderr, to standard error as well.
void Replica::reportFrame(const std::string& heading) {
  std::string text;
  {
    ReportCapture capture(&text);
    report("%s", heading.c_str());
    showEnergyDetails();
  }
  if (log_.isOpen()) {
    log_.write(text);
    log_.endRecord();
  }
  if (reportFramesOnStderr) report("%s", text.c_str());
}

void Replica::showEnergyDetails() {
  report("=====================================\n");
  report("Write number: %d\n\n", writeNumber);
  report("Temperature: %lf\n\n", temperature);
  report("Total energy: %lf\n", totalEnergy);
  report("where:\n");
  system.showEnergyDetails();
}

// --- outputs ---------------------------------------------------------------------

namespace {
const char* const kRenameHint = "give this run another output name with -o";
}  // namespace

void Replica::initializeOutput(const char* output, int curr_ReplicaIndex, bool inDirectory,
                               const InputParam* run) {
  checkOutputBaseName(output ? output : "", inDirectory ? "-o" : "the input file name");
  const char* slash = strrchr(output, '/');
  const char* base = slash ? slash + 1 : output;

  // Only -o may place the outputs in a directory, and that directory must already exist; an input
  // file name is cut to its base name under ./.
  if (inDirectory && slash) {
    const std::string directory(output, (size_t)(slash - output) + 1);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      fatal("cannot write the outputs of -o %s: the directory %s does not exist; create it first\n", output,
            directory.c_str());
    outputBaseName = std::string(output);
  } else {
    outputBaseName = std::string("./") + base;
  }
  // chooseSnapshotFormat takes outputBaseName by pointer and may change it, so runBaseName is
  // copied after it and before the replica suffix is added.
  snapshotFormat = chooseSnapshotFormat(&outputBaseName, system.topology);
  runBaseName = outputBaseName;
  // Example: replica index 0 with base ./run writes ./run_01.*, while runBaseName stays ./run for
  // the run's summary.
  if (curr_ReplicaIndex >= 0) outputBaseName += replicaSuffix(curr_ReplicaIndex);
  if (run) checkOutputsBeforeWriting(*run, runBaseName);

  // The trajectory first: its lock claims the output names for this run
  // before anything else is written.
  trajectory.open(outputBaseName + ".trafl", kRenameHint);
  writeBondsFile(outputBaseName + ".bonds", system.topology);
  log_.open(outputBaseName + ".log", OutputFile::Flush::OnRecordEnd, kRenameHint);
}

// 1-based with at least two digits: index 0 gives "_01", index 11 gives "_12", index 99 gives
// "_100".
std::string Replica::replicaSuffix(int replicaIndex) {
  char suffix[16];
  snprintf(suffix, sizeof(suffix), "_%02d", replicaIndex + 1);
  return suffix;
}

void Replica::checkOutputsBeforeWriting(const InputParam& p, const std::string& runBase) const {
  InputFiles inputs;
  inputs.add(p.inputFileName, p.startFromPDB != 1      ? "sequence file (-s)"
                              : p.atomsConstraintsFlag ? "input file (-P)"
                                                       : "input file (-p)");
  if (p.configFileName) inputs.add(p.configFileName, "configuration file (-c)");
  if (p.secondStrcFileName) inputs.add(p.secondStrcFileName, "secondary structure file (-S)");
  if (p.restraintsFileName) inputs.add(p.restraintsFileName, "restraints file (-r)");
  // Every replica's names: the first replica checks them all before any
  // replica writes (the trajectories of the replicas set up before this one
  // are this run's own).
  std::vector<std::string> bases;
  if (p.numberOfReplicas > 0)
    for (int k = 0; k < std::max(1, (int)p.numberOfReplicas); ++k)
      bases.push_back(runBase + replicaSuffix(k));
  else
    bases.push_back(runBase);
  const char* extension = snapshotExtension(snapshotFormat);
  for (size_t k = 0; k < bases.size(); ++k) {
    const std::string& base = bases[k];
    // Example: the set-up of replica index 2 skips the lock test for _01 and _02, whose
    // trajectories this run already opened, but still refuses to overwrite inputs with any
    // replica's files.
    if ((int)k >= p.curr_ReplicaIndex) refuseHeldOutput(base + ".trafl", kRenameHint);
    inputs.refuseOverwrite(base + ".trafl");
    inputs.refuseOverwrite(base + ".bonds");
    inputs.refuseOverwrite(base + ".record");
    inputs.refuseOverwrite(base + ".log");
    inputs.refuseOverwrite(base + "-final" + extension);
    // Snapshot 1 always; with -l one per frame.
    if (p.writePdbListFlag)
      inputs.refuseOverwriteOfSeries(base + "-", extension, 1);
    else
      inputs.refuseOverwrite(base + "-000001" + extension);
  }
  inputs.refuseOverwrite(runBase + ".summary");
}

const char* Replica::nonFiniteTermName() const {
  // The first term in system order that is not finite; "total" when every term is finite but their
  // sum is not, for example when it overflows.
  for (const auto& term : system.terms)
    if (!std::isfinite(term->value())) return term->name();
  return "total";
}

void Replica::refuseNonFiniteEnergy(double energy) const {
  // When the running total is the bad value, the message shows it instead of the value about to be
  // written.
  if (std::isfinite(energy) && std::isfinite(totalEnergy)) return;
  fatal(
      "after iteration %lld the energy is %g (the term \"%s\"): the run stops before it writes frame %d with "
      "an energy that is not a number\n",
      (long long)iterationsDone, std::isfinite(totalEnergy) ? energy : totalEnergy, nonFiniteTermName(),
      writeNumber);
}

void Replica::saveToTrajectory() {
  // After a frame bestEnergy is DBL_MAX, so with no lower accepted energy since then the frame
  // records the current energy.
  if (bestEnergy > totalEnergy) bestEnergy = totalEnergy;
  refuseNonFiniteEnergy(bestEnergy);
  system.bestCoordinates(&frame_);
  trajectory.writeFrame(writeNumber, replicaNumber, bestEnergy, temperature, frame_);
  if (bestEnergy < lowestFrameEnergy) {
    lowestFrameEnergy = bestEnergy;
    lowestFrame = writeNumber;
  }
  // Reset so that the next frame reports the lowest energy reached after this one, not an earlier
  // and lower one.
  bestEnergy = DBL_MAX;
  writeNumber++;
}

void Replica::saveToPDB() {
  char number[16];
  snprintf(number, sizeof(number), "-%06d%s", writeNumber, snapshotExtension(snapshotFormat));
  // The energy of the structure the file shows: the lowest total energy since
  // the last frame, or the current one when no move was accepted since.
  const double energy = bestEnergy < totalEnergy ? bestEnergy : totalEnergy;
  refuseNonFiniteEnergy(energy);
  system.bestCoordinates(&frame_);
  system.bestChainEnds(&chainEnds_);
  writeSnapshotFile(outputBaseName + number, energy);
}

std::string Replica::finalStatePath() const {
  return outputBaseName + "-final" + snapshotExtension(snapshotFormat);
}

void Replica::saveFinalState() {
  // The final state uses the current coordinates and a fully recomputed energy, not the
  // lowest-energy structure that the frames show.
  const double energy = system.recalcTotalEnergy();
  refuseNonFiniteEnergy(energy);
  system.currentCoordinates(&frame_);
  system.currentChainEnds(&chainEnds_);
  writeSnapshotFile(finalStatePath(), energy);
}

void Replica::writeSnapshotFile(const std::string& path, double energy) {
  SnapshotEnergy energies{energy};
  writeSnapshot(path, snapshotFormat, energies, system.topology, frame_, chainEnds_);
  if (allAtom_) {
    const StructureModel model = allAtom_->rebuild(system.topology, frame_);
    // The all-atom name puts "-aa" before the last dot, so x-final.ext becomes x-final-aa.ext
    // before allAtomSnapshotPath adjusts it.
    const size_t dot = path.rfind('.');
    const std::string named = path.substr(0, dot) + "-aa" + path.substr(dot);
    writeAllAtomSnapshot(allAtomSnapshotPath(named, snapshotFormat, model), energy, model);
  }
  // The file read back as --score reads it gives the energy of the structure
  // exactly as written; the snapshot is written again with it.
  if (forceField_ == nullptr) return;
  // Only an Error is caught: scoring failures warn and keep the snapshot as first written, while
  // other exceptions propagate.
  try {
    energies.asWritten = scoreFile(scoring_, path, *forceField_);
  } catch (const Error& e) {
    report("warning: snapshot %s: its energy as written could not be computed: %s", path.c_str(), e.what());
    return;
  }
  writeSnapshot(path, snapshotFormat, energies, system.topology, frame_, chainEnds_);
}
