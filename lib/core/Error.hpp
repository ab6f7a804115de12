#ifndef QUILLON_ERROR_HPP
#define QUILLON_ERROR_HPP

// One way to fail: the library throws Error, which carries the message as the
// user reads it; only a program's main prints it on standard error and ends
// with exit status 1 (through runMain), so that every error looks and behaves
// the same and a library caller (a test, a thread, an MPI rank) can recover or
// stop cleanly.

#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__GNUC__)
#define QUILLON_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QUILLON_PRINTF(a, b)
#endif

// The error of the system; what() is the message, line feeds included. It is
// empty when the message went to standard error line by line (report() lines
// followed by fatalExit()).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws Error with the formatted message.
[[noreturn]] void fatal(const char* format, ...) QUILLON_PRINTF(1, 2);

// Prints the message on standard error and returns (warnings, progress, the
// first lines of a multi-line error before the final fatal()).
void report(const char* format, ...) QUILLON_PRINTF(1, 2);

// While an object of this class lives, report() on its thread appends to
// *text instead of printing (the previous target comes back afterwards):
// work done in parallel keeps its lines apart, to be printed in a fixed
// order.
class ReportCapture {
 public:
  explicit ReportCapture(std::string* text);
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

 private:
  std::string* previous_;
};

// Throws Error without a further message (after report() lines).
[[noreturn]] void fatalExit();

// Prints the message of e on standard error, after flushing standard output.
void printError(const Error& e);

// Flushes standard output; the reason of a failure is kept for
// finishStandardOutput.
void flushStandardOutput();

// The end of a successful program: standard output is flushed and checked,
// so that results lost to a full disk or a closed pipe give status 1 with a
// message instead of 0. Returns status, or 1 after such a loss.
int finishStandardOutput(int status);

// The body of a program's main: runs it and returns its status (0 when it
// returns nothing); an Error is printed and gives 1, and so does standard
// output that could not be written.
template <class Body>
int runMain(Body body) {
  int status = 0;
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
    } else {
      status = body();
    }
  } catch (const Error& e) {
    printError(e);
    return 1;
  }
  return finishStandardOutput(status);
}

#endif
