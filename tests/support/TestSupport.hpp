#ifndef QUILLON_TEST_SUPPORT_HPP
#define QUILLON_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forcefield/ForceField.hpp"

// Relative error |a - b| / max(|a|, |b|, 1): relative for large values, absolute
// near zero.
::testing::AssertionResult NearRel(double a, double b, double tolerance);
#define EXPECT_NEAR_REL(a, b, tol) EXPECT_TRUE(NearRel((a), (b), (tol)))
#define ASSERT_NEAR_REL(a, b, tol) ASSERT_TRUE(NearRel((a), (b), (tol)))

// text as an extended regular expression matching exactly that text (for the
// messages checked by death tests).
std::string regexLiteral(const std::string& text);

// Runs body as a program's main does: an Error prints its message on standard
// error and ends the process with status 1 (the statement of a death test of a
// library call).
void exitLikeAProgram(const std::function<void()>& body);

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
// The lines of text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);
// Every number of a line read as doubles, up to the first item that is not one.
std::vector<double> parseNumbers(const std::string& line);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string old_;
};

// Result of running a program to its end.
struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// How a child process ended.
struct ChildEnd {
  bool exited = false;  // it called exit (status holds the exit status)
  int status = -1;
  int signal = 0;         // the signal that ended it, 0 if none
  bool timedOut = false;  // it was killed for running past the time limit
};

// Waits for the child pid, killing it when it runs past timeLimitSeconds.
ChildEnd waitForChild(int pid, int timeLimitSeconds);

// Runs args[0] with the arguments in directory cwd, without a shell; with
// stdoutPath, standard output goes to that file (RunResult::out stays empty).
RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdoutPath = "");

// Path of a program built by this project ("Quillon", "Quillonp_trafl2pdbs", ...).
std::string programPath(const std::string& name);

// A working directory for the simulator with the potential tree of
// writeTestDataDir and a nine-nucleotide model, model.pdb.
struct SimulatorDir {
  TempDir dir;
  SimulatorDir();
  RunResult run(std::vector<std::string> args) const;
  std::string file(const std::string& name) const { return dir.file(name); }
};

// The file name of replica `replica` of a run: base_01.trafl and the like.
std::string numbered(const std::string& base, int replica, const std::string& suffix);

// The end-of-run report of replica exchange: from the first replica's
// summary to the exchange table's last line; "(no summary)" without one.
std::string summaryOf(const std::string& err);

// Writes a small, valid potential tree into dir/data (rna, protein and
// protein-rna): flat tables with a few cells, enough for every loader.
void writeTestDataDir(const std::string& dir);

// The force field of the small potential tree of writeTestDataDir, written
// once per test process into a directory of its own and loaded as systems
// first need its tables.
ForceField& testForceField();

// A small RNA model as PDB text: one chain per entry of sequences (A, B, ...),
// five atoms per nucleotide on a helical path with realistic bond lengths.
std::string makeTestRnaPdb(const std::vector<std::string>& sequences);

// A point of a fixture (Å).
struct Xyz {
  double x, y, z;
};

// Coordinates of every ATOM record, in file order. makeTestRnaPdb writes the
// five beads of each nucleotide in trajectory order, so for its files these
// are the points of a frame.
std::vector<Xyz> atomCoordinates(const std::string& pdb);

// The points of a five-bead chain bent at nucleotide hinge (from 0): the
// nucleotides after it turned by `degrees` about the x axis through its C4'.
std::vector<Xyz> bentAt(const std::vector<Xyz>& chain, int hinge, double degrees);

// One trajectory frame as the simulator writes it: the header "number
// replica energy energy temperature" and one line of coordinates with the
// given number of decimals.
std::string trajectoryFrame(int number, int replica, double energy, double temperature,
                            const std::vector<Xyz>& points, int decimals = 3);

#endif
