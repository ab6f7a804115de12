#include "core/Error.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
bool g_fatalThrows = false;
}

void setFatalThrows(bool throws) { g_fatalThrows = throws; }

void fatalExit() {
  fflush(stdout);
  fflush(stderr);
  if (g_fatalThrows) throw FatalError("fatal error");
  exit(1);
}

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fatalExit();
}

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}
