/*
 * Draws a one-line progress report on a terminal. The constructor fixes whether anything is shown
 * at all; update rewrites the line in place with a carriage return and an erase-to-end, at most
 * once per 0.2 s of elapsed time; finish erases it so that later output starts on a clean line.
 * text builds the line and depends only on its arguments.
 */
#include "simulation/ProgressLine.hpp"

#include <unistd.h>

#include <cmath>

ProgressLine::ProgressLine(FILE* out, bool enabled, int64_t iterations)
    : out_(out), enabled_(enabled && out != nullptr), iterations_(iterations) {}

// isatty gives 1 only for a terminal, so output sent to a file or a pipe never gets the line.
bool ProgressLine::wanted(bool verbose) { return !verbose && isatty(fileno(stderr)) == 1; }

namespace {

// "1 h 02 min", "3 min 07 s", "12 s"; "?" before anything can be timed.
std::string duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "?";
  // Rounded to whole seconds before it is split, so 3599.6 s becomes 3600 and shows as "1 h 00
  // min", not "59 min 60 s".
  const long s = std::lround(seconds);
  char text[48];
  if (s >= 3600)
    snprintf(text, sizeof(text), "%ld h %02ld min", s / 3600, (s % 3600) / 60);
  else if (s >= 60)
    snprintf(text, sizeof(text), "%ld min %02ld s", s / 60, s % 60);
  else
    snprintf(text, sizeof(text), "%ld s", s);
  return text;
}

}  // namespace

std::string ProgressLine::text(int64_t done, int64_t iterations, double kT, double energy, double lowest,
                               double elapsedSeconds) {
  const double share = iterations > 0 ? (double)done / (double)iterations : 1.0;
  // Extrapolates the rate so far: 30 s after 1000 of 4000 iterations gives 30 x 3000 / 1000 = 90
  // s, shown as "1 min 30 s". Before any iteration this is NaN, which duration shows as "?".
  const double left =
      done > 0 ? elapsedSeconds * (double)(iterations - done) / (double)done : std::nan("");
  char line[256];
  int n = snprintf(line, sizeof(line), "iteration %lld of %lld (%.0f %%)  kT %.3f", (long long)done,
                   (long long)iterations, 100.0 * std::fmin(share, 1.0), kT);
  if (std::isfinite(energy)) n += snprintf(line + n, sizeof(line) - (size_t)n, "  energy %.2f", energy);
  if (std::isfinite(lowest)) n += snprintf(line + n, sizeof(line) - (size_t)n, "  lowest %.2f", lowest);
  snprintf(line + n, sizeof(line) - (size_t)n, "  time left %s",
           done >= iterations ? "0 s" : duration(left).c_str());
  return line;
}

void ProgressLine::update(int64_t done, double kT, double energy, double lowest, double elapsedSeconds) {
  if (!enabled_) return;
  // At most five times a second: frames can come by the thousand.
  if (shown_ && done < iterations_ && elapsedSeconds - shownAt_ < 0.2) return;
  shownAt_ = elapsedSeconds;
  // \033[K clears what a longer line before left at the end.
  fprintf(out_, "\r%s\033[K", text(done, iterations_, kT, energy, lowest, elapsedSeconds).c_str());
  fflush(out_);
  shown_ = true;
}

void ProgressLine::finish() {
  if (!enabled_ || !shown_) return;
  fputs("\r\033[K", out_);
  fflush(out_);
  shown_ = false;
}
