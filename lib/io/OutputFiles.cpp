#include "io/OutputFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Buffer size at which a Flush::WhenFull file is written out.
constexpr size_t kBlockSize = 1 << 20;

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

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::open(const std::string& path, Flush flush) {
  if (fd_ >= 0) close();
  path_ = path;
  flush_ = flush;
  buffer_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) fatal("cannot open output file %s for writing: %s\n", path.c_str(), strerror(errno));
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
  if (error != 0) fail("write", error);
  buffer_.clear();
}

void OutputFile::endRecord() { flushBuffer(); }

void OutputFile::close() {
  if (fd_ < 0) return;
  flushBuffer();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    fatal("cannot write output file %s: %s\n", path_.c_str(), strerror(error));
  }
}
