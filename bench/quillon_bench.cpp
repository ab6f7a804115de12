// Speed of the Monte Carlo loop on RNAs of about 50 to 4,000 nucleotides (and
// on experimental structures when the structures folder is present), with the
// neighbour-grid pair search and with the plain scans over every pair, run on
// the same seed so that both do exactly the same moves; then the peak memory of
// one system per size, each measured in a child process of its own.
//
//   quillon_bench [--benchmark_filter=...]   every case, then the summary tables
//
// Move attempts: moveChain, the incremental energy update, the Metropolis
// test and the accept or reject of the move, as the replica's step does them
// for an RNA part. Whole run: Replica::simulationStep, which also starts each
// iteration with a full energy recomputation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "moves/RnaMoves.hpp"
#include "simulation/InputParam.hpp"
#include "simulation/Replica.hpp"

namespace {

const int64_t kSeed = 7;
const double kTemperature = 0.95;  // kT, the annealing's starting temperature

struct Model {
  std::string name;
  std::string pdb;  // in the work directory
  int nucleotides;
};

std::string workDir;
std::vector<Model> models;

// CPU time of this thread (s): the machine is shared, and other processes
// load shows in wall-clock time far more than in the time this thread ran.
double threadSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Median of the chunk times (s): a burst of other work on the machine spoils
// a chunk or two, not the figure. Both implementations time the same chunks.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Results of the timed cases: [what][model][reference] = per second.
std::map<std::string, std::map<std::string, std::map<bool, double>>> results;

// Runs f with the standard error stream (the loaders' progress) sent to /dev/null.
template <class F>
void quietly(F f) {
  fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

bool run(const std::string& command) { return system(command.c_str()) == 0; }

// A hairpin of n nucleotides: a random stem closed by a GAAA loop, built by
// the project's builder from the templates of the source tree's data/.
bool buildHairpin(int n, const std::string& out) {
  const int stem = (n - 4) / 2;
  uint64_t state = 12345 + (uint64_t)n;
  std::string left;
  for (int k = 0; k < stem; k++) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    left += "ACGU"[(state >> 33) % 4];
  }
  std::string right;
  for (int k = stem - 1; k >= 0; k--)
    right += left[k] == 'A' ? 'U' : left[k] == 'U' ? 'A' : left[k] == 'G' ? 'C' : 'G';
  const std::string sequence = left + "GAAA" + right;
  const std::string structure = std::string(stem, '(') + "...." + std::string(stem, ')');
  return run(std::string(QUILLON_BINARY_DIR) + "/tools/Quillonp_build/Quillonp_build --data " +
             QUILLON_SOURCE_DIR + "/data " + sequence + " '" + structure + "' " + out + " > /dev/null 2>&1");
}

int countNucleotides(const std::string& pdb) {
  FILE* f = fopen(pdb.c_str(), "r");
  if (!f) return 0;
  char line[256];
  int n = 0;
  while (fgets(line, sizeof(line), f))
    if (strncmp(line, "ATOM", 4) == 0 && strncmp(line + 12, " P  ", 4) == 0) n++;
  fclose(f);
  return n;
}

// The models: hairpins, and experimental chains converted to the simulator's
// five atoms per nucleotide when the structures folder is there.
void prepareModels() {
  char pattern[] = "/tmp/quillon_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    perror("mkdtemp");
    exit(1);
  }
  workDir = pattern;
  run("ln -s " + std::string(QUILLON_SOURCE_DIR) + "/data " + workDir + "/data");
  for (int n : {50, 200, 1000, 4000, 10000}) {
    const std::string pdb = workDir + "/hairpin" + std::to_string(n) + ".pdb";
    if (!buildHairpin(n, pdb)) {
      fprintf(stderr, "the builder failed for %d nucleotides\n", n);
      exit(1);
    }
    models.push_back({"hairpin " + std::to_string(n), pdb, countNucleotides(pdb)});
  }
  const std::string structures = std::string(QUILLON_SOURCE_DIR) + "/../shared/structures";
  const struct {
    const char* name;
    const char* file;
    const char* chain;
  } real[] = {{"tRNA 1ivs", "examples/1ivsC_trna.pdb.gz", "C"},
              {"group I intron P4-P6 1gid", "examples/1gid.cif.gz", "A"},
              {"rRNA 6zu5 L50", "ribosome/6zu5.cif.gz", "L50"}};
  for (const auto& r : real) {
    const std::string in = structures + "/" + r.file;
    if (access(in.c_str(), R_OK) != 0) continue;
    const std::string pdb =
        workDir + "/" + std::string(r.chain) + "_" + std::to_string(models.size()) + ".pdb";
    if (!run("python3 " + std::string(QUILLON_SOURCE_DIR) + "/bench/structure_to_cg_pdb.py " + in + " " +
             r.chain + " " + pdb + " > /dev/null")) {
      fprintf(stderr, "could not convert %s; skipped\n", in.c_str());
      continue;
    }
    models.push_back({r.name, pdb, countNucleotides(pdb)});
  }
}

// A replica set up as a run does, in the work directory, with its own step
// stream.
struct Run {
  Rng48 steps{kSeed};
  ForceField forceField{DataDir("./data")};
  Replica replica;
};

std::unique_ptr<Run> makeSystem(const Model& m, bool reference) {
  std::unique_ptr<Run> run(new Run());
  const std::string cwd = workDir;
  quietly([&] {
    if (chdir(cwd.c_str()) != 0) perror("chdir");
    InputParam p;
    p.startFromPDB = 1;
    p.inputFileName = m.pdb.c_str();
    p.outputName = "bench";
    p.randomSeed = kSeed;
    run->replica.initialize(p, &run->steps, run->forceField);
  });
  run->replica.system.rnaStruct->useReferenceEnergy = reference;
  run->replica.temperature = kTemperature;
  run->steps.reseed(kSeed);
  return run;
}

// One move attempt on the RNA part, as the replica's step makes it.
void moveAttempt(Run* run) {
  Replica& r = run->replica;
  EntireStructure& s = r.system;
  Move move;
  move.part = Part::Rna;
  move.range = moveChain(*s.rnaStruct, r.rnaFractions, r.temperature, r.rnaStreams);
  if (move.range.first < 0) return;
  r.energyBeforeMove = r.totalEnergy;
  r.totalEnergy = s.energyOfMove(move);
  if (r.makeDecision()) {
    s.acceptMove(move);
    if (r.totalEnergy < r.bestEnergy) {
      r.bestEnergy = r.totalEnergy;
      s.saveBestStructure();
    }
  } else {
    s.rejectMove(move);
    r.totalEnergy = r.energyBeforeMove;
  }
}

const int kAttemptsPerIteration = 1000;

void BM_MoveAttempts(benchmark::State& state, int model, bool reference) {
  std::unique_ptr<Run> s = makeSystem(models[model], reference);
  int64_t attempts = 0;
  std::vector<double> chunks;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    for (int k = 0; k < kAttemptsPerIteration; k++) moveAttempt(s.get());
    const double t = threadSeconds() - t0;
    state.SetIterationTime(t);
    chunks.push_back(t);
    attempts += kAttemptsPerIteration;
  }
  benchmark::DoNotOptimize(s->replica.totalEnergy);
  state.counters["attempts/s"] = benchmark::Counter((double)attempts, benchmark::Counter::kIsRate);
  state.counters["nt"] = models[model].nucleotides;
  results["move attempts/s"][models[model].name][reference] = kAttemptsPerIteration / median(chunks);
}

void BM_WholeRun(benchmark::State& state, int model, bool reference) {
  std::unique_ptr<Run> s = makeSystem(models[model], reference);
  const int records = s->replica.system.totalResidues_with_dummies;
  int64_t iterations = 0;
  std::vector<double> steps;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    s->replica.simulationStep();
    const double t = threadSeconds() - t0;
    state.SetIterationTime(t);
    steps.push_back(t);
    iterations++;
  }
  const double attempts = (double)iterations * records;
  state.counters["iterations/s"] = benchmark::Counter((double)iterations, benchmark::Counter::kIsRate);
  state.counters["attempts/s"] = benchmark::Counter(attempts, benchmark::Counter::kIsRate);
  state.counters["nt"] = models[model].nucleotides;
  results["iterations/s"][models[model].name][reference] = 1.0 / median(steps);
  results["whole-run attempts/s"][models[model].name][reference] = records / median(steps);
}

// Peak resident memory (kB) of a child process that sets up the model and
// runs one iteration.
long peakMemoryOf(const Model& m) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --memory-child " + m.pdb;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (fscanf(p, "%ld", &kb) != 1) kb = -1;
  pclose(p);
  return kb;
}

int memoryChild(const char* pdb) {
  const char* slash = strrchr(pdb, '/');
  workDir = std::string(pdb, slash ? (size_t)(slash - pdb) : 1);
  std::unique_ptr<Run> s = makeSystem({"", pdb, 0}, false);
  quietly([&] { s->replica.simulationStep(); });
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("%ld\n", usage.ru_maxrss);
  return 0;
}

void printSummary() {
  printf("\nSide by side (neighbour grids / plain scans, same seed, same moves):\n");
  printf("%-28s %7s %-22s %14s %14s %8s\n", "model", "nt", "what", "grid", "scan", "ratio");
  for (const Model& m : models) {
    for (const auto& what : results) {
      auto it = what.second.find(m.name);
      if (it == what.second.end() || it->second.size() < 2) continue;
      const double fast = it->second.at(false), plain = it->second.at(true);
      printf("%-28s %7d %-22s %14.1f %14.1f %8.2f\n", m.name.c_str(), m.nucleotides, what.first.c_str(), fast,
             plain, fast / plain);
    }
  }
  printf("\nPeak resident memory of one system (set-up and one iteration, child process):\n");
  for (const Model& m : models) {
    const long kb = peakMemoryOf(m);
    printf("%-28s %7d nt %10.1f MB\n", m.name.c_str(), m.nucleotides, kb / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--memory-child") == 0) return memoryChild(argv[2]);

  prepareModels();
  for (int k = 0; k < (int)models.size(); k++) {
    const Model& m = models[k];
    if (m.nucleotides > 5000) continue;  // memory only
    const int64_t steps = m.nucleotides >= 2000 ? 3 : (m.nucleotides >= 500 ? 5 : 12000 / m.nucleotides + 1);
    for (bool reference : {false, true}) {
      const std::string tag = "/" + std::to_string(m.nucleotides) + "nt" + (reference ? "/scan" : "/grid");
      benchmark::RegisterBenchmark(("MoveAttempts" + tag).c_str(), BM_MoveAttempts, k, reference)
          ->Iterations(20)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("WholeRun" + tag).c_str(), BM_WholeRun, k, reference)
          ->Iterations(steps)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  run("rm -rf " + workDir);
  return 0;
}
