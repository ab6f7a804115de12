// Potential tables: loading, lookups, scaling, the grid list, and the test
// potential tree that every other suite relies on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/functions.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"

namespace {

// Writes content to dir/name and returns the path.
std::string fixture(const TempDir& dir, const std::string& name, const std::string& content) {
  std::string path = dir.file(name);
  writeFile(path, content);
  return path;
}

// ---------------------------------------------------------------------------
// 1-D profiles

TEST(Histogram1D, LooksUpInRangeAndExtrapolatesBeyondBothEnds) {
  TempDir dir;
  // Header minX 0, maxX 4 and 4 bins give width 1 and rows for x 0.5 to 3.5; the words after the
  // last value do not stop the read.
  std::string path = fixture(dir, "p.hist", "0 4 4\n0.5 3\n1.5 2\n2.5 1.5\n3.5 1.25 trailing words\n");
  Histogram1D h;
  h.initialize(path.c_str());
  EXPECT_EQ(h.name, "p.hist");
  EXPECT_EQ(h.numberOfBins, 4);
  EXPECT_NEAR_REL(h.binWidth, 1.0, 1e-6);
  // Inside the range a lookup returns its bin's value unchanged: 0.0 is in bin 0 and gives 3, 1.99
  // is in bin 1 and gives 2.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(0.0f), 3.0, 1e-6);
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(1.99f), 2.0, 1e-6);
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(3.99f), 1.25, 1e-6);
  // Mean slope of the first two steps is 0.75 per bin.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(-0.5f), 3.75, 1e-6);
  // -1.5 lies two bins below the table, so the value is 3 + 2 × 0.75 = 4.5.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(-1.5f), 4.5, 1e-6);
  // Mean slope of the last two steps is -0.375 per bin.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(4.0f), 0.875, 1e-6);
  // 5.5 lies two bins past the last bin, so the value is 1.25 − 2 × 0.375 = 0.5.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(5.5f), 0.5, 1e-6);
}

TEST(Histogram1D, BinWidthComesFromTheXColumnWithinTenPercent) {
  TempDir dir;
  // Header width would be 1; the x column says 0.5 and its steps vary by 8 %.
  std::string path = fixture(dir, "w.hist", "1 5 4\n1.25 4\n1.75 3\n2.25 2\n2.79 1\n");
  Histogram1D h;
  h.initialize(path.c_str());
  EXPECT_NEAR_REL(h.binWidth, 0.5, 1e-6);
  // The first x of 1.25 minus half of the 0.5 width gives minX 1.0 instead of the header's 1.
  EXPECT_NEAR_REL(h.minX, 1.0, 1e-6);
  // (1.6 − 1.0) / 0.5 = 1.2 falls in bin 1, whose value is 3.
  EXPECT_NEAR_REL(h.get_value_linear_extrapol(1.6f), 3.0, 1e-6);
}

// Pairs a file's content with the exact message it must produce. %P marks the file path. In the
// 2-D cases a leading %S marks the reader's signature.
struct BadFile {
  const char* content;
  const char* message;
};

TEST(Histogram1DDeathTest, MalformedFilesStopNamingTheFile) {
  // The cases are: an empty file, a header of two numbers, a single bin, fewer data lines than the
  // header promises, a line without y, an x step of 0.6 after 0.5, and an x that repeats.
  const BadFile cases[] = {
      {"", " Error in reading file %P\n"},
      {"0 4\n",
       "Error converting header of file %P\nHeader should be (float)minX (float)maxX (int)numberOfBins\n"},
      {"0 4 1\n0.5 3\n", "error in header of file %P: numberOfBins is 1, a profile needs at least 2 bins\n"},
      {"0 4 3\n0.5 3\n1.5 2\n", " Error in reading file %P\n"},
      {"0 4 3\n0.5 3\n1.5\n2.5 1\n",
       "Error converting data line in file %P, line 2\neach line (except header) should contain (float)x "
       "(float)y, and should be 3 line\n"},
      {"0 4 4\n0.5 3\n1.0 2\n1.6 1\n2.1 1\n",
       "inconsistency in x (first column) of file %P in data line 2\nx (first column) step has to be the "
       "same for "
       "the entire file\n"},
      {"0 4 3\n0.5 3\n0.5 2\n0.5 1\n", "error in file %P: x (first column) has to increase"},
  };
  TempDir dir;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = fixture(dir, "bad.hist", c.content);
    std::string message = c.message;
    // Each message here holds exactly one %P, so one replacement is enough.
    message.replace(message.find("%P"), 2, path);
    // The expectation is exit status 1 and the whole message on stderr, matched literally through
    // regexLiteral.
    EXPECT_EXIT(exitLikeAProgram([&] {
                  {
                    Histogram1D h;
                    h.initialize(path.c_str());
                  };
                }),
                ::testing::ExitedWithCode(1), regexLiteral(message));
  }
  // A path that cannot be opened stops with an opening message rather than a reading one.
  EXPECT_EXIT(exitLikeAProgram([&] {
                {
                  Histogram1D h;
                  h.initialize(dir.file("missing.hist").c_str());
                };
              }),
              ::testing::ExitedWithCode(1),
              regexLiteral(" Error in opening file " + dir.file("missing.hist") + "\n"));
}

// ---------------------------------------------------------------------------
// 2-D maps

TEST(Histogram2D, ClampsEveryLookupIntoTheTable) {
  TempDir dir;
  // Six numbers define x 0–4 in 4 bins and y 10–13 in 3 bins, both of width 1. Each data item is
  // i_x i_y value, and one item may run over several lines, as "3 0 5" does here.
  std::string path = fixture(dir, "m.grid2D", "0 4 4 10 13 3\n0 0 1.5\n3 2 -2\n0 2 7\n 3\n0\n5\n1 1 0.25\n");
  Histogram2D h;
  h.initialize(path.c_str());
  EXPECT_EQ(h.numberOfBins, 4);
  EXPECT_EQ(h.numberOfBinsY, 3);
  EXPECT_NEAR_REL(h.binWidthY, 1.0, 1e-6);
  // (1.5, 11.5) is cell (1, 1), which is given 0.25.
  EXPECT_NEAR_REL(h.get_value(1.5f, 11.5f), 0.25, 1e-6);
  EXPECT_NEAR_REL(h.get_value(2.5f, 11.5f), 0.0, 1e-6);   // unnamed cell
  // Coordinates past either end are clamped to the nearest cell, so (−50, −50) reads cell (0, 0).
  EXPECT_NEAR_REL(h.get_value(-50.f, -50.f), 1.5, 1e-6);  // corners
  EXPECT_NEAR_REL(h.get_value(50.f, 50.f), -2.0, 1e-6);
  // y = 13 gives index (13 − 10) / 1 = 3, one past the last, and is clamped to 2.
  EXPECT_NEAR_REL(h.get_value(3.9f, 13.0f), -2.0, 1e-6);  // at the upper bound
  EXPECT_NEAR_REL(h.get_value(-1.0f, 99.f), 7.0, 1e-6);   // edge
  // 3.5 is x index 3, and y 0 is clamped to index 0, so the value is 5 from the split item.
  EXPECT_NEAR_REL(h.get_value(3.5f, 0.f), 5.0, 1e-6);     // group spread over lines
}

TEST(Histogram2D, FiveNumberHeaderIsSquare) {
  TempDir dir;
  // Five numbers (minX maxX minY maxY bins) apply one bin count to both axes: x 0–2 gives width 1
  // and y 0–4 gives width 2. (1.5, 3.0) is therefore cell (1, 1).
  std::string path = fixture(dir, "s.grid2D", "0 2 0 4 2\n1 1 3\n");
  Histogram2D h;
  h.initialize(path.c_str());
  EXPECT_EQ(h.numberOfBinsY, 2);
  EXPECT_NEAR_REL(h.binWidth, 1.0, 1e-6);
  EXPECT_NEAR_REL(h.binWidthY, 2.0, 1e-6);
  EXPECT_NEAR_REL(h.get_value(1.5f, 3.0f), 3.0, 1e-6);
}

TEST(Histogram2D, ScaleMultipliesAndReports) {
  TempDir dir;
  std::string path = fixture(dir, "eta_theta.data.new_hist", "0 2 2 0 2 2\n0 0 1\n1 1 -3\n");
  Histogram2D h;
  h.initialize(path.c_str());
  ::testing::internal::CaptureStderr();
  // Scaling multiplies every cell (1 × 0.4 = 0.4, −3 × 0.4 = −1.2) and reports the name taken from
  // the path, not the whole path.
  h.scale(0.4f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "scaling: histogram eta_theta.data.new_hist was multiplied by 0.400000\n");
  EXPECT_NEAR_REL(h.get_value(0.5f, 0.5f), 0.4, 1e-6);
  EXPECT_NEAR_REL(h.get_value(1.5f, 1.5f), -1.2, 1e-6);
}

TEST(Histogram2DDeathTest, MalformedFilesStop) {
  // Replaces a leading %S in the messages below.
  const std::string sig = "void Histogram2D::init_data_strc(FILE *f_read, const char *inp_filename): ";
  // In order: an empty file, a four-number header, a trailing blank, a non-numeric bound, a zero
  // bin count, an index past the 4 x-bins, a negative y index, a non-numeric value, and a line
  // without its value.
  const BadFile cases[] = {
      {"", "%SError in reading file %P\n"},
      {"0 1 0 1\n",
       "%SFormat error in file %P\nheader expected, header can contain 5 (old version) or 6 number separated "
       "unsing "
       "space\n5 numbers header (old version,  square matrix    ): minX maxX minY maxY numberOfBins\n6 "
       "numbers "
       "header (new version, rectangular matrix): minX maxX numberOfBinsX minY maxY numberOfBinsY\n"},
      // A blank before the line end makes a sixth item, the line feed.
      {"0 6.28 0 6.28 10 \n", "%Serror conversion of \n into int\n"},
      {"0 x 2 0 1 2\n", "%Serror conversion of x into float\n"},
      {"0 1 0 0 1 2\n", "error in header of file %P: bin counts 0 and 2, each must be at least 1\n"},
      {"0 4 4 0 3 3\n0 0 1\n4 0 1\n",
       "i_x read from file %P, line 3, out of range, proper range [0:3], x_i=4\n"},
      {"0 4 4 0 3 3\n0 -1 1\n", "i_y read from file %P, line 2, out of range, proper range [0:2], y_i=-1\n"},
      {"0 4 4 0 3 3\n0 0 1\n1 1 abc\n",
       "error reading file %P, line 3: a data line should hold (int)i_x (int)i_y (float)value\n"},
      {"0 4 4 0 3 3\n0 0 1\n2 2\n", "error reading file %P, line 3:"},
  };
  TempDir dir;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = fixture(dir, "bad.grid2D", c.content);
    std::string message = c.message;
    size_t at = message.find("%P");
    // Some messages here have no %P, so the replacement is guarded, unlike the 1-D and 3-D loops.
    if (at != std::string::npos) message.replace(at, 2, path);
    // rfind with position 0 tests for a %S prefix only.
    if (message.rfind("%S", 0) == 0) message.replace(0, 2, sig);
    EXPECT_EXIT(exitLikeAProgram([&] {
                  {
                    Histogram2D h;
                    h.initialize(path.c_str());
                  };
                }),
                ::testing::ExitedWithCode(1), regexLiteral(message));
  }
}

// ---------------------------------------------------------------------------
// 3-D grids

TEST(Histogram3D, LooksUpInsideAndGivesTheOutOfGridValueOutside) {
  TempDir dir;
  // x from -10, y from 0, z from 5; 4 bins of 2.5 on every axis.
  std::string path = fixture(dir, "AU3.hist", "-10 0 0 10 5 15\n4 2.5 9.5\n0 0 0 -1\n3 3 3 -2\n1 2 3 -3\n");
  Histogram3D h;
  h.initialize(path.c_str());
  EXPECT_EQ(h.numberOfBins, 4);
  EXPECT_NEAR_REL(h.get_value(-10.f, 0.f, 5.f), -1.0, 1e-6);  // lower bound of every axis
  EXPECT_NEAR_REL(h.get_value(-0.01f, 9.99f, 14.99f), -2.0, 1e-6);
  // The indices are (−7.5 + 10) / 2.5 = 1, (5 − 0) / 2.5 = 2 and (12.5 − 5) / 2.5 = 3, which is
  // the cell given −3.
  EXPECT_NEAR_REL(h.get_value(-7.5f, 5.0f, 12.5f), -3.0, 1e-6);
  // The Point3D overload reaches the same cell as the three-float call.
  EXPECT_NEAR_REL(h.get_value(Point3D(-7.0, 6.0, 13.0)), -3.0, 1e-6);
  EXPECT_NEAR_REL(h.get_value(-5.f, 1.f, 6.f), 0.0, 1e-6);  // unnamed cell
  // Each point is just outside on one axis. Lower bound plus 4 × 2.5 is outside, so the upper
  // bound is exclusive. Also z 0 is 5 below minZ 5.
  const float outside[][3] = {
      {-12.5f, 0.f, 5.f}, {-10.f, -2.5f, 5.f}, {-10.f, 0.f, 2.5f},  // one width below
      {0.f, 0.f, 5.f},    {-10.f, 10.f, 5.f},  {-10.f, 0.f, 15.f},  // lower bound + n * width
      {-10.f, 0.f, 0.f},                                            // z is measured from minZ
  };
  for (const auto& p : outside) EXPECT_NEAR_REL(h.get_value(p[0], p[1], p[2]), 9.5, 1e-6);
}

TEST(Histogram3D, ScaleMultipliesEveryCell) {
  TempDir dir;
  // A single cell of width 1 holding 2, with 0 outside the grid; 2 × 2.5 gives 5.
  std::string path = fixture(dir, "g.hist", "0 1 0 1 0 1 1 1 0\n0 0 0 2\n");
  Histogram3D h;
  h.initialize(path.c_str());
  ::testing::internal::CaptureStderr();
  h.scale(2.5f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "scaling: histogram g.hist was multiplied by 2.500000\n");
  EXPECT_NEAR_REL(h.get_value(0.5f, 0.5f, 0.5f), 5.0, 1e-6);
  EXPECT_NEAR_REL(h.outOfGridValue, 0.0, 1e-6);  // the out-of-grid value is not a cell
}

TEST(Histogram3DDeathTest, MalformedFilesStop) {
  // In order: a blank file, five header numbers, zero bins, zero width, a y index equal to the bin
  // count, a z index equal to the bin count, a line without its value, and a line starting with
  // '#'.
  const BadFile cases[] = {
      {"  \n", " Error in reading file %P\n"},
      {"-10 10 -10 10 -10\n", "error reading header of file %P: it should be nine numbers"},
      {"-10 10 -10 10 -10 10 0 5 0\n",
       "error in header of file %P: numberOfBins is 0, it must be at least 1\n"},
      {"-10 10 -10 10 -10 10 4 0 0\n",
       "error in header of file %P: binWidth is 0.000000, it must be positive\n"},
      {"-10 10 -10 10 -10 10 4 5 0\n0 0 0 1\n0 4 0 1\n",
       "i_y read from file %P, line 3, out of range, proper range [0:3], y_i=4\n"},
      {"-10 10 -10 10 -10 10 4 5 0\n0 0 4 1\n",
       "i_z read from file %P, line 2, out of range, proper range [0:3], z_i=4\n"},
      {"-10 10 -10 10 -10 10 4 5 0\n0 0 0 1\n1 1 1\n",
       "error reading file %P, line 3: a data line should hold (int)i_x (int)i_y (int)i_z (float)value\n"},
      {"-10 10 -10 10 -10 10 4 5 0\n0 0 0 1\n# 1 1 1 1\n", "error reading file %P, line 3:"},
  };
  TempDir dir;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = fixture(dir, "bad.hist", c.content);
    std::string message = c.message;
    message.replace(message.find("%P"), 2, path);
    EXPECT_EXIT(exitLikeAProgram([&] {
                  {
                    Histogram3D h;
                    h.initialize(path.c_str());
                  };
                }),
                ::testing::ExitedWithCode(1), regexLiteral(message));
  }
}

TEST(Histogram, AnnouncesTheFileAndTheNameTakenFromThePath) {
  TempDir dir;
  // A valid header with no data lines is enough to load a grid.
  std::string path = fixture(dir, "g.hist", "0 1 0 1 0 1 1 1 0\n");
  Histogram3D h;
  ::testing::internal::CaptureStderr();
  h.initialize(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "loading histrogram: " + path + "   assigned_name: g.hist  DONE\n");
  EXPECT_EQ(h.name, "g.hist");
}

// ---------------------------------------------------------------------------
// The grid list

TEST(Histograms3D_ReadAndStore, LoadsEveryListedGridWithItsFactor) {
  TempDir dir;
  const std::string cube = "-10 10 -10 10 -10 10 4 5 0\n1 1 1 -2\n";
  fixture(dir, "AU3.hist", cube);
  fixture(dir, "GC3.hist", cube);
  // Blank and whitespace-only lines are skipped. An optional factor follows the path, and words
  // after it are not read. AU3.hist is listed twice, so the store holds three grids.
  std::string list = fixture(dir, "list",
                             dir.file("AU3.hist") + "\n\n  \n" + dir.file("GC3.hist") + " 2.5 ignored\n" +
                                 dir.file("AU3.hist") + " 3\n");
  ::testing::internal::CaptureStderr();
  Histograms3D_ReadAndStore store(list.c_str());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("scaling: histogram GC3.hist was multiplied by 2.500000\n"), std::string::npos) << err;
  ASSERT_EQ(store.count, 3);
  // (−2 + 10) / 5 = 1.6 is index 1 on every axis, the cell holding −2, which becomes −5 after the
  // factor 2.5.
  EXPECT_NEAR_REL(store.getHistogramPtrByName("GC3.hist")->get_value(-2.f, -2.f, -2.f), -5.0, 1e-6);
  // Two grids of one name: the earlier line wins.
  EXPECT_EQ(store.getHistogramPtrByName("AU3.hist"), store.items[0]);

  ::testing::internal::CaptureStderr();
  // An unknown name yields a null pointer and a warning on stderr, not a stop.
  EXPECT_EQ(store.getHistogramPtrByName("UU3.hist"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Histogram3D* Histograms3D_ReadAndStore::getHistogramPtrByName(const char *inp_name):\n"
            "warning: no requested histogram: UU3.hist, it is not loaded\n");
}

TEST(Histograms3D_ReadAndStore, RelativeNamesAreFoundInTheDataDirectory) {
  TempDir dir, elsewhere;
  // The list sits inside the data directory, while CG3.hist lies in another temporary directory
  // and is named by its absolute path.
  ASSERT_EQ(mkdir(dir.file("rna").c_str(), 0755), 0);
  const std::string cube = "-10 10 -10 10 -10 10 4 5 0\n1 1 1 -2\n";
  fixture(dir, "rna/AU3.hist", cube);
  fixture(dir, "rna/GC3.hist", cube);
  // Relative to the data directory, also when written for a working
  // directory that holds data/; absolute names as they are.
  fixture(elsewhere, "CG3.hist", cube);
  std::string list =
      fixture(dir, "rna/list", "rna/AU3.hist\n./data/rna/GC3.hist 2\n" + elsewhere.file("CG3.hist") + "\n");
  ::testing::internal::CaptureStderr();
  // The second argument roots relative list entries at dir instead of the default ./data.
  Histograms3D_ReadAndStore store(list.c_str(), DataDir(dir.path()));
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(store.count, 3);
  EXPECT_NE(err.find("loading histrogram: " + dir.path() + "/rna/AU3.hist"), std::string::npos) << err;
  EXPECT_NE(err.find("loading histrogram: " + dir.path() + "/rna/GC3.hist"), std::string::npos) << err;
  EXPECT_NE(store.getHistogramPtrByName("CG3.hist"), nullptr);

  // A relative name, with or without a leading data/, maps under ./data. An absolute name is kept
  // as it is.
  EXPECT_EQ(DataDir().listed("rna/AU3.hist"), "./data/rna/AU3.hist");
  EXPECT_EQ(DataDir().listed("data/rna/AU3.hist"), "./data/rna/AU3.hist");
  EXPECT_EQ(DataDir("/opt/q").listed("/abs/x.hist"), "/abs/x.hist");
}

TEST(Histograms3D_ReadAndStore, EmptyListGivesAnEmptyStore) {
  TempDir dir;
  std::string list = fixture(dir, "list", "");
  // An empty list gives no grids and no error.
  Histograms3D_ReadAndStore store(list.c_str());
  EXPECT_EQ(store.count, 0);
}

TEST(Histograms3D_ReadAndStoreDeathTest, BadListsStop) {
  TempDir dir;
  fixture(dir, "g.hist", "0 1 0 1 0 1 1 1 0\n");
  // x2 cannot be read as a factor, so the constructor stops and names itself.
  std::string list = fixture(dir, "list", dir.file("g.hist") + " x2\n");
  EXPECT_EXIT(
      exitLikeAProgram([&] { Histograms3D_ReadAndStore store(list.c_str()); }), ::testing::ExitedWithCode(1),
      regexLiteral(
          "error conversion x2 into float in Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const "
          "char*)\n"));
  // A list that does not exist stops with an opening message.
  std::string missing = dir.file("nolist");
  EXPECT_EXIT(exitLikeAProgram([&] { Histograms3D_ReadAndStore store(missing.c_str()); }),
              ::testing::ExitedWithCode(1),
              regexLiteral("error opening file: " + missing +
                           " in Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const char*)\n"));
}

// ---------------------------------------------------------------------------
// The test potential tree

TEST(TestDataTree, EveryLoaderAcceptsIt) {
  TempDir dir;
  // Builds the test tree in dir. The change of directory lets the ./data paths below resolve, and
  // stderr stays captured until the final warning check.
  writeTestDataDir(dir.path());
  ScopedCwd cwd(dir.path());
  ::testing::internal::CaptureStderr();

  const char* profiles[] = {"dist_PC", "dist_CP", "angle_PCP", "angle_CPC"};
  for (const char* p : profiles) {
    Histogram1D h;
    h.initialize((std::string("./data/rna/") + p + ".data.new_hist").c_str());
    // Names starting with 'd' are distance profiles, probed at 3.9 ± 2.0. The angle profiles are
    // probed at 1.7 ± 0.8.
    float at = p[0] == 'd' ? 3.9f : 1.7f, off = p[0] == 'd' ? 2.0f : 0.8f;
    // A well: lower at its bottom than away from it, finite far outside.
    EXPECT_LT(h.get_value_linear_extrapol(at), h.get_value_linear_extrapol(at + off)) << p;
    EXPECT_LT(h.get_value_linear_extrapol(at), h.get_value_linear_extrapol(at - off)) << p;
    EXPECT_TRUE(std::isfinite(h.get_value_linear_extrapol(100.f))) << p;
  }
  Histogram2D etaTheta;
  etaTheta.initialize("./data/rna/eta_theta.data.new_hist");

  const char* bases = "ACGU";
  for (int b = 0; b < 4; ++b) {
    RNAConformers_ReadAndStore lib((std::string("./data/rna/") + bases[b] + "_conformers").c_str(), 5, 5);
    ASSERT_FALSE(lib.conformerList.empty());
    // The first conformer of each base library must have three points.
    EXPECT_EQ(lib.conformerList[0].points.size(), 3u);
  }

  Histograms3D_ReadAndStore grids("./data/rna/histograms3D_3.list");
  // 4 bases × (3 single grids + 4 pair grids) = 28.
  EXPECT_EQ(grids.count, 28);
  for (int x = 0; x < 4; ++x) {
    std::vector<std::string> names = {std::string(1, bases[x]) + "-C4_3.hist",
                                      std::string(1, bases[x]) + "-P_3.hist",
                                      std::string(1, bases[x]) + "_3_exvol.hist"};
    for (int y = 0; y < 4; ++y) names.push_back(std::string(1, bases[x]) + bases[y] + "3.hist");
    for (const std::string& n : names) EXPECT_NE(grids.getHistogramPtrByName(n.c_str()), nullptr) << n;
  }
  Ellipsoids_ReadAndStore ellipsoids("./data/rna/ellipsoids_for_SS_3.data");
  EXPECT_NE(ellipsoids.getEllipsoidPtrByName("N_GC_N"), nullptr);

  // 20 codes squared times 3 name forms give 1200 maps, and every one must load without stopping.
  const char* codes = "GASCVTIPMDNLKEQRHFYW";
  const char* forms[3] = {"./data/protein/_%c%c_.Tors_x_R14.grid2D",
                          "./data/protein/%c_%c_.TorsFw_x_R13.grid2D",
                          "./data/protein/_%c_%c.TorsBw_x_R13.grid2D"};
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      for (const char* form : forms) {
        char path[128];
        snprintf(path, sizeof(path), form, codes[i], codes[j]);
        Histogram2D h;
        h.initialize(path);
      }

  // Each row pointer addresses a 64-wide slice of one flat buffer filled with 99. A changed last
  // cell shows the matrix reached its last row and column.
  std::vector<double> storage(64 * 64, 99.0);
  std::vector<double*> rows(64);
  for (int r = 0; r < 64; ++r) rows[r] = &storage[r * 64];
  const char* matrices[] = {"sisj_psA_interact_vals.matrix", "sisj_psA_cnt_dists.matrix",
                            "sisj_psA_min_dists.matrix"};
  for (const char* m : matrices) {
    // Refilling before each matrix keeps one file's values from satisfying the next file's check.
    std::fill(storage.begin(), storage.end(), 99.0);
    read_matrix(rows.data(), (std::string("./data/protein/") + m).c_str(), 64, 64);
    EXPECT_NE(storage[64 * 64 - 1], 99.0) << m;
  }

  for (int k = 0; k < 64; ++k) {
    char path[64];
    // %02d produces the 64 names from 00 to 63.
    snprintf(path, sizeof(path), "./data/protein-rna/P__psAtom%02d.grid3D", k);
    Histogram3D h;
    h.initialize(path);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  // Any warning from any loader above fails the test, such as a grid name missing from the list.
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
}

}  // namespace
