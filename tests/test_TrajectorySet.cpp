// Frames of several trajectories together: ranked by energy across files
// with ties in file order, their points read back in a second pass, and the
// refusals (wrong point counts, a file given twice, no frames, a file that
// changed between the passes).
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "io/TrajectorySet.hpp"

namespace {

template <class Body>
std::string errorOf(Body body) {
  try {
    body();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A trajectory of frames of `points` points; point p of frame f of the file
// with tag t is (t, f, p), so that every point read back shows its origin.
std::string trajectoryText(int tag, const std::vector<double>& energies, int points = 3) {
  std::string text;
  char line[128];
  for (size_t f = 0; f < energies.size(); ++f) {
    snprintf(line, sizeof(line), "%d 1 %.3f %.3f 0.5\n", (int)f + 1, energies[f], energies[f]);
    text += line;
    for (int p = 0; p < points; ++p) {
      snprintf(line, sizeof(line), " %d.000 %d.000 %d.000", tag, (int)f + 1, p);
      text += line;
    }
    text += "\n";
  }
  return text;
}

}  // namespace

TEST(TrajectorySetTest, LowestEnergiesAcrossFilesAndTheirPoints) {
  TempDir dir;
  writeFile(dir.file("a.trafl"), trajectoryText(1, {-5, -7, -7, 2}));
  writeFile(dir.file("b.trafl"), trajectoryText(2, {-7, -9}));
  testing::internal::CaptureStderr();
  const TrajectorySet set({dir.file("a.trafl"), dir.file("b.trafl")}, 3, "t.pdb");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(set.frames().size(), 6u);

  // Equal energies keep the order of the files as given, then of the frames.
  const std::vector<FrameEntry> lowest = set.lowestEnergy(4);
  const std::pair<int, int> want[] = {{1, 2}, {0, 2}, {0, 3}, {1, 1}};
  ASSERT_EQ(lowest.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(lowest[k].trajectory, want[k].first) << k;
    EXPECT_EQ(lowest[k].position, want[k].second) << k;
  }
  EXPECT_EQ(lowest[0].energy, -9.0);
  EXPECT_EQ(set.lowestEnergy(100).size(), 6u);

  // Points of frames of both files, out of file order, one of them twice.
  const std::vector<FrameEntry> chosen = {lowest[0], lowest[2], lowest[0], set.frames()[0]};
  const std::vector<std::vector<Point3D>> points = set.readPoints(chosen);
  ASSERT_EQ(points.size(), 4u);
  const double origin[4][2] = {{2, 2}, {1, 3}, {2, 2}, {1, 1}};
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(points[k].size(), 3u);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(points[k][(size_t)p].x, origin[k][0]);
      EXPECT_EQ(points[k][(size_t)p].y, origin[k][1]);
      EXPECT_EQ(points[k][(size_t)p].z, p);
    }
  }
}

TEST(TrajectorySetTest, Refusals) {
  TempDir dir;
  writeFile(dir.file("a.trafl"), trajectoryText(1, {-5, -7}));
  writeFile(dir.file("short.trafl"), trajectoryText(1, {-5}) + trajectoryText(1, {-3}, 2));
  writeFile(dir.file("empty.trafl"), "");
  ASSERT_EQ(symlink("a.trafl", dir.file("link.trafl").c_str()), 0);
  struct Case {
    std::vector<std::string> files;
    std::string message;
  };
  const Case cases[] = {
      {{"a.trafl", "short.trafl"},
       "trajectory D/short.trafl, frame 2 (frame number 1): 2 points, but the template t.pdb has 3 atoms: "
       "give "
       "the structure file the run started from as the template (with the run's --model and "
       "--drop-incomplete)\n"},
      {{"a.trafl", "link.trafl"},
       "trajectory D/link.trafl is given twice (also as D/a.trafl): give each "
       "trajectory once\n"},
      {{"empty.trafl"}, "the trajectories given hold no frame\n"},
      {{"empty.trafl", "empty.trafl"}, "trajectory D/empty.trafl is given twice"},
      {{"missing.trafl"}, "cannot open trajectory file D/missing.trafl: No such file or directory\n"},
      {{"."}, "cannot open trajectory file D/.: it is a directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const std::string& f : c.files) paths.push_back(dir.file(f));
    testing::internal::CaptureStderr();
    std::string message = errorOf([&] { TrajectorySet set(paths, 3, "t.pdb"); });
    testing::internal::GetCapturedStderr();
    for (size_t at = message.find(dir.path()); at != std::string::npos; at = message.find(dir.path()))
      message.replace(at, dir.path().size(), "D");
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.files[0];
  }
}

// A trajectory replaced between the passes stops the second one; an
// incomplete last frame (a run still writing) is skipped with one warning.
TEST(TrajectorySetTest, ChangedFilesAndIncompleteFrames) {
  TempDir dir;
  const std::string path = dir.file("run.trafl");
  writeFile(path, trajectoryText(1, {-5, -7}) + "3 1 -8.000 -8.000 0.5\n 1.0 2.0");
  testing::internal::CaptureStderr();
  const TrajectorySet set({path}, 3, "t.pdb");
  const std::vector<std::vector<Point3D>> points = set.readPoints(set.lowestEnergy(1));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set.frames().size(), 2u);
  EXPECT_EQ(points[0][0].y, 2.0);
  size_t warnings = 0;
  for (size_t at = err.find("is incomplete"); at != std::string::npos; at = err.find("is incomplete", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << err;

  writeFile(path, trajectoryText(1, {-5, -6}));
  EXPECT_EQ(
      errorOf([&] { set.readPoints(set.lowestEnergy(1)); }),
      "trajectory " + path +
          " changed while it was read: frame 2 is no longer the frame read first; read it again when the "
          "run that writes it has ended, or from a copy\n");
  writeFile(path, trajectoryText(1, {-5}));
  EXPECT_NE(errorOf([&] { set.readPoints(set.lowestEnergy(1)); }).find("changed while it was read"),
            std::string::npos);
}
