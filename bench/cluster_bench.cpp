// Clustering and best-model picking at scale: 10,000 frames of a 200-nt RNA
// in four trajectories (the replicas of a run, each with its run record),
// through the programs as a user runs them, each run in a child process of
// its own: wall-clock time, CPU time and peak resident memory.
//
//   quillon_bench_cluster [--benchmark_filter=...]
//
// The frames: a hairpin built by Quillonp_build, its stem bent at the middle
// by 0, 20, 40 or 60 degrees (four folds, a quarter of the frames each, in a
// random order), every coordinate moved by up to 1 Å at random, written by
// the simulator's TrajectoryWriter (three decimals: 280 MB of text).
// Energies: -300 + 4 per fold + up to 20 at random, so the lowest tenth
// mixes the folds.
//
// Cases: Quillonp_cluster with its defaults (the lowest-energy tenth, 1,000
// frames, cut-off 5 Å) on 1 and 2 threads; only reading (--fraction 1e-4:
// one frame clustered, every pass over the files); every frame (--fraction
// 1: 10,000 frames, 5e7 pairs) on 1 and 2 threads; Quillonp_best -n 10.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Rng48.hpp"
#include "io/RunRecord.hpp"
#include "io/Trajectory.hpp"

namespace {

const int kNucleotides = 200;
const int kTrajectories = 4;
const int kFramesPerTrajectory = 2500;

std::string workDir;
std::vector<std::string> trajectories;

bool run(const std::string& command) { return system(command.c_str()) == 0; }

std::vector<Point3D> atomsOf(const std::string& pdb) {
  std::vector<Point3D> points;
  FILE* f = fopen(pdb.c_str(), "r");
  char line[256];
  while (f && fgets(line, sizeof(line), f))
    if (strncmp(line, "ATOM", 4) == 0) points.emplace_back(atof(line + 30), atof(line + 38), atof(line + 46));
  if (f) fclose(f);
  return points;
}

// The hairpin, and the four trajectories of its folds with their records.
void prepare() {
  char pattern[] = "/tmp/quillon_bench_cluster_XXXXXX";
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
  if (!run(std::string(QUILLON_BINARY_DIR) + "/tools/Quillonp_build/Quillonp_build --data " +
           QUILLON_SOURCE_DIR + "/data " + left + "GAAA" + right + " '" + std::string(stem, '(') + "...." +
           std::string(stem, ')') + "' " + workDir + "/hairpin.pdb > /dev/null 2>&1")) {
    fprintf(stderr, "the builder failed\n");
    exit(1);
  }
  const std::vector<Point3D> model = atomsOf(workDir + "/hairpin.pdb");
  if ((int)model.size() != 5 * kNucleotides) {
    fprintf(stderr, "the hairpin has %zu atoms, not %d\n", model.size(), 5 * kNucleotides);
    exit(1);
  }
  // The folds: the stem is a rod about 270 A long, bent at its middle by 0,
  // 20, 40 or 60 degrees (about an axis across it), which moves its far end
  // by tens of A from one fold to the next.
  const Point3D first = model[1], last = model[(size_t)(5 * (stem - 1) + 1)];  // C4' atoms along one strand
  Point3D along = last - first;
  along = along / std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
  // Perpendicular to the stem: its cross product with the coordinate axis
  // it is least aligned with.
  const Point3D axis = std::fabs(along.x) < 0.5 ? Point3D(1, 0, 0) : Point3D(0, 1, 0);
  Point3D across(along.y * axis.z - along.z * axis.y, along.z * axis.x - along.x * axis.z,
                 along.x * axis.y - along.y * axis.x);
  across = across / std::sqrt(across.x * across.x + across.y * across.y + across.z * across.z);
  const Point3D pivot = (first + last) / 2.0;
  std::vector<std::vector<Point3D>> folds;
  for (int f = 0; f < 4; ++f) {
    const double angle = f * 20.0 * M_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
    std::vector<Point3D> fold = model;
    for (Point3D& p : fold) {
      const Point3D r = p - pivot;
      if (r.x * along.x + r.y * along.y + r.z * along.z <= 0.0) continue;
      // Rodrigues' rotation of r about the unit axis `across`.
      const double dot = r.x * across.x + r.y * across.y + r.z * across.z;
      const Point3D cross(across.y * r.z - across.z * r.y, across.z * r.x - across.x * r.z,
                          across.x * r.y - across.y * r.x);
      p = pivot + r * c + cross * s + across * (dot * (1.0 - c));
    }
    folds.push_back(fold);
  }
  Rng48 rng(99);
  std::vector<Point3D> frame(model.size());
  for (int t = 1; t <= kTrajectories; ++t) {
    char name[64];
    snprintf(name, sizeof(name), "run_%02d", t);
    const std::string base = workDir + "/" + name;
    TrajectoryWriter writer;
    writer.open(base + ".trafl");
    for (int n = 1; n <= kFramesPerTrajectory; ++n) {
      const int f = (int)(4.0 * rng.uniform()) % 4;
      for (size_t k = 0; k < frame.size(); ++k)
        frame[k] = folds[(size_t)f][k] +
                   Point3D(2.0 * rng.uniform() - 1.0, 2.0 * rng.uniform() - 1.0, 2.0 * rng.uniform() - 1.0);
      writer.writeFrame(n, t, -300.0 + 4.0 * f + 20.0 * rng.uniform(), 0.5, frame);
    }
    writer.close();
    RunRecord record;
    record.set("program", "Quillon bench");
    record.set("seed", std::to_string(t));
    record.set("data.manifest", "none");
    writeRunRecord(base + ".record", record);
    trajectories.push_back(std::string(name) + ".trafl");
  }
}

struct ChildRun {
  double wall = 0.0;  // s
  double cpu = 0.0;   // s, user and system
  double peakMb = 0.0;
  bool ok = false;
};

// Runs the program in the work directory, its output into files there.
ChildRun runChild(const std::string& program, const std::vector<std::string>& options) {
  std::vector<std::string> words = {std::string(QUILLON_BINARY_DIR) + "/tools/" + program + "/" + program};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back("hairpin.pdb");
  words.insert(words.end(), trajectories.begin(), trajectories.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  ChildRun r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = (double)usage.ru_utime.tv_sec + 1e-6 * (double)usage.ru_utime.tv_usec +
          (double)usage.ru_stime.tv_sec + 1e-6 * (double)usage.ru_stime.tv_usec;
  r.peakMb = (double)usage.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

struct Summary {
  std::vector<double> wall, cpu, peak;
  std::string table;  // the program's standard output of the last run
};
std::map<std::string, Summary> summaries;
std::vector<std::string> order;

void BM_Program(benchmark::State& state, const std::string& label, const std::string& program,
                const std::vector<std::string>& options) {
  if (summaries.find(label) == summaries.end()) order.push_back(label);
  Summary& s = summaries[label];
  for (auto _ : state) {
    const ChildRun r = runChild(program, options);
    if (!r.ok) {
      state.SkipWithError(("the program failed: see " + workDir + "/err.txt").c_str());
      return;
    }
    state.SetIterationTime(r.wall);
    s.wall.push_back(r.wall);
    s.cpu.push_back(r.cpu);
    s.peak.push_back(r.peakMb);
  }
  FILE* f = fopen((workDir + "/out.txt").c_str(), "r");
  char line[512];
  s.table.clear();
  while (f && fgets(line, sizeof(line), f)) s.table += line;
  if (f) fclose(f);
  state.counters["peak MB"] = s.peak.back();
  state.counters["cpu s"] = s.cpu.back();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void printSummary() {
  printf("\n%d frames of a %d-nt RNA in %d trajectories (median of the runs of each case):\n",
         kTrajectories * kFramesPerTrajectory, kNucleotides, kTrajectories);
  printf("%-44s %10s %10s %10s\n", "case", "wall s", "cpu s", "peak MB");
  for (const std::string& label : order) {
    const Summary& s = summaries[label];
    if (s.wall.empty()) continue;
    printf("%-44s %10.2f %10.2f %10.1f\n", label.c_str(), median(s.wall), median(s.cpu), median(s.peak));
  }
  for (const std::string& label : order)
    if (!summaries[label].table.empty()) printf("\n%s:\n%s", label.c_str(), summaries[label].table.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  prepare();
  struct Case {
    const char* name;  // for --benchmark_filter
    const char* label;
    const char* program;
    std::vector<std::string> options;
    int runs;
  };
  const Case cases[] = {
      {"Cluster/defaults/j1", "cluster, defaults (1,000 frames), -j 1", "Quillonp_cluster", {"-j", "1"}, 3},
      {"Cluster/defaults/j2", "cluster, defaults (1,000 frames), -j 2", "Quillonp_cluster", {"-j", "2"}, 3},
      {"Cluster/reading", "cluster, reading only (1 frame)", "Quillonp_cluster", {"--fraction", "1e-4"}, 3},
      {"Cluster/every/j1",
       "cluster, every frame (10,000), -j 1",
       "Quillonp_cluster",
       {"--fraction", "1", "-j", "1"},
       1},
      {"Cluster/every/j2",
       "cluster, every frame (10,000), -j 2",
       "Quillonp_cluster",
       {"--fraction", "1", "-j", "2"},
       1},
      {"Best/n10", "best, -n 10", "Quillonp_best", {"-n", "10"}, 3},
  };
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(c.name, BM_Program, std::string(c.label), std::string(c.program), c.options)
        ->Iterations(c.runs)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  run("rm -rf " + workDir);
  return 0;
}
