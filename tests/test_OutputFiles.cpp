// What the programs do with their output files when things go wrong: a full
// disk stops them with the file and the reason, an output never replaces
// one of the run's inputs, and a run's output names are its own while it
// runs, so that two runs given the same names cannot corrupt each other.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"

namespace {

const char* const kSentinel = "output of an earlier run\n";

// A run directory: the test potentials, a 9-nt model, a configuration that
// writes a frame every iteration, and a three-frame trajectory of the model
// for the converter (traj.trafl).
void prepareRunDirectory(const TempDir& dir) {
  writeTestDataDir(dir.path());
  writeFile(dir.file("input.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
  writeFile(dir.file("every.cfg"), "TRA_WRITE_IN_EVERY_N_ITERATIONS 1\n");
  const RunResult r = runProgram(
      {programPath("Quillon"), "-p", "input.pdb", "-n", "2", "-R", "7", "-c", "every.cfg", "-o", "traj"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"traj.bonds", "traj-000001.pdb"}) ASSERT_EQ(unlink(dir.file(f).c_str()), 0);
}

std::vector<std::string> withProgram(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), programPath(program));
  return args;
}

TEST(OutputFiles, FullDiskStopsEveryProgramWithTheFileAndTheReason) {
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* full;  // linked to /dev/full in the run directory ("" for none)
    bool stdoutFull;   // standard output is /dev/full
    const char* message;
  };
  const std::vector<std::string> quillon = {"-p", "input.pdb", "-n", "50", "-R", "3", "-c", "every.cfg"};
  auto simulator = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = quillon;
    args.insert(args.end(), extra.begin(), extra.end());
    return withProgram("Quillon", args);
  };
  const Case cases[] = {
      {"trajectory", simulator({}), "input.pdb.trafl", false,
       "cannot write output file ./input.pdb.trafl: No space left on device\n"},
      {"bonds list", simulator({}), "input.pdb.bonds", false,
       "cannot write output file ./input.pdb.bonds: No space left on device\n"},
      {"run record", simulator({}), "input.pdb.record", false,
       "cannot write output file ./input.pdb.record: No space left on device\n"},
      {"run record of a replica", simulator({"-E", "2", "-j", "2"}), "input.pdb_02.record", false,
       "cannot write output file ./input.pdb_02.record: No space left on device\n"},
      {"snapshot", simulator({}), "input.pdb-000001.pdb", false,
       "cannot write output file ./input.pdb-000001.pdb: No space left on device\n"},
      {"mmCIF snapshot", simulator({"-o", "run.cif"}), "run-000001.cif", false,
       "cannot write output file ./run-000001.cif: No space left on device\n"},
      {"snapshot of -l", simulator({"-l"}), "input.pdb-000003.pdb", false,
       "cannot write output file ./input.pdb-000003.pdb: No space left on device\n"},
      {"timing line", simulator({}), "", true, "cannot write standard output: No space left on device\n"},
      {"converter", withProgram("Quillonp_trafl2pdbs", {"input.pdb", "traj.trafl", "2:3"}), "traj-000003.pdb",
       false, "cannot write output file traj-000003.pdb: No space left on device\n"},
      {"best models", withProgram("Quillonp_best", {"-n", "2", "input.pdb", "traj.trafl"}), "best-02.pdb",
       false, "cannot write output file best-02.pdb: No space left on device\n"},
      {"best-model table", withProgram("Quillonp_best", {"input.pdb", "traj.trafl"}), "", true,
       "cannot write standard output: No space left on device\n"},
      {"cluster representatives",
       withProgram("Quillonp_cluster", {"--fraction", "1", "--cutoff", "0.01", "input.pdb", "traj.trafl"}),
       "cluster-02.pdb", false, "cannot write output file cluster-02.pdb: No space left on device\n"},
      {"cluster table", withProgram("Quillonp_cluster", {"input.pdb", "traj.trafl"}), "", true,
       "cannot write standard output: No space left on device\n"},
      {"builder", withProgram("Quillonp_build", {"GGGCGAAAGCCC", "((((....))))", "/dev/full"}), "", false,
       "cannot write output file /dev/full: No space left on device\n"},
      {"plot",
       withProgram("Quillonp_trafl_rmsd", {"--svg", "plot.svg", "input.pdb", "traj.trafl", "input.pdb"}),
       "plot.svg", false, "cannot write output file plot.svg: No space left on device\n"},
      {"RMSD table", withProgram("Quillonp_trafl_rmsd", {"input.pdb", "traj.trafl", "input.pdb"}), "", true,
       "cannot write standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareRunDirectory(dir);
    if (*c.full) {
      ASSERT_EQ(symlink("/dev/full", dir.file(c.full).c_str()), 0);
    }
    const RunResult r = runProgram(c.args, dir.path(), c.stdoutFull ? "/dev/full" : "");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }

  // A long run stops at the frame that failed, not at its end.
  TempDir dir;
  prepareRunDirectory(dir);
  ASSERT_EQ(symlink("/dev/full", dir.file("input.pdb.trafl").c_str()), 0);
  const RunResult r = runProgram(simulator({}), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Write number: 2"), std::string::npos) << r.err;
}

// Each case names the files that must stay as they are and the outputs that
// must not appear: the refusal comes before anything is written.
TEST(OutputFiles, NoOutputReplacesAnInputFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> links;  // name -> target: hard links, or symbolic ones with "@"
    std::vector<std::string> kept;             // inputs that must keep their contents
    std::vector<std::string> absent;           // outputs that must not be created
    const char* message;
  };
  const Case cases[] = {
      {"snapshot 1 over the input",
       withProgram("Quillon", {"-p", "x-000001.pdb", "-n", "0", "-o", "x"}),
       {{"x-000001.pdb", "input.pdb"}},
       {"x-000001.pdb"},
       {"x.trafl", "x.bonds"},
       "the output file ./x-000001.pdb is the input file (-p) x-000001.pdb: writing it would destroy that "
       "input"},
      {"a snapshot of -l over the input",
       withProgram("Quillon", {"-P", "y-000003.pdb", "-n", "2", "-c", "every.cfg", "-o", "y", "-l"}),
       {{"y-000003.pdb", "input.pdb"}},
       {"y-000003.pdb"},
       {"y.trafl", "y-000001.pdb"},
       "the output file ./y-000003.pdb is the input file (-P) y-000003.pdb"},
      {"the same file under another name",
       withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-o", "z"}),
       {{"z-000001.pdb", "input.pdb"}},
       {"input.pdb"},
       {"z.trafl", "z.bonds"},
       "the output file ./z-000001.pdb is the input file (-p) input.pdb"},
      {"the configuration through a symbolic link",
       withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-c", "every.cfg"}),
       {{"input.pdb.bonds", "@every.cfg"}},
       {"every.cfg"},
       {"input.pdb.trafl"},
       "the output file ./input.pdb.bonds is the configuration file (-c) every.cfg"},
      {"a replica's run record over the configuration",
       withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-E", "2", "-c", "every.cfg", "-o", "w"}),
       {{"w_02.record", "@every.cfg"}},
       {"every.cfg"},
       {"w_01.trafl", "w_01.record"},
       "the output file ./w_02.record is the configuration file (-c) every.cfg"},
      {"a later replica's snapshot",
       withProgram("Quillon", {"-p", "r_02-000001.pdb", "-n", "0", "-E", "2", "-o", "r"}),
       {{"r_02-000001.pdb", "input.pdb"}},
       {"r_02-000001.pdb"},
       {"r_01.trafl", "r_01-000001.pdb"},
       "the output file ./r_02-000001.pdb is the input file (-p) r_02-000001.pdb"},
      {"-o names a directory",
       withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-o", "."}),
       {},
       {},
       {"..trafl"},
       "-o . names a directory"},
      {"converter over its template",
       withProgram("Quillonp_trafl2pdbs", {"traj-000002.pdb", "traj.trafl", "1:3"}),
       {{"traj-000002.pdb", "input.pdb"}},
       {"traj-000002.pdb"},
       {"traj-000001.pdb", "traj-000003.pdb"},
       "the output file traj-000002.pdb is the template traj-000002.pdb"},
      {"builder over its template",
       withProgram("Quillonp_build",
                   {"-t", "aform.template", "GGGCGAAAGCCC", "((((....))))", "aform.template"}),
       {{"aform.template", "data/build/aform.template"}},
       {"aform.template"},
       {},
       "the output file aform.template is the A-form template (-t) aform.template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareRunDirectory(dir);
    for (const auto& link : c.links) {
      if (link.second[0] == '@') {
        ASSERT_EQ(symlink(link.second.c_str() + 1, dir.file(link.first).c_str()), 0);
      } else {
        ASSERT_EQ(::link(dir.file(link.second).c_str(), dir.file(link.first).c_str()), 0);
      }
    }
    std::map<std::string, std::string> before;
    for (const std::string& f : c.kept) before[f] = readFile(dir.file(f));
    const RunResult r = runProgram(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (const std::string& f : c.kept) EXPECT_EQ(readFile(dir.file(f)), before[f]) << f << " was changed";
    for (const std::string& f : c.absent) EXPECT_FALSE(fileExists(dir.file(f))) << f << " was written";
  }
}

// Holds the exclusive lock of a file, as a running program holds its
// outputs.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldFile() { close(fd_); }

 private:
  int fd_;
};

TEST(OutputFiles, OutputNamesHeldByAnotherRunAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* held;
    const char* message;
    const char* unwritten = "";  // an output of the run that must not appear
  };
  const Case cases[] = {
      {"trajectory", withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-R", "2"}), "input.pdb.trafl",
       "output file ./input.pdb.trafl is being written by another run (one started with the same output "
       "names): "
       "wait for it to end, or give this run another output name with -o\n"},
      {"a replica's trajectory", withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-E", "2", "-o", "r"}),
       "r_02.trafl", "output file ./r_02.trafl is being written by another run", "r_01.trafl"},
      {"converter's snapshot", withProgram("Quillonp_trafl2pdbs", {"input.pdb", "traj.trafl", "1:3"}),
       "traj-000002.pdb", "output file traj-000002.pdb is being written by another run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareRunDirectory(dir);
    writeFile(dir.file(c.held), kSentinel);
    {
      HeldFile held(dir.file(c.held));
      const RunResult r = runProgram(c.args, dir.path());
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(readFile(dir.file(c.held)), kSentinel);
      if (*c.unwritten) {
        EXPECT_FALSE(fileExists(dir.file(c.unwritten))) << c.unwritten;
      }
    }
    // Once the other run has ended, the same run goes through, and so do
    // its reruns.
    for (int run = 0; run < 2; ++run) {
      const RunResult r = runProgram(c.args, dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_NE(readFile(dir.file(c.held)), kSentinel);
  }
}

// Two runs of one model started in one directory without -o: the second is
// refused and the first one's trajectory stays readable to its last frame.
TEST(OutputFiles, SecondRunWithTheSameNamesLeavesTheFirstIntact) {
  TempDir dir;
  prepareRunDirectory(dir);
  const std::vector<std::string> args =
      withProgram("Quillon", {"-p", "input.pdb", "-n", "100000000", "-c", "every.cfg"});
  fflush(stdout);
  fflush(stderr);
  const pid_t first = fork();
  if (first == 0) {
    if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
        !freopen("/dev/null", "w", stderr))
      _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_GT(first, 0);
  // Until the first run has written two frames.
  const std::string trajectory = dir.file("input.pdb.trafl");
  bool started = false;
  for (int k = 0; k < 60000 && !started; ++k) {
    started = splitLines(readFile(trajectory)).size() >= 4;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A short second run: before its names were held it emptied the first
  // run's trajectory, wrote its own frame there and ended with status 0.
  const RunResult second =
      runProgram(withProgram("Quillon", {"-p", "input.pdb", "-n", "0", "-c", "every.cfg"}), dir.path());
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(started) << "the first run wrote no frame";
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("output file ./input.pdb.trafl is being written by another run"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  // Every frame of the first run is whole and numbered in order.
  const std::string text = readFile(trajectory);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = splitLines(text);
  ASSERT_EQ(lines.size() % 2, 0u);
  for (size_t f = 0; f < lines.size() / 2; ++f) {
    const std::vector<double> header = parseNumbers(lines[2 * f]);
    ASSERT_EQ(header.size(), 5u) << lines[2 * f];
    EXPECT_EQ(header[0], (double)(f + 1));
    EXPECT_EQ(parseNumbers(lines[2 * f + 1]).size(), 9u * 15u);
  }
}

}  // namespace
