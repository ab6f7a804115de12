/*
 * Formats messages and throws them as Error, and sends report() lines either to standard error or
 * to the current thread's capture string. It also keeps the first failure to flush standard output
 * so that finishStandardOutput can turn it into exit status 1.
 */
#include "core/Error.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

void fatalExit() { throw Error(""); }

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up a va_list, so the length is measured on a copy.
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // There is always at least one byte, so an empty or failed format gives an empty message.
  std::vector<char> text(length > 0 ? (size_t)length + 1 : 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  throw Error(text.data());
}

namespace {
thread_local std::string* t_reportCapture = nullptr;
}

ReportCapture::ReportCapture(std::string* text) : previous_(t_reportCapture) { t_reportCapture = text; }

ReportCapture::~ReportCapture() { t_reportCapture = previous_; }

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (t_reportCapture) {
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
      const size_t at = t_reportCapture->size();
      // There is room for vsnprintf's terminating null, which the next resize trims away.
      t_reportCapture->resize(at + (size_t)length + 1);
      vsnprintf(&(*t_reportCapture)[at], (size_t)length + 1, format, args);
      t_reportCapture->resize(at + (size_t)length);
    }
  } else {
    vfprintf(stderr, format, args);
  }
  va_end(args);
}

void printError(const Error& e) {
  // Flushing first puts earlier output ahead of the error.
  flushStandardOutput();
  fputs(e.what(), stderr);
  fflush(stderr);
}

namespace {
int gStandardOutputError = 0;  // errno of the first failed flush of standard output
}  // namespace

void flushStandardOutput() {
  // Only the first failure is kept; EIO stands in when errno is unset.
  if (fflush(stdout) != 0 && gStandardOutputError == 0) gStandardOutputError = errno != 0 ? errno : EIO;
}

int finishStandardOutput(int status) {
  flushStandardOutput();
  if (gStandardOutputError == 0 && !ferror(stdout)) return status;
  fprintf(stderr, "cannot write standard output: %s\n",
          gStandardOutputError != 0 ? strerror(gStandardOutputError) : "a write failed");
  fflush(stderr);
  return 1;
}
