/*
 * Helpers for tests: tolerant comparison, regex escaping, temporary directories, file reading and
 * writing, and running built programs in child processes. `runProgram` forks, sends the child's
 * standard output and error to files in a private `TempDir`, runs the program, waits, and reads
 * the files back before the directory is removed. `SimulatorDir` combines a `TempDir` with
 * `writeTestDataDir` and a `makeTestRnaPdb` model, and runs the simulator found by `programPath`
 * inside it. `bentAt` and `summaryOf` work on the five-bead frames and the standard-error text
 * that such runs produce.
 */
#include "TestSupport.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Error.hpp"

::testing::AssertionResult NearRel(double a, double b, double tolerance) {
  // The scale is at least 1. For a = 1000 and b = 1001 the error is 0.001 (relative); for a =
  // 0.001 and b = 0.002 it is also 0.001 (absolute).
  double scale = std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
  double err = std::fabs(a - b) / scale;
  if (err <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a << " and " << b << " differ by " << err << " (relative), more than " << tolerance;
}

std::string regexLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each metacharacter gets a backslash, so "a.b(1)" becomes "a\.b\(1\)".
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

TempDir::TempDir() {
  // `mkdtemp` overwrites the six X's in place, so the pattern must be a writable array. Failure
  // aborts the test process.
  char pattern[] = "/tmp/quillon_test_XXXXXX";
  char* made = mkdtemp(pattern);
  if (!made) {
    perror("mkdtemp");
    abort();
  }
  path_ = made;
}

TempDir::~TempDir() {
  // The path is single-quoted for the shell. A failed removal is only reported on standard error.
  std::string cmd = "rm -rf '" + path_ + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<double> parseNumbers(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// `stat` follows symbolic links. `programPath` uses this check to skip directories with the
// program's name.
static bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[4096];
  // If `getcwd` fails, old_ stays empty and the destructor does not change back.
  if (getcwd(buf, sizeof(buf))) old_ = buf;
  if (chdir(dir.c_str()) != 0) {
    perror("chdir");
    abort();
  }
}

ScopedCwd::~ScopedCwd() {
  if (!old_.empty() && chdir(old_.c_str()) != 0) perror("chdir");
}

static std::string slurp(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, (size_t)n);
  return s;
}

ChildEnd waitForChild(int pid, int timeLimitSeconds) {
  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  int status = 0;
  // `waitpid` has no timeout, so the child is polled every 5 ms. Past the deadline it is killed
  // and then reaped with a blocking wait.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      end.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A timed-out child keeps exited false and status -1, but signal records SIGKILL.
  if (!end.timedOut && WIFEXITED(status)) {
    end.exited = true;
    end.status = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdoutPath) {
  RunResult result;
  TempDir capture;
  // A caller's stdoutPath outlives this call. Otherwise both files live in capture, which is
  // removed on return, after they are read.
  std::string outPath = stdoutPath.empty() ? capture.file("out") : stdoutPath, errPath = capture.file("err");
  pid_t pid = fork();
  // In the child, any failure before the program starts ends with status 127 through `_exit`.
  // `execv` does not search PATH, so args[0] must be a path.
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    FILE* o = freopen(outPath.c_str(), "w", stdout);
    FILE* e = freopen(errPath.c_str(), "w", stderr);
    if (!o || !e) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Status stays -1 when the child ended by a signal. Unlike `waitForChild`, there is no time
  // limit.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (stdoutPath.empty()) result.out = readFile(outPath);
  result.err = readFile(errPath);
  (void)slurp;
  return result;
}

std::string programPath(const std::string& name) {
  // The directories are tried in order, each for a file named name or for name/name. The final
  // fallback path is returned even if no such file exists.
  static const char* const places[] = {"/simulator/", "/converter/", "/tools/"};
  for (const char* place : places) {
    std::string p = std::string(QUILLON_BINARY_DIR) + place + name;
    if (isRegularFile(p)) return p;
    p = std::string(QUILLON_BINARY_DIR) + place + name + "/" + name;
    if (isRegularFile(p)) return p;
  }
  return std::string(QUILLON_BINARY_DIR) + "/" + name;
}

void exitLikeAProgram(const std::function<void()>& body) {
  const int status = runMain(body);
  fflush(stdout);
  fflush(stderr);
  exit(status);
}

SimulatorDir::SimulatorDir() {
  // The data tree is written first, then model.pdb with the single chain A.
  writeTestDataDir(dir.path());
  writeFile(dir.file("model.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
}

RunResult SimulatorDir::run(std::vector<std::string> args) const {
  // args is taken by value so the program path can be put in front.
  args.insert(args.begin(), programPath("Quillon"));
  return runProgram(args, dir.path());
}

std::string numbered(const std::string& base, int replica, const std::string& suffix) {
  char name[256];
  // The replica number is padded to two digits: numbered("run", 1, ".trafl") gives "run_01.trafl".
  snprintf(name, sizeof(name), "%s_%02d%s", base.c_str(), replica, suffix.c_str());
  return name;
}

std::string summaryOf(const std::string& err) {
  const size_t first = err.find(" ended at temp. level: 1,");
  // The result starts at the newline before the first replica's summary line and ends at the end
  // of the line holding "all levels: ".
  const size_t from = first == std::string::npos ? first : err.rfind("\nreplica ", first);
  const size_t to = err.find("all levels: ");
  if (from == std::string::npos || to == std::string::npos) return "(no summary)";
  return err.substr(from, err.find('\n', to) - from);
}

std::vector<Xyz> bentAt(const std::vector<Xyz>& chain, int hinge, double degrees) {
  const double angle = degrees * M_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
  // Beads come five per nucleotide, so 5 * hinge + 1 is the hinge's C4'. For hinge 2 the pivot is
  // index 11 and rotation starts at index 15. The rotation is about the x-parallel axis through
  // the pivot, so x stays the same.
  const Xyz pivot = chain[5 * (size_t)hinge + 1];
  std::vector<Xyz> out = chain;
  for (size_t k = 5 * ((size_t)hinge + 1); k < out.size(); ++k) {
    const double y = out[k].y - pivot.y, z = out[k].z - pivot.z;
    out[k].y = pivot.y + c * y - s * z;
    out[k].z = pivot.z + s * y + c * z;
  }
  return out;
}
