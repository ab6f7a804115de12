#ifndef QUILLON_TRAJECTORYSET_HPP
#define QUILLON_TRAJECTORYSET_HPP

// The frames of one or more trajectories (the replicas of a run, several
// runs) taken together: ranked by energy, and the points of a chosen few
// read back. Memory grows with the number of frames (a few numbers each),
// and with the points of the frames asked for only: the coordinates are read
// in a second pass over the files.

#include <functional>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/RunRecord.hpp"

// Where a frame is and what its header says.
struct FrameEntry {
  int trajectory = 0;        // index into TrajectorySet::paths()
  int position = 0;          // 1, 2, ... in the order of its file (the converter's frame numbers)
  int frameNumber = 0;       // first header item
  int replica = 0;           // second header item
  double energy = 0.0;       // kT
  double temperature = 0.0;  // kT
};

class TrajectorySet {
 public:
  // Checks that the trajectories come from runs of one energy function
  // (checkComparableRuns) and reads every frame's header. Every frame must
  // hold pointsPerFrame points (the atoms of templatePath, named in the
  // message). A trajectory given twice, under any name, and a set without a
  // frame end the program.
  TrajectorySet(const std::vector<std::string>& paths, int pointsPerFrame, const std::string& templatePath);

  const std::vector<std::string>& paths() const { return paths_; }
  // The run records, in the order of paths (path "" where a trajectory has none).
  const std::vector<RunRecord>& records() const { return records_; }
  // Every frame, trajectory by trajectory in file order.
  const std::vector<FrameEntry>& frames() const { return frames_; }

  // The count frames of lowest energy (all of them when there are fewer),
  // lowest first; equal energies in the order of frames().
  std::vector<FrameEntry> lowestEnergy(size_t count) const;

  // The points of the given frames, in the order given. A frame whose header
  // changed since the first pass (the file was replaced or rewritten) ends
  // the program; warnings of the first pass are not repeated.
  std::vector<std::vector<Point3D>> readPoints(const std::vector<FrameEntry>& chosen) const;
  // The same, handing each frame's points to visit(k, points) (k: the
  // frame's index in chosen) as they are read, in file order, so that no
  // more than one frame's points need be held at a time.
  void visitPoints(const std::vector<FrameEntry>& chosen,
                   const std::function<void(size_t, const std::vector<Point3D>&)>& visit) const;

 private:
  std::vector<std::string> paths_;
  std::vector<RunRecord> records_;
  std::vector<FrameEntry> frames_;
  int pointsPerFrame_ = 0;
};

#endif
