// A simulation killed with SIGKILL between frames keeps every frame it wrote:
// the trajectory holds only complete frames (each frame is flushed as a
// whole), numbered from 1 without a gap, and the converter turns every one of
// them into a PDB file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"

namespace {

size_t countChar(const std::string& text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

TEST(KillRun, KilledSimulationLeavesCompleteFramesThatConvert) {
  const int kNucleotides = 12;
  TempDir dir;
  writeTestDataDir(dir.path());
  writeFile(dir.file("input.pdb"), makeTestRnaPdb({"GGGAAACCCUUC"}));
  writeFile(dir.file("run.cfg"), "TRA_WRITE_IN_EVERY_N_ITERATIONS 1\n");
  const std::string trajectory = dir.file("input.pdb.trafl");

  const std::string quillon = programPath("Quillon");
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
        !freopen("/dev/null", "w", stderr))
      _exit(127);
    execl(quillon.c_str(), quillon.c_str(), "-p", "input.pdb", "-n", "100000000", "-R", "11", "-c", "run.cfg",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // Wait for a few frames (two lines each), then kill at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool enough = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (countChar(readFile(trajectory), '\n') >= 10) {
      enough = true;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended early: a failure below
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(enough) << "the run wrote no five frames";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";

  // Whole lines only, in pairs: header "frame replica energy energy kT", then
  // 15 coordinates of three decimals per nucleotide.
  const std::string text = readFile(trajectory);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line is cut";
  const std::vector<std::string> lines = splitLines(text);
  ASSERT_EQ(lines.size() % 2, 0u) << "a frame has a header but no coordinate line";
  const int frames = static_cast<int>(lines.size() / 2);
  std::vector<double> energies;
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    int number = 0, replica = 0;
    double e1 = 0, e2 = 0, kT = 0;
    char extra = 0;
    ASSERT_EQ(sscanf(lines[2 * f].c_str(), "%d %d %lf %lf %lf %c", &number, &replica, &e1, &e2, &kT, &extra),
              5)
        << lines[2 * f];
    EXPECT_EQ(number, f + 1);
    EXPECT_EQ(e1, e2);
    energies.push_back(e1);
    std::istringstream coords(lines[2 * f + 1]);
    std::string item;
    int n = 0;
    while (coords >> item) {
      const size_t dot = item.find('.');
      ASSERT_TRUE(dot != std::string::npos && item.size() - dot == 4) << "coordinate " << item;
      ++n;
    }
    EXPECT_EQ(n, kNucleotides * 15);
  }

  // Every frame converts.
  ASSERT_EQ(rename(trajectory.c_str(), dir.file("killed.trafl").c_str()), 0);
  const RunResult r =
      runProgram({programPath("Quillonp_trafl2pdbs"), "input.pdb", "killed.trafl", ":"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(frames) + " frame(s) were read"), std::string::npos) << r.err;
  for (int f = 1; f <= frames; ++f) {
    char name[64];
    snprintf(name, sizeof(name), "killed-%06d.pdb", f);
    const std::string pdb = readFile(dir.file(name));
    ASSERT_FALSE(pdb.empty()) << name << " was not written";
    double remark = 0;
    ASSERT_EQ(sscanf(pdb.c_str(), "REMARK    E = %lf", &remark), 1) << name;
    EXPECT_NEAR(remark, energies[f - 1], 1e-6) << name;
    size_t atoms = 0;
    for (const std::string& line : splitLines(pdb)) atoms += line.rfind("ATOM  ", 0) == 0;
    EXPECT_EQ(atoms, static_cast<size_t>(kNucleotides * 5)) << name;
  }
}

// SIGTERM (or SIGINT, SIGHUP) while a frame is being written waits for the
// frame: a run of 200 nucleotides, whose frames take many blocks to write,
// stopped at spread moments always leaves whole frames.
TEST(KillRun, TerminatedRunsLeaveWholeFrames) {
  const int kNucleotides = 200;
  TempDir dir;
  writeTestDataDir(dir.path());
  writeFile(dir.file("input.pdb"),
            makeTestRnaPdb({std::string(kNucleotides / 4, 'G') + std::string(kNucleotides / 4, 'A') +
                            std::string(kNucleotides / 4, 'C') + std::string(kNucleotides / 4, 'U')}));
  writeFile(dir.file("run.cfg"), "TRA_WRITE_IN_EVERY_N_ITERATIONS 1\n");
  const std::string trajectory = dir.file("input.pdb.trafl");
  const std::string quillon = programPath("Quillon");
  std::mt19937 delays(5);
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    unlink(trajectory.c_str());
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
          !freopen("/dev/null", "w", stderr))
        _exit(127);
      execl(quillon.c_str(), quillon.c_str(), "-p", "input.pdb", "-n", "100000000", "-R", "11", "-c",
            "run.cfg", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the first frame is there, at a moment spread over a few frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
      started = countChar(readFile(trajectory), '\n') >= 2;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delays() % 20000));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << "the run wrote no frame";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run did not end by the signal";

    const std::string text = readFile(trajectory);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is cut";
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size() % 2, 0u) << "a frame has a header but no coordinate line";
    for (size_t line = 1; line < lines.size(); line += 2)
      EXPECT_EQ(parseNumbers(lines[line]).size(), static_cast<size_t>(kNucleotides * 15))
          << "line " << line + 1;
  }
}

}  // namespace
