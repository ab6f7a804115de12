/*
 * Reads the program's command line into an InputParam and starts the matching run.
 * parseCommandLine first records the words as a shell-quoted line. It then collects each option's
 * raw text in one getopt_long pass and converts and cross-checks the numbers only after the loop,
 * so options may come in any order. runQuillon loads one ForceField for the whole process and
 * hands it to the scorer or to one of three drivers, chosen by the replica count, the -j option
 * and the number of processes. Misuse ends in showHelp or fatal.
 */
#include "CommandLine.hpp"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "core/Error.hpp"
#include "core/functions.hpp"
#include "simulation/ParallelExchange.hpp"
#include "simulation/Score.hpp"
#include "simulation/Simulation.hpp"

// Every path to this text is a misuse, so it opens with the error line and ends the process
// through fatalExit instead of returning.
void showHelp() {
  report("  Incorrect usage !\n\n");
  report("--------------------Options--------------------\n\n");
  report("  -s input_file_sequence\n\n");
  report("Or:\n\n");
  report("  -p input_file_PDB\n\n");
  report("  -P input_file_PDB  <--- interprets occupancy and bfactor as a atom position restrains\n\n");
  report("Optional:\n\n");
  report("  -o output_file_name\n\n");
  report(
      "  --data data_directory  <--- the potentials; otherwise $QUILLON_DATA, ./data or the installed "
      "copy\n\n");
  report("  -S input_second_strc_file\n\n");
  report(
      "  -l program generates list of pdb files (each trajectory frame is written additionally to pdb)\n\n");
  report("  -n number_of_iterarions\n\n");
  report("  -r restraints_file\n\n");
  report("  -c simulation_config_file\n\n");
  report(
      "  -R random seed generator start (int number), if not specified generator is initiated from "
      "clock\n\n");
  report("  -E swiches on Replica Exchange Monte Carlo Method mode\n\n");
  report("  -j N  <--- the replicas of -E on N threads (0: one per core); same trajectories for every N\n\n");
  report(
      "  -v  <--- every frame's energy report on standard error too (it always goes to the run's .log file)\n\n");
  report("Input files of -p and -P: PDB or mmCIF, gzipped or not.\n\n");
  report("  --model N  <--- the model of a file with several (NMR ensembles); the first by default\n\n");
  report("  --drop-incomplete  <--- drop residues that miss atoms of the model instead of stopping\n\n");
  report("  --all-atom  <--- every snapshot also written with all heavy atoms (B-000001-aa.pdb, ...)\n\n");
  report("Or, to score models without moving them (a table on standard output):\n\n");
  report("  --score model_file [model_file ...]  [-c config] [-S second_strc_file] [-r restraints_file]\n\n");
  fatalExit();
}

// Called with the first character of an option's argument, so that a word like "-c -o" cannot make
// the next option serve as a file name.
void testParam(char c) {
  if (c == '-') showHelp();
}

// The whole argument as an integer within [lo, hi] (blanks around it
// allowed, "1e6" taken as a million); false for "12abc", "2x" or an empty
// argument, which used to run with the digits they start with.
static bool leadingInteger(const char* text, int64_t lo, int64_t hi, int64_t* value) {
  // The result goes through long long and is copied out only on success, so *value is left
  // untouched when the text is rejected.
  long long v = 0;
  if (!parseWholeInteger(text, lo, hi, &v)) return false;
  *value = v;
  return true;
}

// The words as a shell would take them back: a word with characters other
// than letters, digits and _ . / : = @ % + , - goes in single quotes.
static std::string shellWords(int argc, char** argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    const std::string word = argv[k];
    if (k > 0) line += ' ';
    // An empty word is never plain, so it comes out as '' and stays a word of its own.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                            "_./:=@%+,-") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    // A quote inside the word closes the quoting, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

InputParam parseCommandLine(int argc, char** argv) {
  InputParam param;
  // Recorded before getopt_long runs, because GNU getopt may permute argv and move the non-option
  // words to the end.
  param.commandLine = shellWords(argc, argv);
  // Raw texts of the options whose values are converted or checked after the loop, once every
  // option has been seen.
  const char* pdbFile = nullptr;
  const char* sequenceFile = nullptr;
  const char* iterationsArg = nullptr;
  const char* seedArg = nullptr;
  const char* replicasArg = nullptr;
  const char* threadsArg = nullptr;

  // getopt keeps its position between calls: start every scan afresh (0 also
  // resets the scanner's internal state on glibc).
  optind = 0;
  // The long options: --data DIR (or --data=DIR), --model N,
  // --drop-incomplete.
  const int kDataOption = 1000, kModelOption = 1001, kDropIncompleteOption = 1002, kScoreOption = 1003,
            kAllAtomOption = 1004;
  const struct option longOptions[] = {{"data", required_argument, nullptr, kDataOption},
                                       {"model", required_argument, nullptr, kModelOption},
                                       {"drop-incomplete", no_argument, nullptr, kDropIncompleteOption},
                                       {"score", no_argument, nullptr, kScoreOption},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"all-atom", no_argument, nullptr, kAllAtomOption},
                                       {nullptr, 0, nullptr, 0}};
  bool score = false;
  const char* modelArg = nullptr;
  int option;
  // Letters followed by a colon take an argument; l, m and v are flags, and --verbose maps onto
  // 'v' so both spellings share one case.
  while ((option = getopt_long(argc, argv, "n:c:p:P:s:o:d:r:S:t:R:E:j:lmv", longOptions, nullptr)) != -1) {
    // For long options optarg itself is checked, since with --data=DIR the previous argv word is
    // the option. For short options taking an argument, the word just consumed is checked. Flags
    // and '?' skip the check, and '?' then reaches the default case.
    if (option == kDataOption || option == kModelOption)
      testParam(optarg[0]);
    else if (option != 'l' && option != 'm' && option != 'v' && option != '?' && option != kDropIncompleteOption &&
             option != kScoreOption && option != kAllAtomOption)
      testParam(argv[optind - 1][0]);
    switch (option) {
      case kDataOption:
        param.dataDirectory = optarg;
        break;
      case kModelOption:
        modelArg = optarg;
        break;
      case kDropIncompleteOption:
        param.dropIncomplete = 1;
        break;
      case kScoreOption:
        score = true;
        break;
      case kAllAtomOption:
        param.allAtomSnapshots = 1;
        break;
      case 'p':
        pdbFile = optarg;
        break;
      case 'P':
        pdbFile = optarg;
        param.atomsConstraintsFlag = 1;
        break;
      case 's':
        sequenceFile = optarg;
        break;
      case 'o':
        param.outputName = optarg;
        break;
      case 'n':
        iterationsArg = optarg;
        break;
      case 'c':
        param.configFileName = optarg;
        break;
      case 'r':
        param.restraintsFileName = optarg;
        break;
      case 'S':
        param.secondStrcFileName = optarg;
        break;
      case 'd':
        param.dyeRestraintsFileName = optarg;
        break;
      case 't':
        param.optionTArgument = optarg;
        break;
      case 'R':
        seedArg = optarg;
        break;
      case 'E':
        replicasArg = optarg;
        break;
      case 'j':
        threadsArg = optarg;
        break;
      case 'l':
        param.writePdbListFlag = 1;
        break;
      case 'm':
        param.reducedIterationsFlag = 1;
        break;
      case 'v':
        param.verbose = true;
        break;
      // Unknown options and missing arguments come back as '?' and end here with the usage text.
      default:
        showHelp();
    }
  }

  // Scoring returns before the -n, --model, -R, -E and -j texts are converted, so those options go
  // unchecked in this mode.
  if (score) {
    // The models are the words that are no option (getopt has moved them to
    // the end); -p may name one more.
    if (pdbFile) param.scoreFiles.push_back(pdbFile);
    for (int k = optind; k < argc; ++k) param.scoreFiles.push_back(argv[k]);
    if (param.scoreFiles.empty() || sequenceFile)
      fatal("--score: give the model files to score (PDB or mmCIF, gzipped or not), and no -s\n");
    param.startFromPDB = 1;
    return param;
  }
  // Exactly one start is required: both -p/-P and -s, or neither, show the usage text.
  if ((pdbFile != nullptr) == (sequenceFile != nullptr)) showHelp();
  if (pdbFile) {
    param.startFromPDB = 1;
    param.inputFileName = pdbFile;
  } else {
    param.startFromPDB = 0;
    param.inputFileName = sequenceFile;
  }

  // -1 marks that no -n was given; a given negative count is stored as 0.
  param.numberOfIterations = -1;
  if (iterationsArg) {
    int64_t v = 0;
    if (!leadingInteger(iterationsArg, INT64_MIN, INT64_MAX, &v))
      fatal(
          "error convertion of number of iterations (option -n) into integer number,given string %s cannot "
          "be "
          "converted into int\n",
          iterationsArg);
    param.numberOfIterations = v < 0 ? 0 : v;
  }

  if (modelArg) {
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(modelArg, &end, 10);
    // Stricter than leadingInteger: no exponent form, nothing after the digits and at least 1, so
    // "0", "1e2" and "3 " are all rejected.
    if (end == modelArg || *end != '\0' || errno == ERANGE || v < 1 || v > INT32_MAX)
      fatal("--model %s: give the number of a model of the input file, 1 for the first\n", modelArg);
    param.modelNumber = (int32_t)v;
  }

  param.randomSeed = 0;
  if (seedArg) {
    int64_t v = 0;
    if (!leadingInteger(seedArg, INT64_MIN, INT64_MAX, &v))
      fatal("error conversion of randomSeedArg to integer, variable randomSeedArg is: %s\n", seedArg);
    param.randomSeed = v;
  }

  // 0 when -E is absent; runQuillon treats any count below 2 as a single annealing run.
  param.numberOfReplicas = 0;
  if (replicasArg) {
    int64_t v = 0;
    if (!leadingInteger(replicasArg, INT32_MIN, INT32_MAX, &v))
      fatal(
          "error conversion of numberOfReplicas /option -E (int)numberOfReplicas/ to integer, string to "
          "convert "
          "is: %s\n",
          replicasArg);
    param.numberOfReplicas = static_cast<int32_t>(v);
  }
  // -1 means no -j was given; the checks below run after -E has been converted, so -j may come
  // before -E on the command line.
  param.threads = -1;
  if (threadsArg) {
    int64_t v = 0;
    // Three checks in turn: a non-negative count, replica exchange with at least two replicas, and
    // no more threads than replicas. With -E 4, the values 0 to 4 pass and -j 6 fails.
    if (!leadingInteger(threadsArg, INT32_MIN, INT32_MAX, &v) || v < 0)
      fatal("-j %s: give the number of threads for the replicas, 1 or more, or 0 for one per core\n",
            threadsArg);
    if (param.numberOfReplicas < 2)
      fatal(
          "-j %s: threads run the replicas of replica exchange; give -E with 2 replicas or more (-E 4 -j "
          "2)\n",
          threadsArg);
    if (v > param.numberOfReplicas)
      fatal("-j %s: at most one thread per replica, so 1 to %d for -E %d (or 0 for one per core)\n",
            threadsArg, param.numberOfReplicas, param.numberOfReplicas);
    param.threads = static_cast<int32_t>(v);
  }
  // A run with -E 1 is an annealing run whose files carry the suffix of
  // replica index 0 ("_01").
  param.curr_ReplicaIndex = 0;
  return param;
}

// A run without MPI: a default-constructed RankGroup is passed as the group of processes.
void runQuillon(int argc, char** argv) {
  RankGroup oneProcess;
  runQuillon(argc, argv, oneProcess);
}

void runQuillon(int argc, char** argv, RankGroup& ranks) {
  InputParam param = parseCommandLine(argc, argv);
  // Several processes are accepted only with at least two replicas, and this is checked before any
  // potential table is loaded.
  if (ranks.size() > 1 && param.numberOfReplicas < 2)
    fatal(
        "%d processes with nothing to share: the processes of mpirun run the replicas of replica exchange; "
        "give -E with %d replicas or more, or start one process\n",
        ranks.size(), ranks.size());
  // Every replica of the process shares the tables, loaded once.
  ForceField forceField(DataDir::locate(param.dataDirectory));
  // Scoring uses the same ForceField but no driver and returns once the table is written; failed
  // files are counted and reported in one fatal at the end.
  if (!param.scoreFiles.empty()) {
    // The configuration's weights and keys score as they would run.
    if (param.configFileName) {
      // A SimulatedAnnealing object serves here only to read the configuration into param.
      SimulatedAnnealing reader;
      reader.readConfigFile(&param);
    }
    const int failed = scoreModels(param, param.scoreFiles, forceField, stdout);
    if (failed > 0)
      fatal("%d of %zu model file(s) not scored (see above)\n", failed, param.scoreFiles.size());
    return;
  }
  // Fewer than two replicas anneal. Otherwise the parallel driver runs when -j was given (threads
  // >= 0) or there are several processes, with one thread when only processes spread the work; the
  // plain replica-exchange driver runs in every other case.
  if (param.numberOfReplicas < 2) {
    SimulatedAnnealing simulation;
    // Each driver holds the force field by pointer, so it must not outlive forceField, which lives
    // until runQuillon returns.
    simulation.forceField = &forceField;
    simulation.setSimulationParam(param);
    simulation.makeSimulation();
  } else if (param.threads >= 0 || ranks.size() > 1) {
    // Every replica on its own streams: the same trajectories for any
    // number of threads and processes.
    ParallelReplicaExchange simulation(param.numberOfReplicas, param.threads < 0 ? 1 : param.threads, ranks);
    simulation.forceField = &forceField;
    simulation.setSimulationParam(param);
    simulation.makeSimulation();
  } else {
    ReplicaExchangeMethod simulation(param.numberOfReplicas);
    simulation.forceField = &forceField;
    simulation.setSimulationParam(param);
    simulation.makeSimulation();
  }
}
