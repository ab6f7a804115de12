#include "core/Error.hpp"

#include <cstdarg>
#include <cstdio>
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
  fflush(stdout);
  fputs(e.what(), stderr);
  fflush(stderr);
}
