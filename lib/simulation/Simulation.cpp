/*
 * Runs the simulations. SimulatedAnnealing reads the configuration file, checks its values, seeds
 * the shared step stream, builds one Replica and moves its temperature by a fixed step each
 * iteration, writing frames, a run record and a run summary. ReplicaExchangeMethod owns several
 * SimulatedAnnealing objects that share one force field, one input model and one step stream, each
 * set up as a replica at one ladder level. An ExchangeSchedule cuts the iterations into chunks
 * that end at a frame write or an exchange attempt, and tryExchange swaps neighbouring replicas by
 * a Metropolis test. A setSimulationParam call must come before makeSimulation, since it creates
 * the Replica.
 */
#include "simulation/Simulation.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/Sha256.hpp"
#include "core/functions.hpp"
#include "io/RunRecord.hpp"
#include "simulation/ProgressLine.hpp"

#ifndef QUILLON_VERSION
// This fallback ends up in the run record's "program" line.
#define QUILLON_VERSION "0"
#endif

WallClock wallClockNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  WallClock now;
  now.seconds = static_cast<int64_t>(ts.tv_sec);
  // Nanoseconds become whole milliseconds, 0 to 999.
  now.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  return now;
}

double elapsedSeconds(const WallClock& start, const WallClock& end) {
  // The millisecond part may be negative: from 10 s 900 ms to 11 s 100 ms gives 1 + (-800) * 0.001
  // = 0.2 s.
  return static_cast<double>(end.seconds - start.seconds) + (end.milliseconds - start.milliseconds) * 0.001;
}

// A fresh seed comes from the system's entropy source (runs started in the
// same millisecond must not share it); the clock and the process id when that
// source fails.
int64_t runSeedFrom(int64_t randomSeed) {
  // A seed the user gave is kept as it is.
  if (randomSeed != 0) return randomSeed;
  uint64_t bits = 0;
  try {
    std::random_device device;
    // Two 32-bit draws are combined into one 64-bit value.
    bits = ((uint64_t)device() << 32) ^ device();
  } catch (const std::exception&) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The fallback mixes seconds, nanoseconds and the process id, so runs started at the same
    // instant by different processes still differ.
    bits = ((uint64_t)ts.tv_sec * 1000000007ull) ^ (uint64_t)ts.tv_nsec ^ ((uint64_t)getpid() << 20);
  }
  // bits % 2147483646 lies in 0..2147483645, so the seed lies in 1..2147483646 and is never 0,
  // which would ask for a fresh seed again.
  return (int64_t)(bits % 2147483646ull) + 1;
}

// ---------------------------------------------------------------------------
// Configuration file
// ---------------------------------------------------------------------------

namespace {

// The configuration file in memory, read word by word; a value is the whole
// word after its key.
class ConfigReader {
 public:
  // The whole file is held as one string; pos_ is the read position in it.
  explicit ConfigReader(std::string text) : text_(std::move(text)) {}

  // Skips blanks, then takes the run of non-blank characters; returns false only when nothing is
  // left.
  bool nextWord(std::string* word) {
    while (pos_ < text_.size() && isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) return false;
    size_t start = pos_;
    while (pos_ < text_.size() && !isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    word->assign(text_, start, pos_ - start);
    return true;
  }

  // A whole word that is an integer of the 32-bit range ("1e6" is a
  // million); the word stays unread otherwise.
  bool readInt32(int32_t* value) {
    std::string word;
    const size_t at = pos_;
    long long v = 0;
    // On failure pos_ is restored, so the word can still be read as the next key.
    if (!nextWord(&word) || !parseWholeInteger(word.c_str(), INT32_MIN, INT32_MAX, &v)) {
      pos_ = at;
      return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
  }

  // A whole word that is a number ("nan" and "inf" too, refused later);
  // *text (when given) is the word as written.
  bool readDouble(double* value, std::string* text = nullptr) {
    std::string word;
    const size_t at = pos_;
    // As in readInt32, a word that does not parse is left in place for the key loop.
    if (!nextWord(&word) || !parseWholeDouble(word.c_str(), value)) {
      pos_ = at;
      return false;
    }
    if (text) *text = word;
    return true;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Which values of a key leave it unset: the fractions ignore negative
// values, the weights of the original terms exactly 1.0 (their default); the
// keys of terms that are off by default keep every value and check it later.
enum class Ignored { Negative, One, None };

// One weight-like key: its name, the message printed when its value does not read, the InputParam
// field it sets and which values leave that field unset.
struct WeightKey {
  const char* key;
  const char* message;
  std::optional<double> InputParam::*field;
  Ignored ignored;
};

// The same table drives both the list of known keys and the parsing of their values.
const WeightKey kWeightKeys[] = {
    {"BONDS_WEIGHT", "Error in conversion to double variable BONDS_WEIGHT configuration file for  ",
     &InputParam::bondsWeight, Ignored::One},
    {"ANGLES_WEIGHT", "Error in conversion to double variable ANGLES_WEIGHT configuration file for  ",
     &InputParam::anglesWeight, Ignored::One},
    {"TORS_ANGLES_WEIGHT",
     "Error in conversion to double variable TORS_ANGLES_WEIGTH configuration file for  ",
     &InputParam::torsAnglesWeight, Ignored::One},
    {"ETA_THETA_WEIGHT", "Error in conversion to double variable ETA_THETA_WEIGTH configuration file for  ",
     &InputParam::etaThetaWeight, Ignored::One},
    {"LIMITING_SPHERE_RADIUS",
     "Error in conversion to double variable LIMITING_SPHERE_RADIUS configuration file for  ",
     &InputParam::limitingSphereRadius, Ignored::One},
    {"LIMITING_SPHERE_WEIGHT",
     "Error in conversion to double variable LIMITING_SPHERE_WEIGHT configuration file for  ",
     &InputParam::limitingSphereWeight, Ignored::One},
    {"SECOND_STRC_RESTRAINTS_WEIGHT",
     "Error in conversion to double variable SECOND_STRC_RESTRAINTS_WEIGHT configuration file for  ",
     &InputParam::secondStrcRestraintsWeight, Ignored::One},
    {"FRACTION_OF_ONE_ATOM_MOVES",
     "Error in conversion to double variable FRACTION_OF_ONE_ATOM_MOVES configuration file for  ",
     &InputParam::fractionOfOneAtomMoves, Ignored::Negative},
    {"FRACTION_OF_TWO_ATOMS_MOVES",
     "Error in conversion to double variable FRACTION_OF_TWO_ATOMS_MOVES configuration file for  ",
     &InputParam::fractionOfTwoAtomsMoves, Ignored::Negative},
    {"FRACTION_OF_NITROGEN_ATOM_MOVES",
     "Error in conversion to double variable FRACTION_OF_NITROGEN_ATOM_MOVES configuration file for  ",
     &InputParam::fractionOfNitrogenAtomMoves, Ignored::Negative},
    {"FRACTION_OF_FRAGMENT_MOVES",
     "Error in conversion to double variable FRACTION_OF_FRAGMENT_MOVES configuration file for  ",
     &InputParam::fractionOfFragmentMoves, Ignored::Negative},
    {"BEAD_CLASH_WEIGHT", "Error in conversion to double variable BEAD_CLASH_WEIGHT configuration file for  ",
     &InputParam::beadClashWeight, Ignored::None},
    {"BEAD_CLASH_DISTANCE",
     "Error in conversion to double variable BEAD_CLASH_DISTANCE configuration file for  ",
     &InputParam::beadClashDistance, Ignored::None},
    {"PROFILE_CORRECTION_WEIGHT",
     "Error in conversion to double variable PROFILE_CORRECTION_WEIGHT configuration file for  ",
     &InputParam::profileCorrectionWeight, Ignored::None},
    {"MOVE_SIZE", "Error in conversion to double variable MOVE_SIZE configuration file for  ",
     &InputParam::moveSize, Ignored::None},
    {"TWO_STAGE_ACCEPTANCE",
     "Error in conversion to double variable TWO_STAGE_ACCEPTANCE configuration file for  ",
     &InputParam::twoStageAcceptance, Ignored::None},
};

// The key's name is appended to this prefix when an integer or temperature value does not read.
const char* const kLiveKeyMessage = "Error in reading configuration file for  ";

// A temperature key whose value is not a finite number (inf, nan, 1e400) is
// refused as it is read, naming the key and the file: checked with the
// other values later, it would be refused as "not greater than 0" or as out
// of order, and only after the run's output files were opened.
void refuseNonFiniteTemperature(const char* key, double value, const std::string& text,
                                const char* configFile) {
  // A finite value passes; anything else ends the program here.
  if (std::isfinite(value)) return;
  fatal(
      "%s %s in configuration file %s is not a finite number: a temperature (kT) has to be a finite number "
      "greater than 0, e.g. %s 1.0\n",
      key, text.c_str(), configFile, key);
}

}  // namespace

// Reads the whole file into memory first, then walks it word by word. Only these keys set values;
// every other word is skipped.
void SimulatedAnnealing::readConfigFile(InputParam* param) {
  // Opened for reading only: nothing is ever written to the file, so a
  // read-only configuration file is accepted.
  FILE* file = fopen(param->configFileName, "r");
  if (!file) fatal("Error in opening file %s\n", param->configFileName);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  // A directory opens for reading but cannot be read.
  const bool readError = ferror(file) != 0;
  // The file is closed before the read error is checked, so it is closed on both paths.
  fclose(file);
  if (readError) fatal("Error in opening file %s\n", param->configFileName);

  // A byte-order mark (an editor's UTF-8 signature) is no part of the first word.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  // Every key the file can set, to tell a misspelt key from other words.
  std::vector<std::string> keys = {"NUMBER_OF_ITERATIONS", "TRA_WRITE_IN_EVERY_N_ITERATIONS", "INIT_TEMP",
                                   "FINAL_TEMP", "REPLICA_TEMPERATURES", "REPLICA_SPACING", "EXCHANGE_INTERVAL"};
  // With the weight keys, keys holds all 23 names the loop below understands.
  for (const WeightKey& w : kWeightKeys) keys.push_back(w.key);
  // A word that is a key in another case, or glued to its value with '=' or
  // ':', sets nothing: said, since the run would otherwise go on without it.
  auto warnIfAlmostKey = [&](const std::string& word) {
    // Only the first matching key is named, e.g. "bonds_weight" or "BONDS_WEIGHT=2" both point at
    // BONDS_WEIGHT.
    std::string upper = word;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    for (const std::string& k : keys) {
      const bool otherCase = upper == k;
      const bool glued = upper.size() > k.size() && upper.compare(0, k.size(), k) == 0 &&
                         (upper[k.size()] == '=' || upper[k.size()] == ':');
      if (otherCase || glued) {
        report(
            "warning: configuration file %s: the word '%s' sets nothing; write the key %s in upper case, "
            "a blank and its value (%s 1000)\n",
            param->configFileName, word.c_str(), k.c_str(), k.c_str());
        return;
      }
    }
  };

  ConfigReader reader(std::move(text));
  std::string word;
  int keysRead = 0;
  // Each known key consumes its value words. Any other word is skipped, after a warning if it is a
  // near-miss of a key.
  while (reader.nextWord(&word)) {
    // key points into word, which does not change until the next nextWord call at the top of the
    // loop.
    const char* key = word.c_str();
    // Only exact keys count towards the check that the file set something.
    if (std::find(keys.begin(), keys.end(), word) != keys.end())
      ++keysRead;
    else
      warnIfAlmostKey(word);
    if (word == "NUMBER_OF_ITERATIONS" || word == "TRA_WRITE_IN_EVERY_N_ITERATIONS") {
      int32_t value = 0;
      // A value outside the 32-bit range or not a whole number is fatal, e.g. "1.5".
      if (!reader.readInt32(&value)) fatal("%s%s\n", kLiveKeyMessage, key);
      if (word == "NUMBER_OF_ITERATIONS")
        numberOfIterations = value;
      else
        traWriteInEveryNIterations = value;
      continue;
    }
    if (word == "INIT_TEMP" || word == "FINAL_TEMP") {
      double value = 0.0;
      std::string written;
      if (!reader.readDouble(&value, &written)) fatal("%s%s\n", kLiveKeyMessage, key);
      refuseNonFiniteTemperature(key, value, written, param->configFileName);
      if (word == "INIT_TEMP")
        initTemp = value;
      else
        finalTemp = value;
      continue;
    }
    if (word == "EXCHANGE_INTERVAL") {
      int32_t value = 0;
      // Zero and negative intervals are refused as well as unreadable ones.
      if (!reader.readInt32(&value) || value <= 0)
        fatal(
            "EXCHANGE_INTERVAL in configuration file %s has to be a whole number of iterations greater than 0 "
            "(EXCHANGE_INTERVAL 100)\n",
            param->configFileName);
      param->exchangeInterval = value;
      continue;
    }
    if (word == "REPLICA_SPACING") {
      std::string value;
      // When no word follows the key, value stays empty and the message quotes ''.
      if (!reader.nextWord(&value) || (value != "linear" && value != "geometric"))
        fatal("REPLICA_SPACING in configuration file %s has to be linear or geometric, not '%s'\n",
              param->configFileName, value.c_str());
      param->replicaSpacing = value;
      continue;
    }
    if (word == "REPLICA_TEMPERATURES") {
      // Every number after the key, up to the next word that is not one.
      param->replicaTemperatures.clear();
      double value = 0.0;
      std::string written;
      // Reading stops at the first word that is not a number, which is restored. In
      // "REPLICA_TEMPERATURES 0.5 0.6 NUMBER_OF_ITERATIONS 1000" the list is 0.5 0.6 and the next
      // key is read normally.
      while (reader.readDouble(&value, &written)) {
        refuseNonFiniteTemperature(key, value, written, param->configFileName);
        param->replicaTemperatures.push_back(value);
      }
      if (param->replicaTemperatures.empty())
        fatal(
            "REPLICA_TEMPERATURES in configuration file %s lists no temperature: give the kT of every level "
            "after the key, lowest first (REPLICA_TEMPERATURES 0.5 0.6 0.75 0.95)\n",
            param->configFileName);
      continue;
    }
    // A word matching none of the keys falls through this loop and is skipped.
    for (const WeightKey& w : kWeightKeys) {
      if (word != w.key) continue;
      double value = 0.0;
      if (!reader.readDouble(&value)) fatal("%s%s\n", w.message, key);
      // !(value >= 0.0) also counts NaN as ignored. BONDS_WEIGHT 1.0 and
      // FRACTION_OF_ONE_ATOM_MOVES -1 both leave their fields unset.
      const bool ignored = w.ignored == Ignored::Negative ? !(value >= 0.0)
                           : w.ignored == Ignored::One    ? value == 1.0
                                                          : false;
      std::optional<double>& field = param->*(w.field);
      // A field already holding a value keeps it, so of repeated keys the first value that is not
      // ignored wins.
      if (!ignored && !field) field = value;
      break;
    }
  }
  // A file with words but no exact key would otherwise run on defaults alone.
  if (keysRead == 0)
    fatal(
        "configuration file %s sets no key: write each key in upper case, a blank and its value, one key "
        "a line (NUMBER_OF_ITERATIONS 1000)\n",
        param->configFileName);
}

// ---------------------------------------------------------------------------
// Simulated annealing
// ---------------------------------------------------------------------------

SimulatedAnnealing::~SimulatedAnnealing() { delete replica; }

// These defaults apply unless the configuration file or the command line sets the value.
void SimulatedAnnealing::setDefaults() {
  initTemp = 0.95;
  finalTemp = 0.5;
  numberOfIterations = 0;
  traWriteInEveryNIterations = 10;
}

// The force field and input model are built here only when none was handed in; then this object
// owns them. The Replica is always created here and deleted by the destructor.
void SimulatedAnnealing::chooseTypeOfChain(InputParam p) {
  if (!forceField) {
    ownForceField = std::make_unique<ForceField>(DataDir::locate(p.dataDirectory));
    forceField = ownForceField.get();
  }
  if (!inputModel) {
    ownInputModel = std::make_unique<StructureModel>(loadInputStructure(p, forceField->dataDir()));
    inputModel = ownInputModel.get();
  }
  replica = new Replica;
  replica->initialize(p, stepStream, *forceField, inputModel);
}

int64_t SimulatedAnnealing::getNumberOfIterations(InputParam p) {
  // A command-line count of 0 or more overrides the configuration file's count.
  return p.numberOfIterations >= 0 ? p.numberOfIterations : numberOfIterations;
}

// The order is defaults, then the configuration file, then the seed, then the Replica, then the
// command-line override, then the checks, then the derived step.
void SimulatedAnnealing::setSimulationParam(InputParam p) {
  setDefaults();
  report(".reading parameteres\n");
  if (p.configFileName) readConfigFile(&p);

  int64_t seed = runSeedFrom(p.randomSeed);
  // The stream is reseeded before the Replica is built and handed it, so the run draws from the
  // recorded seed.
  stepStream->reseed(seed);
  p.randomSeed = seed;
  seedInUse = seed;

  chooseTypeOfChain(p);

  // The command line takes precedence over NUMBER_OF_ITERATIONS from the file.
  if (p.numberOfIterations >= 0) numberOfIterations = p.numberOfIterations;

  // Written as !(x > 0) so that NaN is refused too.
  if (!(initTemp > 0.0))
    fatal("initial temperature (initTemp) has to be greater than 0, now initTemp is %6.3lf\n", initTemp);
  if (!(finalTemp > 0.0))
    fatal("final temperature (finalTemp) has to be greater than 0, now finalTemp is %6.3lf\n", finalTemp);
  if (numberOfIterations < 0)
    fatal("number of iterations (numberOfIterations) cannot be negative number, now is %ld\n",
          static_cast<long>(numberOfIterations));
  if (traWriteInEveryNIterations <= 0)
    fatal("variable traWriteInEveryNIterations has to be positive int number, now is %d\n",
          traWriteInEveryNIterations);

  replica->temperature = initTemp;
  // The temperature reaches finalTemp after the last iteration: initTemp 0.95, finalTemp 0.5 and
  // 1000 iterations give a step of -0.00045. With 0 iterations the step is only reported.
  if (numberOfIterations != 0)
    tempStep = (finalTemp - initTemp) / static_cast<double>(numberOfIterations);
  else
    tempStep = finalTemp - initTemp;
  writePdbListFlag = p.writePdbListFlag;
  replica->reportFramesOnStderr = p.verbose;

  // The replicas argument is 1 only when a replica count was set, so a plain run's record has no
  // "replica" line.
  writeRunRecord(p, p.numberOfReplicas > 0 ? 1 : 0);

  report("\n");
  report("random seed = %lld\n", static_cast<long long>(seed));
  report("number of iterations = %ld\n", static_cast<long>(numberOfIterations));
  report("trajectory write in every %d iterations\n", traWriteInEveryNIterations);
  report("initTemp  = %5.3lf\n", initTemp);
  report("finalTemp = %5.3lf\n", finalTemp);
  report("tempStep = %e\n", tempStep);
  report("DONE\n\n");
}

// The starting frame is always written, including its PDB and secondary structure; later frames
// write a PDB only with writePdbListFlag.
void SimulatedAnnealing::makeSimulation() {
  report(".calculating\n");
  WallClock start = wallClockNow();

  Replica* run = replica;
  run->reportFrame("");
  run->saveToPDB();
  run->writeSecondStrcToFile();
  if (frameObserver) frameObserver(*run);
  run->saveToTrajectory();

  ProgressLine progress(stderr, ProgressLine::wanted(run->reportFramesOnStderr), numberOfIterations);
  for (int64_t i = 1; i <= numberOfIterations; ++i) {
    run->simulationStep();
    // A frame is written every traWriteInEveryNIterations iterations, counted from 1.
    if (i % traWriteInEveryNIterations == 0) {
      run->reportFrame("");
      if (writePdbListFlag) run->saveToPDB();
      if (frameObserver) frameObserver(*run);
      run->saveToTrajectory();
      progress.update(i, run->temperature, run->totalEnergy, run->lowestFrameEnergy,
                      elapsedSeconds(start, wallClockNow()));
    }
    // The temperature changes after the step and any frame write, so a frame reports the
    // temperature its step ran at.
    run->temperature += tempStep;
  }
  progress.finish();

  report("\n\n.writing output\n");
  // Tasks are terminated before the final state is saved.
  run->terminateTasks();
  run->saveFinalState();

  WallClock end = wallClockNow();
  // stderr is flushed first so that the timing line on stdout follows the progress output.
  fflush(stderr);
  printf("\n Time of doing %ld iterations:  %.3lf seconds\n\n", static_cast<long>(numberOfIterations),
         elapsedSeconds(start, end));
  flushStandardOutput();

  // The confirmed share divides by the iteration count, so it is skipped for 0 iterations.
  if (numberOfIterations != 0) {
    int nucleotides = run->system.rnaStruct ? run->system.rnaStruct->numberOfNucleotides : 0;
    int64_t confirmed = run->movesConfirmedAtFirst + run->movesConfirmedLater;
    report(
        "numberOfNucleotides: %d\ninitial temperature kT: %lf\nmoves confirmed at first:  %ld\nmoves "
        "confirmed "
        "later: %ld\nall moves confirmed: %ld\npercent of confirmed moves: %lf\n",
        nucleotides, initTemp, static_cast<long>(run->movesConfirmedAtFirst),
        static_cast<long>(run->movesConfirmedLater), static_cast<long>(confirmed),
        static_cast<double>(confirmed) / static_cast<double>(numberOfIterations));
  }
  // A single run is one replica, summarized as level 0, and its move counts are the summary's move
  // counts.
  RunSummary summary = runSummaryBase();
  summary.moves = run->moves;
  summary.replicas.push_back(replicaSummary(0));
  writeRunSummary(summary);
}

// Holds the fields both drivers share; the replica-exchange driver adds the interval, the levels
// and the exchange counts.
RunSummary SimulatedAnnealing::runSummaryBase() const {
  RunSummary summary;
  summary.run = replica->runBaseName;
  summary.driver = driverName;
  summary.iterations = numberOfIterations;
  summary.seed = seedInUse;
  return summary;
}

// level is 0-based and finalLevel 1-based, as the other messages print it.
ReplicaSummary SimulatedAnnealing::replicaSummary(int level) const {
  ReplicaSummary r;
  r.replica = replica->replicaNumber;
  r.trajectory = replica->outputBaseName + ".trafl";
  r.finalLevel = level + 1;
  r.finalKT = replica->temperature;
  r.finalState = replica->finalStatePath();
  r.lowestEnergy = replica->lowestFrameEnergy;
  r.lowestFrame = replica->lowestFrame;
  return r;
}

// The temperature is not touched here; under replica exchange it changes only by swaps.
void SimulatedAnnealing::makeNSimulationSteps(int n) {
  for (int i = 0; i < n; ++i) replica->simulationStep();
}

// ---------------------------------------------------------------------------
// Run record
// ---------------------------------------------------------------------------

namespace {

// The SHA-256 of a file the run read, for the record.
std::string digestOf(const char* path, const char* what) {
  // A failure here is fatal and names the file, its role and the system error.
  std::string digest;
  if (!sha256OfFile(path, &digest))
    fatal("cannot read the %s %s again to record its digest in the run record: %s\n", what, path,
          strerror(errno));
  return digest;
}

// When the path cannot be resolved it is returned unchanged; realpath's buffer is freed after
// copying.
std::string absolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  free(resolved);
  return out;
}

}  // namespace

// replicas is 0 for a plain run, 1 for a run given a replica count and the replica count under
// exchange; the ladder lines are written only for more than one.
void SimulatedAnnealing::writeRunRecord(const InputParam& p, int replicas) const {
  RunRecord record;
  record.set("program", std::string("Quillon ") + QUILLON_VERSION);
  record.set("command", p.commandLine);
  record.set("driver", driverName);
  if (replicas > 0)
    record.set("replica", std::to_string(replica->replicaNumber) + " of " + std::to_string(replicas));
  record.set("seed", std::to_string((long long)p.randomSeed));
  const std::string& base = replica->outputBaseName;
  // Only the file name of the trajectory is recorded, without its directory.
  const size_t slash = base.rfind('/');
  record.set("trajectory", base.substr(slash == std::string::npos ? 0 : slash + 1) + ".trafl");
  record.set("input", p.inputFileName ? p.inputFileName : "");
  record.set("config", p.configFileName ? p.configFileName : "none");

  // The energy function: the tables, the weights and the restraints.
  const DataDir& data = forceField->dataDir();
  record.set("data", absolutePath(data.path()));
  const std::string manifest = data.file("MANIFEST");
  std::string digest;
  // A data directory without a MANIFEST is recorded as "none" rather than refused.
  record.set("data.manifest", sha256OfFile(manifest, &digest) ? digest : "none");
  // Each weight is recorded as in force: the given value, or the default the run uses when it is
  // unset.
  record.set("weight.BONDS_WEIGHT", recordNumber(p.bondsWeight.value_or(1.0)));
  record.set("weight.ANGLES_WEIGHT", recordNumber(p.anglesWeight.value_or(1.0)));
  record.set("weight.ETA_THETA_WEIGHT", recordNumber(p.etaThetaWeight.value_or(RnaTables::ETA_THETA_WEIGHT)));
  record.set("weight.SECOND_STRC_RESTRAINTS_WEIGHT",
             recordNumber(p.secondStrcRestraintsWeight.value_or(1.0)));
  // Without a radius the sphere is off, and its weight is recorded as off even when one was given.
  const bool sphere = p.limitingSphereRadius.has_value();
  record.set("weight.LIMITING_SPHERE_RADIUS", sphere ? recordNumber(*p.limitingSphereRadius) : "off");
  record.set("weight.LIMITING_SPHERE_WEIGHT",
             sphere ? recordNumber(p.limitingSphereWeight.value_or(1.0)) : "off");
  // Either clash key turns the clash term on; the other then takes its default of 1.0 or 3.0.
  const bool clash = p.beadClashWeight || p.beadClashDistance;
  record.set("weight.BEAD_CLASH_WEIGHT", clash ? recordNumber(p.beadClashWeight.value_or(1.0)) : "off");
  record.set("weight.BEAD_CLASH_DISTANCE", clash ? recordNumber(p.beadClashDistance.value_or(3.0)) : "off");
  record.set("weight.PROFILE_CORRECTION_WEIGHT",
             p.profileCorrectionWeight ? recordNumber(*p.profileCorrectionWeight) : "off");
  record.set("restraint.position",
             p.atomsConstraintsFlag ? digestOf(p.inputFileName, "input file (-P)") : std::string("off"));
  // The secondary structure comes from the -S file, else from the sequence file when the run does
  // not start from a structure, else it is off.
  if (p.secondStrcFileName)
    record.set("restraint.secondary_structure",
               digestOf(p.secondStrcFileName, "secondary structure file (-S)"));
  else if (p.startFromPDB != 1)
    record.set("restraint.secondary_structure", digestOf(p.inputFileName, "sequence file (-s)"));
  else
    record.set("restraint.secondary_structure", "off");
  record.set("restraint.distance", p.restraintsFileName
                                       ? digestOf(p.restraintsFileName, "restraints file (-r)")
                                       : std::string("off"));

  // The rest of the configuration in force.
  record.set("key.NUMBER_OF_ITERATIONS", std::to_string((long long)numberOfIterations));
  record.set("key.TRA_WRITE_IN_EVERY_N_ITERATIONS", std::to_string(traWriteInEveryNIterations));
  record.set("key.INIT_TEMP", recordNumber(initTemp));
  record.set("key.FINAL_TEMP", recordNumber(finalTemp));
  if (replicas > 1) {
    // The ladder in force, however it was given (spacing or explicit list).
    std::string ladder;
    // Levels are joined with single blanks, e.g. "0.5 0.6 0.75".
    for (double kT : levels) ladder += (ladder.empty() ? "" : " ") + recordNumber(kT);
    record.set("key.REPLICA_TEMPERATURES", ladder);
    record.set("key.EXCHANGE_INTERVAL", std::to_string((long long)exchangeInterval));
  }
  const RnaMoveFractions& f = replica->rnaFractions;
  const std::pair<const char*, double> fractions[] = {{"key.FRACTION_OF_TWO_ATOMS_MOVES", f.twoAtoms},
                                                      {"key.FRACTION_OF_ONE_ATOM_MOVES", f.oneAtom},
                                                      {"key.FRACTION_OF_NITROGEN_ATOM_MOVES", f.nitrogen},
                                                      {"key.FRACTION_OF_FRAGMENT_MOVES", f.fragment()}};
  // Six decimals: the shares are sums and quotients of the keys' values.
  for (const auto& fraction : fractions)
    record.set(fraction.first, recordNumber(std::round(fraction.second * 1e6) / 1e6 + 0.0));
  record.set("key.MOVE_SIZE", recordNumber(f.moveSize));
  record.set("key.TWO_STAGE_ACCEPTANCE", replica->twoStageAcceptance ? "1" : "0");
  ::writeRunRecord(replica->outputBaseName + ".record", record);
}

// ---------------------------------------------------------------------------
// Replica exchange
// ---------------------------------------------------------------------------

std::vector<double> replicaLadder(const InputParam& p, double finalTemp, double initTemp) {
  // Without an explicit list the ladder is spread from finalTemp up to initTemp with the chosen
  // spacing. A list must give exactly one kT per replica, each above 0 and strictly above the one
  // before: 0.5 0.6 0.6 stops at temperature 3.
  const int n = p.numberOfReplicas;
  if (p.replicaTemperatures.empty())
    return ladderTemperatures(n, finalTemp, initTemp,
                              p.replicaSpacing == "geometric" ? LadderSpacing::Geometric : LadderSpacing::Linear);
  const std::vector<double>& listed = p.replicaTemperatures;
  if ((int)listed.size() != n)
    fatal(
        "REPLICA_TEMPERATURES in configuration file %s lists %zu temperatures for %d replicas: give one kT per "
        "replica (-E %d), lowest first\n",
        p.configFileName, listed.size(), n, n);
  for (size_t k = 0; k < listed.size(); ++k) {
    if (!(listed[k] > 0.0))
      fatal("REPLICA_TEMPERATURES in configuration file %s: temperature %zu is %g; every kT has to be greater "
            "than 0\n",
            p.configFileName, k + 1, listed[k]);
    if (k > 0 && !(listed[k] > listed[k - 1]))
      fatal(
          "REPLICA_TEMPERATURES in configuration file %s: temperature %zu (%g) is not above temperature %zu "
          "(%g); list the levels from the lowest kT up, each higher than the one before\n",
          p.configFileName, k + 1, listed[k], k, listed[k - 1]);
  }
  return listed;
}

// Only replica 0 draws the seed and reseeds the shared stream. The later replicas rely on the
// caller putting that seed in p.randomSeed. Unlike setSimulationParam, the seed is fixed before
// the configuration file is read.
void SimulatedAnnealing::setSimulationParamAsReplica(InputParam p, int replicaIndex) {
  setDefaults();
  if (replicaIndex == 0) {
    report(".reading parameteres\n");
    int64_t seed = runSeedFrom(p.randomSeed);
    report("\n");
    report("setting random seed = %lld\n", static_cast<long long>(seed));
    stepStream->reseed(seed);
    p.randomSeed = seed;
  }
  seedInUse = p.randomSeed;
  report("initiating replica nr: %2d\n", replicaIndex + 1);
  if (p.configFileName) readConfigFile(&p);

  p.curr_ReplicaIndex = replicaIndex;
  chooseTypeOfChain(p);
  // The 1-based replica number stays with this object while exchanges move it between levels.
  replica->replicaNumber = replicaIndex + 1;

  if (p.numberOfIterations >= 0) numberOfIterations = p.numberOfIterations;

  report("number of iterations = %ld\n", static_cast<long>(numberOfIterations));
  report("trajectory write in every %d iterations\n", traWriteInEveryNIterations);
  if (p.exchangeInterval > 0)
    report("attempt of changing replicas will be done every %d iterations\n", p.exchangeInterval);
  else
    report("after each trajectory write attempt of changing replicas will be done\n");

  const bool listed = !p.replicaTemperatures.empty();
  // Without an explicit list the ladder spans FINAL_TEMP (lowest) to INIT_TEMP (highest), so the
  // order must be strict.
  if (!listed && !(finalTemp < initTemp)) {
    report(
        "\nReplica Exchange Method sets initTemp as a highest temperatrure and finalTemp as a lowest "
        "temperature\n");
    report("defining temperature range for simulation (in analogy to simulated annealing).\n");
    report("\nnow initTemp is: %.3lf and finalTemp is: %.3lf\n\n", initTemp, finalTemp);
    fatal("check your config file\n\n");
  }
  // Every level lies between FINAL_TEMP and INIT_TEMP: both must be
  // positive and finite (a level at kT 0 divides zero by zero).
  if (!listed && (!(finalTemp > 0.0) || std::isinf(finalTemp)))
    fatal(
        "replica exchange lowest temperature (FINAL_TEMP) has to be greater than 0 and finite, now finalTemp "
        "is %6.3lf\n",
        finalTemp);
  if (!listed && (!(initTemp > 0.0) || std::isinf(initTemp)))
    fatal(
        "replica exchange highest temperature (INIT_TEMP) has to be greater than 0 and finite, now initTemp "
        "is %6.3lf\n",
        initTemp);
  if (numberOfIterations < 0)
    fatal("number of iterations (numberOfIterations) cannot be negative number, now is %ld\n",
          static_cast<long>(numberOfIterations));
  if (traWriteInEveryNIterations <= 0)
    fatal("variable traWriteInEveryNIterations has to be positive int number, now is %d\n",
          traWriteInEveryNIterations);

  // A zero step keeps each replica at its level's kT between swaps.
  tempStep = 0.0;
  levels = replicaLadder(p, finalTemp, initTemp);
  // Without EXCHANGE_INTERVAL, exchanges are tried at every trajectory write.
  exchangeInterval = p.exchangeInterval > 0 ? p.exchangeInterval : traWriteInEveryNIterations;
  // The replica starts at the level matching its index, lowest kT first.
  replica->temperature = levels[(size_t)replicaIndex];
  writePdbListFlag = p.writePdbListFlag;
  replica->reportFramesOnStderr = p.verbose;

  writeRunRecord(p, p.numberOfReplicas);

  report("replica Temperature = %5.3lf\n", replica->temperature);
  report("successfully initiated\n\n");
}

// level is the 0-based level the replica holds now; the heading prints it 1-based. forceSnapshot
// writes the PDB and secondary structure even without writePdbListFlag.
void SimulatedAnnealing::writeTraflPdbData(int level, int forceSnapshot) {
  char heading[96];
  snprintf(heading, sizeof(heading), "==================================\ntemp. level: %2d, replica: %2d\n",
           level + 1, replica->replicaNumber);
  replica->reportFrame(heading);
  if (forceSnapshot || writePdbListFlag) {
    replica->saveToPDB();
    replica->writeSecondStrcToFile();
  }
  if (frameObserver) frameObserver(*replica);
  replica->saveToTrajectory();
}

// With zero iterations only the final state is saved: no statistics, whose share divides by the
// count, and no terminateTasks.
void SimulatedAnnealing::displayEndingInfo(int level) {
  if (numberOfIterations == 0) {
    replica->saveFinalState();
    return;
  }
  Replica* run = replica;
  int64_t confirmed = run->movesConfirmedAtFirst + run->movesConfirmedLater;
  report("\nreplica %2d ended at temp. level: %d, temp: %lf\n", run->replicaNumber, level + 1,
         run->temperature);
  report(
      "for this replica:\nmoves confirmed at first:  %ld\nmoves confirmed later: %ld\nall moves confirmed: "
      "%ld\npercent of confirmed moves: %lf\n",
      static_cast<long>(run->movesConfirmedAtFirst), static_cast<long>(run->movesConfirmedLater),
      static_cast<long>(confirmed), static_cast<double>(confirmed) / static_cast<double>(numberOfIterations));
  run->terminateTasks();
  run->saveFinalState();
}

// Each call yields the chunk up to the nearer of the next write and the next exchange. With 20
// iterations, writes every 10 and exchanges every 4, chunks end at 4, 8, 10, 12, 16 and 20, i.e.
// steps 4, 4, 2, 2, 4, 4, and the last chunk both writes and exchanges.
bool ExchangeSchedule::next() {
  // With no iterations no chunk is produced, so no steps, frames or exchanges follow.
  if (over_ || iterations_ <= 0) return false;
  // The first call sets both targets.
  if (done_ == 0 && nextWrite_ == 0) {
    nextWrite_ = writeEvery_;
    nextExchange_ = exchangeEvery_;
  }
  const int64_t at = std::min(nextWrite_, nextExchange_);
  steps_ = at - done_;
  done_ = at;
  writes_ = at == nextWrite_;
  exchanges_ = at == nextExchange_;
  if (writes_) nextWrite_ += writeEvery_;
  if (exchanges_) {
    nextExchange_ += exchangeEvery_;
    // Each exchange flips the starting pair, alternating between even and odd neighbour pairs.
    startLevel_ = 1 - startLevel_;
  }
  // The schedule ends only on a chunk that writes a frame.
  over_ = writes_ && done_ >= iterations_;
  return true;
}

// A count above N_REPLICAS_LIMIT_WARNING ends the program after the warning.
void announceReplicaExchange(int numberOfReplicas) {
  report("Replica Exchange Monte Carlo Method is SWITCHED ON\n");
  report("%d replicas were ordered\n\n", numberOfReplicas);
  if (numberOfReplicas > N_REPLICAS_LIMIT_WARNING) {
    report("You ordered %d replicas. Do you really want so many?\n", numberOfReplicas);
    report("It might be not optimal or you can run out of your resources\n");
    fatal("If yes increase N_REPLICAS_LIMIT_WARNING (in Simulation) and recompile\n");
  }
}

// tried and accepted hold one entry per neighbour pair, so levels must have one more entry. A pair
// never tried shows 0 %.
std::string exchangeStatistics(const std::vector<double>& levels, const std::vector<int64_t>& tried,
                               const std::vector<int64_t>& accepted) {
  std::string text = "\nexchanges between neighbouring levels (level, kT - level, kT: tried, accepted):\n";
  char line[160];
  int64_t allTried = 0, allAccepted = 0;
  for (size_t i = 0; i < tried.size(); ++i) {
    allTried += tried[i];
    allAccepted += accepted[i];
    snprintf(line, sizeof(line), "%2d, %.3lf - %2d, %.3lf: %ld tried, %ld accepted (%.1lf %%)\n", (int)i + 1,
             levels[i], (int)i + 2, levels[i + 1], static_cast<long>(tried[i]),
             static_cast<long>(accepted[i]),
             tried[i] > 0 ? 100.0 * (double)accepted[i] / (double)tried[i] : 0.0);
    text += line;
  }
  snprintf(line, sizeof(line), "all levels: %ld tried, %ld accepted (%.1lf %%)\n",
           static_cast<long>(allTried), static_cast<long>(allAccepted),
           allTried > 0 ? 100.0 * (double)allAccepted / (double)allTried : 0.0);
  return text + line;
}

// The arrays are indexed by level; the pair counters have numberOfReplicas - 1 entries, and none
// when there are no replicas.
ReplicaExchangeMethod::ReplicaExchangeMethod(int replicaCount) : numberOfReplicas(replicaCount) {
  announceReplicaExchange(numberOfReplicas);
  replicas = new (std::nothrow) SimulatedAnnealing*[numberOfReplicas];
  if (!replicas)
    fatal(
        "memory allocation error 01 in ReplicaExchangeMethod::ReplicaExchangeMethod(int numberOfReplicas)\n");
  replicaTemperatures = new (std::nothrow) double[numberOfReplicas];
  if (!replicaTemperatures)
    fatal(
        "memory allocation error 02 in ReplicaExchangeMethod::ReplicaExchangeMethod(int numberOfReplicas)\n");
  for (int k = 0; k < numberOfReplicas; ++k) {
    replicas[k] = new (std::nothrow) SimulatedAnnealing;
    if (!replicas[k]) fatal("memory allocation error for replica nr: %d\n", k + 1);
    replicaTemperatures[k] = 0.0;
  }
  exchangesTried.assign((size_t)std::max(0, numberOfReplicas - 1), 0);
  exchangesAccepted.assign((size_t)std::max(0, numberOfReplicas - 1), 0);
}

ReplicaExchangeMethod::~ReplicaExchangeMethod() {
  if (replicas)
    for (int k = 0; k < numberOfReplicas; ++k) delete replicas[k];
  delete[] replicas;
  delete[] replicaTemperatures;
}

// The force field and the input model are built once and shared by every replica; each replica
// gets its own copy of p.
void ReplicaExchangeMethod::setSimulationParam(InputParam p) {
  if (!forceField) {
    ownForceField = std::make_unique<ForceField>(DataDir::locate(p.dataDirectory));
    forceField = ownForceField.get();
  }
  if (!inputModel) {
    ownInputModel = std::make_unique<StructureModel>(loadInputStructure(p, forceField->dataDir()));
    inputModel = ownInputModel.get();
  }
  for (int k = 0; k < numberOfReplicas; ++k) {
    InputParam copy = p;
    replicas[k]->inputModel = inputModel;
    replicas[k]->stepStream = &stepStream;
    replicas[k]->forceField = forceField;
    replicas[k]->driverName = "replica exchange";
    replicas[k]->setSimulationParamAsReplica(copy, k);
    // The first replica fixes the run seed; every later replica seeds its
    // move streams with the same seed.
    if (k == 0 && p.randomSeed == 0) p.randomSeed = replicas[0]->seedInUse;
    // These kT values stay fixed per level; only which replica holds a level changes.
    replicaTemperatures[k] = replicas[k]->replica->temperature;
  }
  // Every replica reads the same configuration, so replica 0's count stands for all.
  numberOfIterations = replicas[0]->numberOfIterations;
}

// The replica at level and the one at level + 1 swap with the Metropolis probability min(1,
// exp(-delta)). With kT 0.5 and 1.0 and energies -100 (lower) and -110 (upper), delta = (2 - 1) *
// (-10) = -10, so the swap is certain. With -90 above, delta = 10 and the chance is about 4.5e-5.
void ReplicaExchangeMethod::tryExchange(int level) {
  SimulatedAnnealing* lower = replicas[level];
  SimulatedAnnealing* upper = replicas[level + 1];
  double delta = (1.0 / replicaTemperatures[level] - 1.0 / replicaTemperatures[level + 1]) *
                 (upper->replica->totalEnergy - lower->replica->totalEnergy);
  bool swap = delta <= 0.0;
  if (!swap) {
    // A random number is drawn only when delta > 0.
    double r = stepStream.uniform();
    swap = std::exp(-delta) > r;
  }
  ++exchangesTried[(size_t)level];
  if (!swap) return;
  ++exchangesAccepted[(size_t)level];
  // Swapping the pointers keeps replicas in level order; each Replica stays with its object and
  // takes the other's temperature.
  replicas[level] = upper;
  replicas[level + 1] = lower;
  upper->replica->temperature = replicaTemperatures[level];
  lower->replica->temperature = replicaTemperatures[level + 1];
}

void ReplicaExchangeMethod::makeSimulation() {
  report(".calculating\n\n");
  WallClock start = wallClockNow();

  // The starting frames are written for every level, snapshots included.
  for (int k = 0; k < numberOfReplicas; ++k) replicas[k]->writeTraflPdbData(k, 1);

  ExchangeSchedule schedule(numberOfIterations, replicas[0]->traWriteInEveryNIterations,
                            replicas[0]->exchangeInterval);
  ProgressLine progress(stderr, ProgressLine::wanted(replicas[0]->replica->reportFramesOnStderr),
                        numberOfIterations);
  int64_t done = 0;
  while (schedule.next()) {
    // Every replica advances the same chunk, so all stay at the same iteration count.
    for (int k = 0; k < numberOfReplicas; ++k) replicas[k]->makeNSimulationSteps(schedule.steps());
    done += schedule.steps();
    if (schedule.writes()) {
      double lowest = DBL_MAX;
      for (int k = 0; k < numberOfReplicas; ++k) {
        replicas[k]->writeTraflPdbData(k, 0);
        // The progress line shows the lowest frame energy over all replicas.
        lowest = std::min(lowest, replicas[k]->replica->lowestFrameEnergy);
      }
      progress.update(done, replicas[0]->replica->temperature, replicas[0]->replica->totalEnergy, lowest,
                      elapsedSeconds(start, wallClockNow()));
    }
    if (schedule.exchanges())
      for (int i = schedule.startLevel(); i < numberOfReplicas - 1; i += 2) tryExchange(i);
  }
  progress.finish();

  // replicas is in level order, so k is each replica's final level.
  for (int k = 0; k < numberOfReplicas; ++k) replicas[k]->displayEndingInfo(k);
  const std::vector<double> levels(replicaTemperatures, replicaTemperatures + numberOfReplicas);
  report("%s", exchangeStatistics(levels, exchangesTried, exchangesAccepted).c_str());

  RunSummary summary = replicas[0]->runSummaryBase();
  summary.exchangeInterval = replicas[0]->exchangeInterval;
  summary.levels = levels;
  summary.exchangesTried = exchangesTried;
  summary.exchangesAccepted = exchangesAccepted;
  for (int k = 0; k < numberOfReplicas; ++k) {
    summary.moves.add(replicas[k]->replica->moves);
    summary.replicas.push_back(replicas[k]->replicaSummary(k));
  }
  // Sorting by replica number keeps the summary in replica order whatever levels the replicas
  // ended at.
  std::sort(summary.replicas.begin(), summary.replicas.end(),
            [](const ReplicaSummary& a, const ReplicaSummary& b) { return a.replica < b.replica; });
  writeRunSummary(summary);

  WallClock end = wallClockNow();
  // stderr is flushed before the timing line goes to stdout.
  fflush(stderr);
  printf("\n Time of doing %ld iterations:  %.3lf seconds\n\n", static_cast<long>(numberOfIterations),
         elapsedSeconds(start, end));
  flushStandardOutput();
}
