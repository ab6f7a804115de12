#include "io/OutputFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Buffer size at which a Flush::WhenFull file is written out.
constexpr size_t kBlockSize = 1 << 20;

// --- termination held back while a record is written --------------------------------
//
// A run stopped by SIGTERM, SIGINT or SIGHUP while it writes a frame would
// leave half a frame behind. While a record is being written these signals
// only mark the process; the last writer to finish its record then ends the
// process by the same signal, with its default action. Outside a record the
// signal acts at once, as without the handler. (SIGKILL cannot be held back:
// the readers of trajectories drop the frame it may cut.)

constexpr unsigned kTerminationBit = 1u << 31;
// The termination bit and, below it, the number of records being written.
std::atomic<unsigned> gRecordState{0};
volatile sig_atomic_t gTerminationSignal = 0;
const int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP};

[[noreturn]] void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  raise(signal);
  // Delivered when the handler that called this returns, or at once.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signal);
}

extern "C" void onTerminationSignal(int signal) {
  gTerminationSignal = signal;
  const unsigned before = gRecordState.fetch_or(kTerminationBit);
  if ((before & ~kTerminationBit) == 0) endBySignal(signal);
}

// Installs the handler for every signal whose action is still the default
// one (a signal the caller chose to ignore stays ignored).
void holdTerminationDuringRecords() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kHeldSignals) {
      struct sigaction old;
      if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action;
      memset(&action, 0, sizeof(action));
      action.sa_handler = onTerminationSignal;
      sigemptyset(&action.sa_mask);
      for (int other : kHeldSignals) sigaddset(&action.sa_mask, other);
      sigaction(signal, &action, nullptr);
    }
  });
}

// Marks a record as being written; false when a termination signal already
// arrived (the process ends as soon as the records being written are done).
bool beginRecord() {
  unsigned state = gRecordState.load();
  do {
    if (state & kTerminationBit) {
      if ((state & ~kTerminationBit) == 0) endBySignal(gTerminationSignal);
      return false;
    }
  } while (!gRecordState.compare_exchange_weak(state, state + 1));
  return true;
}

void endRecordWrite() {
  const unsigned after = gRecordState.fetch_sub(1) - 1;
  if (after == kTerminationBit) endBySignal(gTerminationSignal);
}

[[noreturn]] void refuseHeld(const std::string& path, const char* renameHint) {
  fatal(
      "output file %s is being written by another run (one started with the same output names): wait for it "
      "to end, or %s\n",
      path.c_str(), renameHint);
}

// Writes all of data; the error number of a failed write, 0 on success.
int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

bool identityOf(const std::string& path, dev_t* device, ino_t* inode) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *device = info.st_dev;
  *inode = info.st_ino;
  return true;
}

}  // namespace

// --- OutputFile ----------------------------------------------------------------------

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::open(const std::string& path, Flush flush, const char* renameHint) {
  if (fd_ >= 0) close();
  path_ = path;
  flush_ = flush;
  buffer_.clear();
  written_ = 0;
  if (flush_ == Flush::OnRecordEnd) holdTerminationDuringRecords();
  // Not emptied on opening: the file may still be another run's.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fatal("cannot open output file %s for writing: %s\n", path.c_str(), strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // A file system without locks: the file is written without one.
    if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL) {
      ::close(fd);
      if (error == EWOULDBLOCK) refuseHeld(path, renameHint);
      fatal("cannot lock output file %s: %s\n", path.c_str(), strerror(error));
    }
  }
  fd_ = fd;
  // Devices (/dev/null, a terminal) are written as they are.
  struct stat info;
  if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd_, 0) != 0) fail("empty", errno);
}

void OutputFile::fail(const char* action, int error) {
  const std::string path = path_;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  fatal("cannot %s output file %s: %s\n", action, path.c_str(), strerror(error));
}

void OutputFile::print(const char* format, ...) {
  char local[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(local, sizeof(local), format, copy);
  va_end(copy);
  if (length < 0) {
    va_end(args);
    fail("format a line of", EINVAL);
  }
  if ((size_t)length < sizeof(local)) {
    buffer_.append(local, (size_t)length);
  } else {
    const size_t at = buffer_.size();
    buffer_.resize(at + (size_t)length + 1);
    vsnprintf(&buffer_[at], (size_t)length + 1, format, args);
    buffer_.resize(at + (size_t)length);
  }
  va_end(args);
  if (flush_ == Flush::WhenFull && buffer_.size() >= kBlockSize) flushBuffer();
}

void OutputFile::write(const char* data, size_t size) {
  buffer_.append(data, size);
  if (flush_ == Flush::WhenFull && buffer_.size() >= kBlockSize) flushBuffer();
}

void OutputFile::flushBuffer() {
  if (fd_ < 0) fatal("output file %s is written after it was closed\n", path_.c_str());
  if (buffer_.empty()) return;
  const int error = writeAll(fd_, buffer_.data(), buffer_.size());
  if (error != 0) {
    // The file keeps its whole records only (what a device took cannot be
    // taken back).
    struct stat info;
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd_, written_) != 0)
      report("warning: output file %s may end in a partial record\n", path_.c_str());
    fail("write", error);
  }
  written_ += (off_t)buffer_.size();
  buffer_.clear();
}

void OutputFile::endRecord() {
  if (flush_ != Flush::OnRecordEnd) {
    flushBuffer();
    return;
  }
  if (!beginRecord()) {
    // The process ends by a signal as soon as the other records are done.
    buffer_.clear();
    return;
  }
  try {
    flushBuffer();
  } catch (...) {
    endRecordWrite();
    throw;
  }
  endRecordWrite();
}

void OutputFile::close() {
  if (fd_ < 0) return;
  if (flush_ == Flush::OnRecordEnd && !buffer_.empty())
    endRecord();
  else
    flushBuffer();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    fatal("cannot write output file %s: %s\n", path_.c_str(), strerror(error));
  }
}

// --- InputFiles ----------------------------------------------------------------------

void InputFiles::add(const std::string& path, const std::string& what) {
  Entry entry;
  if (!identityOf(path, &entry.device, &entry.inode)) return;
  entry.path = path;
  entry.what = what;
  files_.push_back(entry);
}

const InputFiles::Entry* InputFiles::find(const std::string& path) const {
  dev_t device;
  ino_t inode;
  if (files_.empty() || !identityOf(path, &device, &inode)) return nullptr;
  for (const Entry& e : files_)
    if (e.device == device && e.inode == inode) return &e;
  return nullptr;
}

void InputFiles::refuseOverwrite(const std::string& outputPath) const {
  if (const Entry* input = find(outputPath))
    fatal(
        "the output file %s is the %s %s: writing it would destroy that input; nothing was written, give "
        "the outputs another name\n",
        outputPath.c_str(), input->what.c_str(), input->path.c_str());
}

void InputFiles::refuseOverwriteOfSeries(const std::string& prefix, const std::string& suffix,
                                         long long first) const {
  if (files_.empty()) return;
  const size_t slash = prefix.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;  // nothing can be written there either; the writer says why
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= start.size() + suffix.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = name.substr(start.size(), name.size() - start.size() - suffix.size());
    // The numbers as "%06d" writes them: six digits at least, no other
    // leading zero.
    if (digits.size() < 6 || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (digits.size() > 6 && digits[0] == '0') continue;
    if (std::stoll(digits) < first) continue;
    const std::string path = slash == std::string::npos ? name : directory + name;
    if (find(path)) {
      found = path;
      break;
    }
  }
  closedir(dir);
  if (!found.empty()) refuseOverwrite(found);
}

void refuseHeldOutput(const std::string& path, const char* renameHint) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the lock taken here
  if (held) refuseHeld(path, renameHint);
}

// --- names -----------------------------------------------------------------------------

void checkOutputBaseName(const std::string& name, const char* option) {
  if (name.empty()) fatal("%s: the name of the output files is empty: give a name, such as run\n", option);
  const size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..")
    fatal("%s %s names a directory, not a name for the output files: give a name in it, such as %s%srun\n",
          option, name.c_str(), name.c_str(), name.back() == '/' ? "" : "/");
}
