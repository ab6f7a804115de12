// Replays every fuzz corpus and every kept crashing input through its reader,
// each in a child process with the normal error handling: the child must end
// with status 0, or with status 1 after a message; a signal, another status
// or a hang is a failure.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../fuzz/FuzzTargets.hpp"
#include "TestSupport.hpp"
#include "core/Error.hpp"

namespace {

// Generous: the replay also runs under the sanitizers.
constexpr int kTimeLimitSeconds = 60;

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

struct Outcome : ChildEnd {
  std::string output;  // standard output and error
};

// Runs the reader over a copy of the input file in a child process.
Outcome replay(const quillon_fuzz::Reader& reader, const std::string& input) {
  Outcome outcome;
  TempDir capture;
  const std::string outputPath = capture.file("output");
  const std::string content = readFile(input);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    quillon_fuzz::Workspace workspace(&reader);
    const std::string& path =
        workspace.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    // The programs' own way: a refused input gives its message and exit status 1.
    const int status = runMain([&] { reader.read(path); });
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  static_cast<ChildEnd&>(outcome) = waitForChild(pid, kTimeLimitSeconds);
  outcome.output = readFile(outputPath);
  return outcome;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

// Seeds and kept crashing inputs alike; the seeds start from valid files, so
// at least one of them must load.
TEST_P(FuzzCorpus, EveryInputEndsWithStatusZeroOrAMessageAndStatusOne) {
  const quillon_fuzz::Reader* reader = quillon_fuzz::findReader(GetParam());
  ASSERT_NE(reader, nullptr);
  const std::string root = std::string(QUILLON_SOURCE_DIR) + "/fuzz/";
  const std::vector<std::string> corpus = filesIn(root + "corpus/" + GetParam());
  ASSERT_FALSE(corpus.empty()) << "no seed corpus for " << GetParam();
  std::vector<std::string> inputs = corpus;
  for (const std::string& f : filesIn(root + "regressions/" + GetParam())) inputs.push_back(f);

  int seedsLoaded = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    SCOPED_TRACE(input);
    const Outcome o = replay(*reader, input);
    EXPECT_FALSE(o.timedOut) << "no end within " << kTimeLimitSeconds << " s";
    EXPECT_TRUE(o.exited) << "ended by signal " << o.signal << "\n" << o.output;
    if (!o.exited) continue;
    EXPECT_TRUE(o.status == 0 || o.status == 1) << "status " << o.status << "\n" << o.output;
    if (o.status == 1) {
      EXPECT_FALSE(o.output.empty()) << "status 1 without a message";
    }
    if (i < corpus.size() && o.status == 0) ++seedsLoaded;
  }
  EXPECT_GT(seedsLoaded, 0) << "no seed of " << GetParam() << " loads";
}

std::vector<std::string> readerNames() {
  std::vector<std::string> names;
  for (const quillon_fuzz::Reader& r : quillon_fuzz::readers()) names.push_back(r.name);
  return names;
}

std::string readerName(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

INSTANTIATE_TEST_SUITE_P(Readers, FuzzCorpus, ::testing::ValuesIn(readerNames()), readerName);

}  // namespace
