// Replica exchange on threads (-j) and over MPI processes: the same
// trajectories for every number of threads and processes, reproducible from
// the seed; a failing replica ends the run with its message and status 1;
// the summary gathers every replica's acceptance and every level pair's
// exchanges. The runs start the built program on a nine-nucleotide model and
// the small potential tree.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.hpp"
#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "simulation/ParallelExchange.hpp"
#include "simulation/WorkerPool.hpp"

namespace {

struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "Quillon");
    for (std::string& s : words) argv.push_back(&s[0]);
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

// Standard error without the line that names the threads in use.
std::string withoutThreadLine(const std::string& err) {
  std::string out;
  for (const std::string& line : splitLines(err))
    if (line.rfind("replicas 1 to ", 0) != 0) out += line + "\n";
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pool of threads
// ---------------------------------------------------------------------------

TEST(WorkerPoolTest, EveryTaskRunsOnceAndTheLowestFailureIsRethrown) {
  WorkerPool pool(3);
  EXPECT_EQ(pool.threads(), 3);
  std::vector<int> runs(10, 0);
  for (int call = 0; call < 50; ++call) pool.run(10, [&](int i) { ++runs[(size_t)i]; });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(runs[(size_t)i], 50) << i;

  // Tasks 3 and 7 fail (on whichever threads): every other task still runs,
  // and the caller gets the error of task 3.
  std::vector<std::atomic<int>> done(10);
  try {
    pool.run(10, [&](int i) {
      done[(size_t)i] = 1;
      if (i == 3 || i == 7) fatal("task %d cannot write its output\n", i);
    });
    ADD_FAILURE() << "no error reached the caller";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "task 3 cannot write its output\n");
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(done[(size_t)i].load(), 1) << i;
  // The pool goes on after a failure.
  std::atomic<int> total{0};
  pool.run(4, [&](int i) { total += i; });
  EXPECT_EQ(total.load(), 6);
}

// Tasks that report in parallel, each into its own text, keep their lines
// apart and in order; a capture ended gives the previous target back.
TEST(WorkerPoolTest, ReportCaptureKeepsEachTasksLinesApart) {
  WorkerPool pool(2);
  std::vector<std::string> texts(8);
  pool.run(8, [&](int i) {
    ReportCapture capture(&texts[(size_t)i]);
    for (int k = 0; k < 50; ++k) report("task %d line %d\n", i, k);
  });
  for (int i = 0; i < 8; ++i) {
    std::string expected;
    for (int k = 0; k < 50; ++k)
      expected += "task " + std::to_string(i) + " line " + std::to_string(k) + "\n";
    EXPECT_EQ(texts[(size_t)i], expected) << i;
  }
  std::string outer, inner;
  {
    ReportCapture a(&outer);
    report("one ");
    {
      ReportCapture b(&inner);
      report("two");
    }
    report("three");
  }
  EXPECT_EQ(outer, "one three");
  EXPECT_EQ(inner, "two");
}

TEST(WorkerPoolTest, ThreadCountFromTheRequest) {
  const int cores = std::max(1, (int)std::thread::hardware_concurrency());
  struct Case {
    int requested, tasks, processesHere, expected;
  };
  const Case cases[] = {
      {2, 4, 1, 2},
      {1, 4, 1, 1},
      {4, 3, 1, 3},                     // never more threads than replicas
      {0, 40, 1, std::min(cores, 40)},  // one per core
      {0, 1, 1, 1},
      {0, 40, cores, 1},  // the cores shared by the processes here
      {0, 40, 2 * cores, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveThreadCount(c.requested, c.tasks, c.processesHere), c.expected)
        << c.requested << " " << c.tasks << " " << c.processesHere;
}

TEST(ParallelReplicaExchangeTest, StreamSeedsDifferPerReplicaAndStream) {
  // Every replica and stream of a run its own seed; the same seed again for
  // the same run seed.
  std::vector<int64_t> seeds;
  for (int replica = -1; replica < 40; ++replica)
    for (int stream = 0; stream < 4; ++stream) seeds.push_back(replicaStreamSeed(7, replica, stream));
  std::vector<int64_t> sorted = seeds;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(replicaStreamSeed(7, 3, 1), seeds[(3 + 1) * 4 + 1]);
  EXPECT_NE(replicaStreamSeed(8, 3, 1), replicaStreamSeed(7, 3, 1));
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

TEST(ParallelCommandLineTest, ThreadsOption) {
  // The refusals run in a fresh process of their own: this one may have
  // threads (a pool's, or a sanitizer's).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Accepted {
    std::vector<std::string> words;
    int threads;
  };
  const Accepted accepted[] = {
      {{"-p", "a.pdb", "-E", "4"}, -1},  // not given: the serial driver
      {{"-p", "a.pdb", "-E", "4", "-j", "2"}, 2},
      {{"-p", "a.pdb", "-j", "4", "-E", "4"}, 4},  // -E after -j
      {{"-p", "a.pdb", "-E", "3", "-j", "0"}, 0},
  };
  for (const Accepted& c : accepted) {
    Args args(c.words);
    EXPECT_EQ(parseCommandLine(args.argc(), args.argv.data()).threads, c.threads) << c.words[3];
  }

  struct Refused {
    std::vector<std::string> words;
    std::string message;
  };
  const Refused refused[] = {
      {{"-p", "a.pdb", "-j", "2"},
       "-j 2: threads run the replicas of replica exchange; give -E with 2 replicas or more (-E 4 -j 2)\n"},
      {{"-p", "a.pdb", "-E", "1", "-j", "1"},
       "-j 1: threads run the replicas of replica exchange; give -E with 2 replicas or more (-E 4 -j 2)\n"},
      {{"-p", "a.pdb", "-E", "3", "-j", "4"},
       "-j 4: at most one thread per replica, so 1 to 3 for -E 3 (or 0 for one per core)\n"},
      {{"-p", "a.pdb", "-E", "3", "-j", "two"},
       "-j two: give the number of threads for the replicas, 1 or more, or 0 for one per core\n"},
  };
  for (const Refused& c : refused) {
    Args args(c.words);
    EXPECT_EXIT(exitLikeAProgram([&] { parseCommandLine(args.argc(), args.argv.data()); }),
                testing::ExitedWithCode(1), regexLiteral(c.message));
  }
}

// ---------------------------------------------------------------------------
// Runs on threads
// ---------------------------------------------------------------------------

// The same seed gives the same files for every number of threads, and the
// same report but for the line that names the threads.
TEST(ParallelReplicaExchangeTest, SameTrajectoriesForEveryThreadCount) {
  const std::vector<std::string> common = {"-p", "model.pdb", "-E", "4",  "-n", "60",
                                           "-R", "17",        "-l", "-o", "run"};
  std::vector<SimulatorDir> dirs(4);
  std::vector<RunResult> results;
  const char* const threads[] = {"1", "2", "4", "0"};
  for (int t = 0; t < 4; ++t) {
    std::vector<std::string> args = common;
    args.push_back("-j");
    args.push_back(threads[t]);
    results.push_back(dirs[(size_t)t].run(args));
    ASSERT_EQ(results.back().status, 0) << results.back().err;
  }
  EXPECT_NE(results[1].err.find("replicas 1 to 4 on 2 threads\n"), std::string::npos) << results[1].err;
  for (int t = 1; t < 4; ++t) {
    SCOPED_TRACE(threads[t]);
    EXPECT_EQ(withoutThreadLine(results[(size_t)t].err), withoutThreadLine(results[0].err));
    for (int k = 1; k <= 4; ++k)
      for (const char* suffix : {".trafl", "-000004.pdb", ".bonds"}) {
        const std::string name = numbered("run", k, suffix);
        EXPECT_EQ(readFile(dirs[(size_t)t].file(name)), readFile(dirs[0].file(name))) << name;
      }
  }
  // The replicas did exchange levels: some replica left its first level.
  bool moved = false;
  const std::string first = readFile(dirs[0].file(numbered("run", 1, ".trafl")));
  for (const std::string& line : splitLines(first)) {
    const std::vector<double> header = parseNumbers(line);
    if (header.size() == 5 && std::fabs(header[4] - 0.5) > 1e-6) moved = true;
  }
  EXPECT_TRUE(moved) << "replica 1 never left the lowest level";

  // A second run with the same seed is the same run.
  SimulatorDir again;
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-j", "2"});
  RunResult r = again.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, results[1].err);
  EXPECT_EQ(readFile(again.file("run_03.trafl")), readFile(dirs[1].file("run_03.trafl")));
}

// Exchanges between writes and a geometric ladder keep the runs the same
// for every number of threads: trajectories, final states and the summary.
TEST(ParallelReplicaExchangeTest, ExchangeIntervalSameForEveryThreadCount) {
  std::vector<SimulatorDir> dirs(2);
  const char* const threads[] = {"1", "2"};
  for (int t = 0; t < 2; ++t) {
    writeFile(dirs[(size_t)t].file("sim.cfg"), "EXCHANGE_INTERVAL 3\nREPLICA_SPACING geometric\n");
    RunResult r = dirs[(size_t)t].run(
        {"-p", "model.pdb", "-c", "sim.cfg", "-E", "4", "-n", "30", "-R", "9", "-o", "ex", "-j", threads[t]});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(readFile(dirs[1].file("ex.summary")), readFile(dirs[0].file("ex.summary")));
  EXPECT_NE(readFile(dirs[0].file("ex.summary")).find("\nexchange_interval\t3\n"), std::string::npos);
  for (int k = 1; k <= 4; ++k)
    for (const char* suffix : {".trafl", "-final.pdb"}) {
      const std::string name = numbered("ex", k, suffix);
      EXPECT_EQ(readFile(dirs[1].file(name)), readFile(dirs[0].file(name))) << name;
    }
}

// Rank 0's summary (here the one process's): every replica's confirmed moves
// and energies, and the exchange tests of every pair of levels, counted as
// the alternating schedule makes them.
TEST(ParallelReplicaExchangeTest, SummaryCountsAcceptanceAndExchanges) {
  SimulatorDir d;
  for (const char* threads : {"2", ""}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = {"-p", "model.pdb", "-E", "4", "-n", "60", "-R", "5", "-o", "sum"};
    if (threads[0]) args.insert(args.end(), {"-j", threads});
    RunResult r = d.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string summary = summaryOf(r.err);
    for (int k = 1; k <= 4; ++k) {
      char line[64];
      snprintf(line, sizeof(line), "\nreplica %2d ended at temp. level: ", k);
      EXPECT_NE(summary.find(line), std::string::npos) << summary;
    }
    EXPECT_NE(summary.find("recalc. total energy: "), std::string::npos) << summary;
    // Six cycles: levels (2,3) tried after cycles 1, 3, 5; (1,2) and (3,4)
    // after cycles 2, 4, 6.
    long tried[3] = {0, 0, 0}, accepted[3] = {0, 0, 0}, allTried = 0, allAccepted = 0;
    for (int i = 0; i < 3; ++i) {
      char key[64];
      snprintf(key, sizeof(key), "\n%2d, ", i + 1);
      const size_t at = summary.find(key);
      ASSERT_NE(at, std::string::npos) << summary;
      ASSERT_EQ(sscanf(summary.c_str() + summary.find(": ", at) + 2, "%ld tried, %ld accepted", &tried[i],
                       &accepted[i]),
                2);
      EXPECT_EQ(tried[i], 3) << summary;
      EXPECT_LE(accepted[i], tried[i]);
    }
    const size_t all = summary.find("all levels: ");
    ASSERT_EQ(sscanf(summary.c_str() + all, "all levels: %ld tried, %ld accepted", &allTried, &allAccepted),
              2);
    EXPECT_EQ(allTried, 9);
    EXPECT_EQ(allAccepted, accepted[0] + accepted[1] + accepted[2]);
  }
}

// A replica that cannot write ends the run with its message and status 1:
// at set-up (its trajectory) and in the middle of the run (a snapshot of
// -l), whatever the number of threads.
TEST(ParallelReplicaExchangeTest, FailingReplicaEndsTheRun) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    SimulatorDir d;
    ASSERT_EQ(mkdir(d.file("run_03.trafl").c_str(), 0755), 0);
    RunResult r = d.run({"-p", "model.pdb", "-E", "4", "-n", "20", "-R", "3", "-o", "run", "-j", threads});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("run_03.trafl"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Time of doing"), std::string::npos);

    SimulatorDir later;
    ASSERT_EQ(mkdir(later.file("run_02-000002.pdb").c_str(), 0755), 0);
    r = later.run({"-p", "model.pdb", "-E", "4", "-n", "40", "-R", "3", "-o", "run", "-l", "-j", threads});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("run_02-000002.pdb"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Time of doing"), std::string::npos);
  }
}
