// Replica exchange over MPI processes (mpirun -np 2): the same trajectories
// and summary as the threads with the same seed, rank 0's summary gathering
// every rank's replicas, and an error on one rank stopping all of them with
// its message. Built without MPI the cases are skipped, unless the build
// requires MPI (CI), where they fail instead.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.hpp"

namespace {

#ifdef QUILLON_MPIEXEC
const bool kHaveMpi = true;
const char* const kMpiexec = QUILLON_MPIEXEC;
#else
const bool kHaveMpi = false;
const char* const kMpiexec = "";
#endif

#ifdef QUILLON_REQUIRE_MPI
#define NEED_MPI() ASSERT_TRUE(kHaveMpi) << "the build requires MPI but the simulator was built without it"
#else
#define NEED_MPI()                                         \
  if (!kHaveMpi) {                                         \
    GTEST_SKIP() << "the simulator was built without MPI"; \
  }
#endif

struct RunDir {
  TempDir dir;
  RunDir() {
    writeTestDataDir(dir.path());
    writeFile(dir.file("model.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
  }
  // The simulator alone, or under mpirun with ranks processes. Root needs
  // mpirun's consent; the processes may outnumber the cores; a run that
  // hangs is ended by mpirun's own time limit. Each rank's output is also
  // kept apart (rankOutput), since mpirun mixes the ranks' lines.
  RunResult run(std::vector<std::string> args, int ranks = 0) const {
    args.insert(args.begin(), programPath("Quillon"));
    if (ranks > 0)
      args.insert(args.begin(), {kMpiexec, "--allow-run-as-root", "--oversubscribe", "--timeout", "300",
                                 "--output-filename", dir.file("ranks"), "-np", std::to_string(ranks)});
    return runProgram(args, dir.path());
  }
  // "stdout" or "stderr" of one rank of the last mpirun.
  std::string rankOutput(int rank, const std::string& stream) const {
    return readFile(dir.file("ranks/1/rank." + std::to_string(rank) + "/" + stream));
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Five replicas: three on rank 0 and two on rank 1, one thread or two each.
// Every trajectory and snapshot, and the whole summary (confirmed moves and
// energies of every replica, exchanges of every level pair), match -j 1 and
// -j 2 in one process.
TEST(MpiReplicaExchangeTest, SameTrajectoriesAsThreads) {
  NEED_MPI();
  const std::vector<std::string> common = {"-p", "model.pdb", "-E", "5",  "-n", "60",
                                           "-R", "29",        "-l", "-o", "run"};
  struct Variant {
    std::vector<std::string> extra;
    int ranks;
  };
  const Variant variants[] = {{{"-j", "1"}, 0}, {{"-j", "2"}, 0}, {{}, 2}, {{"-j", "2"}, 2}};
  std::vector<RunDir> dirs(4);
  std::vector<RunResult> results;
  for (size_t v = 0; v < 4; ++v) {
    std::vector<std::string> args = common;
    args.insert(args.end(), variants[v].extra.begin(), variants[v].extra.end());
    results.push_back(dirs[v].run(args, variants[v].ranks));
    ASSERT_EQ(results[v].status, 0) << v << "\n" << results[v].err << results[v].out;
  }
  EXPECT_NE(dirs[2].rankOutput(0, "stderr").find("process 1 of 2: replicas 1 to 3 on 1 thread\n"),
            std::string::npos);
  EXPECT_NE(dirs[2].rankOutput(1, "stderr").find("process 2 of 2: replicas 4 to 5 on 1 thread\n"),
            std::string::npos);
  EXPECT_NE(dirs[3].rankOutput(1, "stderr").find("process 2 of 2: replicas 4 to 5 on 2 threads\n"),
            std::string::npos);
  for (size_t v = 1; v < 4; ++v) {
    SCOPED_TRACE(v);
    for (int k = 1; k <= 5; ++k)
      for (const char* suffix : {".trafl", "-000003.pdb", ".bonds", "-final.pdb", ".log"}) {
        const std::string name = numbered("run", k, suffix);
        EXPECT_EQ(readFile(dirs[v].file(name)), readFile(dirs[0].file(name))) << name;
      }
    // Every rank writes the run records of its replicas; they differ from
    // those of one process in the command line and the directory only.
    for (int k = 1; k <= 5; ++k) {
      const std::string name = numbered("run", k, ".record");
      std::string want = readFile(dirs[0].file(name)), got = readFile(dirs[v].file(name));
      EXPECT_NE(got.find("\nreplica\t" + std::to_string(k) + " of 5\n"), std::string::npos) << got;
      EXPECT_NE(got.find("\ndriver\tparallel replica exchange\n"), std::string::npos) << got;
      for (std::string* text : {&want, &got})
        for (const char* key : {"\ncommand\t", "\ndata\t"}) {
          const size_t from = text->find(key);
          text->erase(from, text->find('\n', from + 1) - from);
        }
      EXPECT_EQ(got, want) << name;
    }
    // The run summary file: rank 0's gathers the moves, exchanges, final
    // states and lowest frames of every rank's replicas.
    EXPECT_EQ(readFile(dirs[v].file("run.summary")), readFile(dirs[0].file("run.summary")));
    if (variants[v].ranks == 0) {
      EXPECT_EQ(summaryOf(results[v].err), summaryOf(results[0].err));
      continue;
    }
    // Printed once, by rank 0, with every rank's replicas.
    EXPECT_EQ(summaryOf(dirs[v].rankOutput(0, "stderr")), summaryOf(results[0].err));
    EXPECT_EQ(count(results[v].err, "all levels: "), 1u);
    EXPECT_EQ(count(dirs[v].rankOutput(1, "stderr"), "all levels: "), 0u);
    EXPECT_EQ(count(results[v].out, "Time of doing 60 iterations"), 1u) << results[v].out;
  }
}

// An error on one rank ends every rank with the message and status 1: at
// set-up (rank 1's trajectory), in the middle of the run (a snapshot of rank
// 1's replica while rank 0 waits for the exchange), and a command line that
// gives the processes nothing to share.
TEST(MpiReplicaExchangeTest, ErrorOnOneRankStopsAll) {
  NEED_MPI();
  struct Case {
    const char* directory;  // made where the failing output goes
    std::vector<std::string> args;
    int ranks;
    std::string message;
  };
  const Case cases[] = {
      {"run_04.trafl", {"-p", "model.pdb", "-E", "4", "-n", "20", "-R", "3", "-o", "run"}, 2, "run_04.trafl"},
      {"run_03-000002.pdb",
       {"-p", "model.pdb", "-E", "4", "-n", "40", "-R", "3", "-o", "run", "-l", "-j", "2"},
       2,
       "run_03-000002.pdb"},
      {nullptr, {"-p", "model.pdb", "-n", "5"}, 2, "give -E with 2 replicas or more, or start one process\n"},
      {nullptr,
       {"-p", "model.pdb", "-E", "2", "-n", "5"},
       3,
       "3 processes for 2 replicas: every process needs at least one replica"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunDir d;
    if (c.directory) {
      ASSERT_EQ(mkdir(d.file(c.directory).c_str(), 0755), 0);
    }
    RunResult r = d.run(c.args, c.ranks);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("time limit"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Time of doing"), std::string::npos) << r.out;
  }
}
