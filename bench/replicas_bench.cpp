// Replica exchange on threads: 4 replicas of a 100-nucleotide hairpin on 1
// thread and on 2 threads, side by side in one run. Each round runs the same
// job (same seed, so the very same trajectories: exactly the same work) once
// per thread count, in alternating order from round to round, and the
// speed-up is the median of the rounds' own ratios: both runs of a round see
// about the same load of the shared machine.
//
//   quillon_bench_replicas [--benchmark_filter=...]
//
// Timed: ParallelReplicaExchange::makeSimulation (sweeps, frames, exchange
// tests, summary), wall-clock time; the set-up is not timed. The CPU time the
// 2-thread runs got per second of wall-clock time is printed beside the
// speed-up: on a shared machine it says how much of two cores the run had.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulation/ParallelExchange.hpp"

namespace {

const int kReplicas = 4;
const int kNucleotides = 100;
const int64_t kIterations = 300;

std::string workDir;
std::string modelPdb;

bool run(const std::string& command) { return system(command.c_str()) == 0; }

// A hairpin: a fixed stem closed by a GAAA loop, built by the project's
// builder from the templates of the source tree's data/.
void buildModel() {
  char pattern[] = "/tmp/quillon_bench_replicas_XXXXXX";
  if (!mkdtemp(pattern)) {
    perror("mkdtemp");
    exit(1);
  }
  workDir = pattern;
  const int stem = (kNucleotides - 4) / 2;
  std::string left, right;
  for (int k = 0; k < stem; ++k) left += "GCAUCGGA"[k % 8];
  for (int k = stem - 1; k >= 0; --k)
    right += left[k] == 'A' ? 'U' : left[k] == 'U' ? 'A' : left[k] == 'G' ? 'C' : 'G';
  modelPdb = workDir + "/hairpin.pdb";
  if (!run(std::string(QUILLON_BINARY_DIR) + "/tools/Quillonp_build/Quillonp_build --data " +
           QUILLON_SOURCE_DIR + "/data " + left + "GAAA" + right + " '" + std::string(stem, '(') + "...." +
           std::string(stem, ')') + "' " + modelPdb + " > /dev/null 2>&1")) {
    fprintf(stderr, "the builder failed\n");
    exit(1);
  }
}

// Runs f with standard error (the drivers' reports) and standard output sent
// to /dev/null.
template <class F>
void quietly(F f) {
  fflush(stderr);
  fflush(stdout);
  const int savedErr = dup(2), savedOut = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  dup2(null, 1);
  close(null);
  f();
  fflush(stderr);
  fflush(stdout);
  dup2(savedErr, 2);
  dup2(savedOut, 1);
  close(savedErr);
  close(savedOut);
}

// CPU time of the process so far (s), every thread.
double processSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_sec +
         1e-6 * (double)u.ru_stime.tv_usec;
}

struct Timing {
  double wall = 0.0;  // s
  double cpu = 0.0;   // s, all threads
};

// One whole run on threads threads.
Timing timedRun(ForceField& forceField, int threads) {
  RankGroup oneProcess;
  Timing t;
  quietly([&] {
    ParallelReplicaExchange exchange(kReplicas, threads, oneProcess);
    exchange.forceField = &forceField;
    InputParam p;
    p.startFromPDB = 1;
    p.inputFileName = modelPdb.c_str();
    const std::string out = workDir + "/run";
    p.outputName = out.c_str();
    p.numberOfReplicas = kReplicas;
    p.numberOfIterations = kIterations;
    p.randomSeed = 7;
    p.threads = threads;
    exchange.setSimulationParam(p);
    const double cpu = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    exchange.makeSimulation();
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = processSeconds() - cpu;
  });
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Figures {
  double oneThread = 0, twoThreads = 0, speedUp = 0;
  double coresGiven = 0;  // CPU time over wall-clock time of the 2-thread runs
  int rounds = 0;
} figures;

void BM_TwoThreadsAgainstOne(benchmark::State& state) {
  ForceField forceField{DataDir(std::string(QUILLON_SOURCE_DIR) + "/data")};
  std::vector<double> one, two, ratio, cores;
  int round = 0;
  for (auto _ : state) {
    Timing t1, t2;
    if (round++ % 2 == 0) {
      t1 = timedRun(forceField, 1);
      t2 = timedRun(forceField, 2);
    } else {
      t2 = timedRun(forceField, 2);
      t1 = timedRun(forceField, 1);
    }
    one.push_back(t1.wall);
    two.push_back(t2.wall);
    ratio.push_back(t1.wall / t2.wall);
    cores.push_back(t2.cpu / t2.wall);
    state.SetIterationTime(t2.wall);
  }
  figures = {median(one), median(two), median(ratio), median(cores), round};
  state.counters["s_1thread"] = figures.oneThread;
  state.counters["s_2threads"] = figures.twoThreads;
  state.counters["speedup"] = figures.speedUp;
  state.counters["cores_given"] = figures.coresGiven;
}

}  // namespace

int main(int argc, char** argv) {
  buildModel();
  benchmark::RegisterBenchmark("ReplicaExchange/4replicas/100nt/2threads_vs_1", BM_TwoThreadsAgainstOne)
      ->Iterations(7)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.rounds > 0)
    printf(
        "\n%d replicas of a %d-nt hairpin, %ld iterations, %d rounds (median):\n"
        "  1 thread   %.3f s\n  2 threads  %.3f s\n  speed-up   %.2fx (median of the rounds' ratios)\n"
        "  CPU time / wall-clock time of the 2-thread runs: %.2f\n"
        "  (2.0 when both threads had a core each; the machine's other work takes the rest)\n",
        kReplicas, kNucleotides, (long)kIterations, figures.rounds, figures.oneThread, figures.twoThreads,
        figures.speedUp, figures.coresGiven);
  run("rm -rf " + workDir);
  return 0;
}
