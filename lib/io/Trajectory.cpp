#include "io/Trajectory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

constexpr int HEADER_ITEMS = 5;

int leadingInt(const char* text) { return (int)strtol(text, nullptr, 10); }

}  // namespace

// --- writer ------------------------------------------------------------------------

void TrajectoryWriter::open(const std::string& path, const char* renameHint) {
  file_.open(path, OutputFile::Flush::OnRecordEnd, renameHint);
}

void TrajectoryWriter::writeFrame(int frameNumber, int replica, double energy, double temperature,
                                  const std::vector<Point3D>& points) {
  file_.print("%d %d %lf %lf %lf\n", frameNumber, replica, energy, energy, temperature);
  for (const Point3D& p : points) file_.print(" %.3lf %.3lf %.3lf", p.x, p.y, p.z);
  file_.write("\n", 1);
  file_.endRecord();
}

// --- reader ------------------------------------------------------------------------

TrajectoryReader::TrajectoryReader(const std::string& path) : path_(path) {
  file_ = fopen(path.c_str(), "r");
  if (!file_) fatal("cannot open trajectory file %s: %s\n", path.c_str(), strerror(errno));
  // A directory opens for reading but holds no lines.
  struct stat info;
  if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode))
    fatal("cannot open trajectory file %s: %s\n", path.c_str(), strerror(EISDIR));
}

TrajectoryReader::~TrajectoryReader() {
  if (file_) fclose(file_);
  free(line_);
}

bool TrajectoryReader::readLine() {
  const ssize_t length = getline(&line_, &capacity_, file_);
  if (length < 0) {
    if (ferror(file_))
      fatal("error reading trajectory file %s after line %d: %s\n", path_.c_str(), lineNumber_,
            strerror(errno));
    return false;
  }
  ++lineNumber_;
  // Only the last line of a file can lack its line feed: the file was cut.
  lineCut_ = length == 0 || line_[length - 1] != '\n';
  // The items, cut at blanks (the line feed stays on the last one); the
  // table keeps its size from line to line.
  items_.clear();
  for (char* p = line_; *p != '\0';) {
    if (*p == ' ') {
      *p++ = '\0';
      continue;
    }
    items_.push_back(p);
    while (*p != '\0' && *p != ' ') ++p;
  }
  itemCount_ = (int)items_.size();
  return true;
}

void TrajectoryReader::parseHeader(TrajectoryFrame* frame) {
  char** items = items_.data();
  frame->frameNumber = leadingInt(items[0]);
  frame->replica = leadingInt(items[1]);
  if (!parseWholeDouble(items[3], &frame->energy) || !std::isfinite(frame->energy))
    fatal("error while convertion (to double) string %s, which is supposed to be an energy value\n",
          items[3]);
  if (!parseWholeDouble(items[4], &frame->temperature) || !std::isfinite(frame->temperature))
    fatal("error while convertion (to double) string %s, which is supposed to be real value\n", items[4]);
}

bool TrajectoryReader::dropIncompleteFrame(int frame, int line, const char* what) {
  report(
      "warning: trajectory %s: frame %d is incomplete (%s, line %d), as a run stopped while writing leaves "
      "its last frame; the frame is skipped\n",
      path_.c_str(), frame, what, line);
  ended_ = true;
  return false;
}

bool TrajectoryReader::nextFrame(TrajectoryFrame* frame) {
  if (ended_) return false;
  if (cutHeaderLine_ > 0)
    return dropIncompleteFrame(framesRead_ + 1, cutHeaderLine_, "the file ends inside its header");
  if (!haveHeader_) {
    // Skip everything before the first header.
    do {
      if (!readLine()) return false;
      if (lineCut_ && itemCount_ == HEADER_ITEMS)
        return dropIncompleteFrame(framesRead_ + 1, lineNumber_, "the file ends inside its header");
    } while (itemCount_ != HEADER_ITEMS);
  }
  const int headerLine = lineNumber_;
  frame->position = ++framesRead_;
  parseHeader(frame);
  frame->points.clear();
  haveHeader_ = false;
  while (readLine()) {
    if (lineCut_ && itemCount_ > 0) {
      // The writer puts a frame's points on one line: a cut line after them
      // is the header of a frame of which nothing else was written (this
      // frame is whole); otherwise it holds this frame's points.
      if (itemCount_ != HEADER_ITEMS && frame->points.empty())
        return dropIncompleteFrame(frame->position, lineNumber_, "the file ends inside its coordinates");
      cutHeaderLine_ = lineNumber_;
      break;
    }
    if (itemCount_ == HEADER_ITEMS) {
      haveHeader_ = true;
      break;
    }
    if (itemCount_ <= 1) continue;
    // Point by point: a point is converted (a missing item counts as one that
    // does not convert) and appended.
    for (int k = 0; k < itemCount_; k += 3) {
      double p[3];
      for (int c = 0; c < 3; c++)
        if (k + c >= itemCount_ || !parseWholeDouble(items_[k + c], &p[c]) || !std::isfinite(p[c]))
          fatal(
              "error reading coordinates from file %s, line %d (frame %d): point %d lacks a finite "
              "coordinate\n",
              path_.c_str(), lineNumber_, framesRead_, (int)frame->points.size() + 1);
      frame->points.emplace_back(p[0], p[1], p[2]);
    }
  }
  // A header without coordinates at the end of the file is what a cut at a
  // line end leaves (the writer puts all of a frame's points on one line).
  if (!haveHeader_ && cutHeaderLine_ == 0 && frame->points.empty())
    return dropIncompleteFrame(frame->position, headerLine, "the file ends after its header");
  return true;
}
