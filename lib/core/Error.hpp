#ifndef QUILLON_ERROR_HPP
#define QUILLON_ERROR_HPP

// One way to fail: every error of the system prints its formatted message on
// standard error and ends the process with exit status 1, so that all errors
// look and behave the same and tests can check both the text and the status.

#include <stdexcept>

#if defined(__GNUC__)
#define QUILLON_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QUILLON_PRINTF(a, b)
#endif

// Prints the message on standard error and exits with status 1. In fuzzing
// builds it throws FatalError instead, so that a harness can go on.
[[noreturn]] void fatal(const char* format, ...) QUILLON_PRINTF(1, 2);

// Prints the message on standard error and returns (warnings, progress, the
// first lines of a multi-line error before the final fatal()).
void report(const char* format, ...) QUILLON_PRINTF(1, 2);

// Exits with status 1 without a further message (after report() lines).
[[noreturn]] void fatalExit();

// Thrown by fatal() when the process is built for fuzzing.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when fatal() throws instead of exiting (set by fuzzing harnesses).
void setFatalThrows(bool throws);

#endif
