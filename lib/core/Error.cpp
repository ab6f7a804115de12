#include "core/Error.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

void fatalExit() { throw Error(""); }

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(length > 0 ? (size_t)length + 1 : 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  throw Error(text.data());
}

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void printError(const Error& e) {
  flushStandardOutput();
  fputs(e.what(), stderr);
  fflush(stderr);
}

namespace {
int gStandardOutputError = 0;  // errno of the first failed flush of standard output
}  // namespace

void flushStandardOutput() {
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
