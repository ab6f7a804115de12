/*
 * Gathers the frames of several trajectory files in two passes. The constructor rejects any file
 * given twice and reads only the frame headers, through TrajectoryReader, into frames_.
 * lowestEnergy ranks those entries. visitPoints, and readPoints through it, reopen the files, read
 * forward to the chosen frames and check each one against its first-pass header.
 */
#include "io/TrajectorySet.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Error.hpp"
#include "io/Trajectory.hpp"

namespace {

// Ends the program unless path names a readable file that is no directory
// (a directory opens, and then reads as an error).
void checkTrajectoryFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    fatal("cannot open trajectory file %s: %s\n", path.c_str(), strerror(errno));
  if (S_ISDIR(info.st_mode)) fatal("cannot open trajectory file %s: it is a directory\n", path.c_str());
}

}  // namespace

TrajectorySet::TrajectorySet(const std::vector<std::string>& paths, int pointsPerFrame,
                             const std::string& templatePath)
    : paths_(paths), pointsPerFrame_(pointsPerFrame) {
  // The same file twice would count its frames twice.
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (size_t k = 0; k < paths_.size(); ++k) {
    checkTrajectoryFile(paths_[k]);
    struct stat info;
    // checkTrajectoryFile has just called stat on this path, so the result is not checked again
    // here.
    stat(paths_[k].c_str(), &info);
    // Comparing device and inode numbers catches one file reached by two names, such as "a" and
    // "./a".
    for (size_t j = 0; j < seen.size(); ++j)
      if (seen[j].first == info.st_dev && seen[j].second == info.st_ino)
        fatal("trajectory %s is given twice (also as %s): give each trajectory once\n", paths_[k].c_str(),
              paths_[j].c_str());
    seen.emplace_back(info.st_dev, info.st_ino);
  }
  records_ = checkComparableRuns(paths_);

  for (size_t k = 0; k < paths_.size(); ++k) {
    report("reading frames of %s\n", paths_[k].c_str());
    TrajectoryReader reader(paths_[k]);
    TrajectoryFrame frame;
    while (reader.nextFrame(&frame)) {
      // The reader has already dropped a cut last frame with a warning, so any frame with the
      // wrong point count here is refused.
      if ((int)frame.points.size() != pointsPerFrame)
        fatal(
            "trajectory %s, frame %d (frame number %d): %d points, but the template %s has %d atoms: give "
            "the "
            "structure file the run started from as the template (with the run's --model and "
            "--drop-incomplete)\n",
            paths_[k].c_str(), frame.position, frame.frameNumber, (int)frame.points.size(),
            templatePath.c_str(), pointsPerFrame);
      // Only the header values are kept; the points are dropped until visitPoints reads them
      // again.
      FrameEntry entry;
      entry.trajectory = (int)k;
      entry.position = frame.position;
      entry.frameNumber = frame.frameNumber;
      entry.replica = frame.replica;
      entry.energy = frame.energy;
      entry.temperature = frame.temperature;
      frames_.push_back(entry);
    }
  }
  if (frames_.empty())
    fatal("the trajectories given hold no frame%s\n", paths_.size() == 1 ? "" : " among them");
}

std::vector<FrameEntry> TrajectorySet::lowestEnergy(size_t count) const {
  // Indices are ranked instead of entries, so that the index can break ties.
  std::vector<size_t> order(frames_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Clamping keeps the partial_sort bound inside the vector; a count of 0 gives an empty result.
  count = std::min(count, order.size());
  // The index breaks ties: the order of frames().
  const auto lower = [this](size_t a, size_t b) {
    return frames_[a].energy < frames_[b].energy || (frames_[a].energy == frames_[b].energy && a < b);
  };
  // For example, energies -5, -7, -5 with count 2 give indices 1 and 0.
  std::partial_sort(order.begin(), order.begin() + (long)count, order.end(), lower);
  std::vector<FrameEntry> lowest;
  lowest.reserve(count);
  for (size_t k = 0; k < count; ++k) lowest.push_back(frames_[order[k]]);
  return lowest;
}

std::vector<std::vector<Point3D>> TrajectorySet::readPoints(const std::vector<FrameEntry>& chosen) const {
  std::vector<std::vector<Point3D>> points(chosen.size());
  // Each chosen frame's points are copied into the slot of its index in chosen.
  visitPoints(chosen,
              [&points](size_t k, const std::vector<Point3D>& framePoints) { points[k] = framePoints; });
  return points;
}

void TrajectorySet::visitPoints(const std::vector<FrameEntry>& chosen,
                                const std::function<void(size_t, const std::vector<Point3D>&)>& visit) const {
  // Trajectory by trajectory, the wanted frames in file order.
  std::vector<size_t> order(chosen.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorting by trajectory and then position lets each file be opened once and read forward. For
  // example, chosen (t1,p3), (t0,p5), (t1,p2) gives the order 1, 2, 0.
  std::sort(order.begin(), order.end(), [&chosen](size_t a, size_t b) {
    return chosen[a].trajectory < chosen[b].trajectory ||
           (chosen[a].trajectory == chosen[b].trajectory && chosen[a].position < chosen[b].position);
  });
  std::string repeatedWarnings;  // the first pass printed them
  // While quiet exists, the reports of the readers go into repeatedWarnings instead of being
  // printed, so warnings about skipped frames appear only once.
  ReportCapture quiet(&repeatedWarnings);
  size_t next = 0;
  while (next < order.size()) {
    const int trajectory = chosen[order[next]].trajectory;
    const std::string& path = paths_[(size_t)trajectory];
    TrajectoryReader reader(path);
    TrajectoryFrame frame;
    while (next < order.size() && chosen[order[next]].trajectory == trajectory) {
      const FrameEntry& want = chosen[order[next]];
      bool found = false;
      // Positions rise within a trajectory, so the search goes on from the last frame found; the
      // reader never rewinds.
      while (reader.nextFrame(&frame))
        if (frame.position == want.position) {
          found = true;
          break;
        }
      // Only position, energy, frame number and point count are compared with the first pass;
      // replica and temperature are not.
      if (!found || frame.energy != want.energy || frame.frameNumber != want.frameNumber ||
          (int)frame.points.size() != pointsPerFrame_)
        fatal(
            "trajectory %s changed while it was read: frame %d is no longer the frame read first; read it "
            "again "
            "when the run that writes it has ended, or from a copy\n",
            path.c_str(), want.position);
      // The same frame may be wanted more than once.
      do {
        // Each repeated entry gets the same points, because the reader cannot go back to the
        // frame; the loop stops at the next position or trajectory.
        visit(order[next], frame.points);
        ++next;
      } while (next < order.size() && chosen[order[next]].trajectory == trajectory &&
               chosen[order[next]].position == want.position);
    }
  }
}
