#ifndef QUILLON_TRAJECTORY_HPP
#define QUILLON_TRAJECTORY_HPP

// The trajectory format (.trafl): per frame a header line
// "frame replica energy energy temperature" (kT), then the coordinates of
// every point (Å), three numbers per point, on any number of lines.

#include <cstdio>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/OutputFiles.hpp"

// Writes frames: the header with the energy twice, then every point on one
// line as " x y z" with three decimals. Each frame reaches the file in one
// write as soon as it is complete, and a run stopped by a termination signal
// stops after the frame it is writing, so that the file holds whole frames;
// a failed write stops the program (see OutputFile). The file stays locked
// while it is open: a second run with the same output names is refused.
class TrajectoryWriter {
 public:
  // Creates (or empties) the file; renameHint tells the user how to give a
  // run other output names when another run holds the file.
  void open(const std::string& path, const char* renameHint = "give this run other output names");
  bool isOpen() const { return file_.isOpen(); }
  void writeFrame(int frameNumber, int replica, double energy, double temperature,
                  const std::vector<Point3D>& points);
  // Closes the file, checking that all of it was written.
  void close() { file_.close(); }

 private:
  OutputFile file_;
};

// One frame as read.
struct TrajectoryFrame {
  int position = 0;          // 1, 2, ... in the order of the file
  int frameNumber = 0;       // first header item (0 when it is not a number)
  int replica = 0;           // second header item (0 when it is not a number)
  double energy = 0.0;       // fourth header item, kT
  double temperature = 0.0;  // fifth header item, kT
  std::vector<Point3D> points;
};

// Reads a trajectory frame by frame. A line's items are separated by blanks
// only, and the line feed stays on the line's last item. Lines before the
// first header (a line of exactly five items) are skipped; within a frame,
// lines of at most one item are skipped and every other line adds points,
// three items each, until the next header or the end of the file. A frame
// holds any number of points and a file any number of frames: the lines and
// their items are held in buffers that grow to the longest line.
// A run stopped while writing leaves its last frame incomplete: the file
// ends inside a line (no line feed after it: the frame's header, or its
// coordinates when no point of the frame came before) or right after a
// header. That frame is skipped with a warning naming its line, and the
// frames before it are read as usual; damage anywhere else stops the
// program.
class TrajectoryReader {
 public:
  explicit TrajectoryReader(const std::string& path);
  ~TrajectoryReader();
  TrajectoryReader(const TrajectoryReader&) = delete;
  TrajectoryReader& operator=(const TrajectoryReader&) = delete;

  // Fills frame with the next frame; false at the end of the file. The frame
  // number in messages counts the frames read (frame->position).
  bool nextFrame(TrajectoryFrame* frame);
  const std::string& path() const { return path_; }

 private:
  bool readLine();  // the next line into items_; false at the end of the file
  void parseHeader(TrajectoryFrame* frame);
  // Warns that frame (from line) is incomplete and ends the reading: false.
  bool dropIncompleteFrame(int frame, int line, const char* what);

  std::string path_;
  FILE* file_ = nullptr;
  char* line_ = nullptr;
  size_t capacity_ = 0;
  int lineNumber_ = 0;
  int framesRead_ = 0;
  int itemCount_ = 0;        // items of the line in items_
  bool haveHeader_ = false;  // items_ holds the header of the next frame
  bool lineCut_ = false;     // the line in items_ has no line feed
  int cutHeaderLine_ = 0;    // line of a header cut at the end of the file
  bool ended_ = false;       // an incomplete frame ended the reading
  std::vector<char*> items_;
};

#endif
