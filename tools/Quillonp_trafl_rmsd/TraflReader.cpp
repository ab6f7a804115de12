// Frame-by-frame reading of a trajectory (.trafl): a header line
// "frame replica energy energy temperature", then the coordinates of every
// point, any number of numbers per line, three per point.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TraflRmsd.hpp"
#include "core/Error.hpp"

namespace {

// The token separators: any whitespace, including a carriage return left by files with Windows
// line endings.
const char* const kBlanks = " \t\r\n\v\f";
// Any line with exactly five tokens is taken as a frame header, and this is the only way headers
// are recognised.
const size_t kHeaderItems = 5;

// The whole token must be consumed, and the value must be in range and finite: "1.5x", "1e999",
// "inf" and "nan" are all refused.
bool toDouble(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtod(text, &end);
  return end != text && *end == '\0' && errno != ERANGE && std::isfinite(*value);
}

// Accepts values from -2147483647 to 2147483647, so "-2147483648" is refused, as are "12a" and an
// empty token.
bool toInt(const char* text, int* value) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L) return false;
  *value = (int)v;
  return true;
}

}  // namespace

// The readability check runs first so a missing file or a directory gets its own message before
// fopen is tried.
TraflReader::TraflReader(const char* path) : path_(path) {
  checkReadableFile("trajectory", path);
  file_ = fopen(path, "r");
  if (!file_) fatal("cannot open trajectory file %s: %s\n", path, strerror(errno));
}

TraflReader::~TraflReader() {
  if (file_) fclose(file_);
  // line_ is the buffer that getline allocated and grew.
  free(line_);
}

// Returns false at end of file, and ends the program on a read error; strtok_r writes terminators
// into line_, so items_ points into that buffer and is valid only until the next call.
bool TraflReader::readLine() {
  ssize_t length = getline(&line_, &capacity_, file_);
  if (length < 0) {
    if (ferror(file_))
      fatal("error reading trajectory file %s after line %d: %s\n", path_.c_str(), lineNumber_,
            strerror(errno));
    return false;
  }
  ++lineNumber_;
  items_.clear();
  char* state = nullptr;
  for (char* item = strtok_r(line_, kBlanks, &state); item; item = strtok_r(nullptr, kBlanks, &state))
    items_.push_back(item);
  return true;
}

void TraflReader::parseHeader(TraflFrame* frame) {
  // Only tokens 0, 1, 3 and 4 are parsed; token 2, the first energy, appears only in the error
  // message.
  if (!toInt(items_[0], &frame->frameNumber) || !toInt(items_[1], &frame->replica) ||
      !toDouble(items_[3], &frame->energy) || !toDouble(items_[4], &frame->temperature))
    fatal(
        "trajectory %s, line %d: cannot read the frame header \"%s %s %s %s %s\" (frame replica energy "
        "energy "
        "temperature)\n",
        path_.c_str(), lineNumber_, items_[0], items_[1], items_[2], items_[3], items_[4]);
}

bool TraflReader::nextFrame(TraflFrame* frame) {
  // haveHeader_ means items_ still holds a header line that the previous call read while looking
  // for the end of its frame.
  if (!haveHeader_) {
    // Skip everything before the first header.
    do {
      // Lines before the first five-token line are ignored, and a file with no header yields no
      // frame.
      if (!readLine()) return false;
    } while (items_.size() != kHeaderItems);
    haveHeader_ = true;
  }
  parseHeader(frame);
  // position counts the frames read, from 1, whatever frame numbers the headers carry.
  frame->position = ++framesRead_;
  frame->points.clear();
  haveHeader_ = false;
  while (readLine()) {
    if (items_.size() == kHeaderItems) {
      haveHeader_ = true;
      break;
    }
    // Blank lines and single-token lines are skipped, so they can appear between coordinate lines.
    if (items_.size() <= 1) continue;
    // Four numbers on a line end the program, while six give two points.
    if (items_.size() % 3 != 0)
      fatal("trajectory %s, line %d: %d numbers, not whole points of three coordinates\n", path_.c_str(),
            lineNumber_, (int)items_.size());
    for (size_t i = 0; i < items_.size(); i += 3) {
      Point3D p;
      if (!toDouble(items_[i], &p.x) || !toDouble(items_[i + 1], &p.y) || !toDouble(items_[i + 2], &p.z))
        fatal("trajectory %s, line %d: cannot read the coordinates \"%s %s %s\"\n", path_.c_str(),
              lineNumber_, items_[i], items_[i + 1], items_[i + 2]);
      frame->points.push_back(p);
    }
  }
  return true;
}
