#ifndef QUILLON_PROGRESSLINE_HPP
#define QUILLON_PROGRESSLINE_HPP

// How far a run is, on one line of a terminal rewritten at every frame:
// iteration, temperature, energy and the time left. The frames' full energy
// reports go to the run's log files instead (or with -v to standard error
// too, and then there is no progress line).

#include <cstdint>
#include <cstdio>
#include <string>

class ProgressLine {
 public:
  // Writes to out only when enabled (a terminal, and no -v).
  ProgressLine(FILE* out, bool enabled, int64_t iterations);
  // True when standard error is a terminal and the frames' reports do not
  // go there.
  static bool wanted(bool verbose);

  // After iteration `done` of the run, elapsed seconds after its start: kT
  // and energy of the lowest level (energy NaN when unknown here), and the
  // lowest energy written so far.
  void update(int64_t done, double kT, double energy, double lowest, double elapsedSeconds);
  // Clears the line, so that what follows starts on a clean one.
  void finish();

  // The text of the line (without the carriage return).
  static std::string text(int64_t done, int64_t iterations, double kT, double energy, double lowest,
                          double elapsedSeconds);

 private:
  FILE* out_;
  bool enabled_;
  int64_t iterations_;
  bool shown_ = false;
  double shownAt_ = 0.0;  // elapsed seconds when the line was last written
};

#endif
