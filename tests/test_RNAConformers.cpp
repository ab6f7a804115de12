// Conformer libraries: both file formats, the eta-theta classes, the private
// generator and every loading error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.hpp"
#include "forcefield/RNAConformers.hpp"

namespace {

// One data line: eta and theta (when given) and n points numbered from base.
std::string dataLine(int n, double base, const double* angles = nullptr) {
  // Writes 3n numbers counting up from base; with angles, 3n + 2 items.
  std::string s;
  if (angles) s = std::to_string(angles[0]) + " " + std::to_string(angles[1]);
  // Blanks go only between items: a trailing blank would add an item, as a malformed case below
  // shows.
  for (int p = 0; p < 3 * n; ++p) s += (s.empty() ? "" : " ") + std::to_string(base + p);
  return s + "\n";
}

TEST(RNAConformers_ReadAndStore, SortsTheNewFormatIntoEtaThetaClasses) {
  TempDir dir;
  // Conformers 0 and 3 share their angles and so land in the same class.
  const double angles[][2] = {{1.3, 6.4}, {0.1, 0.1}, {-0.5, 3.0}, {1.3, 6.4}};
  std::string content = "4\n";
  // Base 10·i gives conformer 3 the numbers 30 to 89.
  for (int i = 0; i < 4; ++i) content += dataLine(20, 10.0 * i, angles[i]);  // 62 items
  // Lines past the declared count are not read.
  content += "not read\n";
  std::string path = dir.file("A_conformers");
  writeFile(path, content);
  ::testing::internal::CaptureStderr();
  RNAConformers_ReadAndStore lib(path.c_str(), 5, 5);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Rows are theta bins and columns eta bins. (1.3, 6.4) goes to row 4, column 1 twice, (0.1, 0.1)
  // to row 0, column 0, and (-0.5, 3.0) to row 2, column 0.
  EXPECT_EQ(err, "reading conformers file: " + path +
                     "\nn_lines: 4\n"
                     "    1     0     0     0     0 \n"
                     "    0     0     0     0     0 \n"
                     "    1     0     0     0     0 \n"
                     "    0     0     0     0     0 \n"
                     "    0     2     0     0     0 \n"
                     "DONE\n");

  ASSERT_EQ(lib.conformerList.size(), 4u);
  // Width 2π/5 ≈ 1.257: 1.3 falls in eta bin 1, and -0.5 is clamped to bin 0.
  EXPECT_NEAR_REL(lib.etaBinWidth, 6.283185307179586 / 5, 1e-15);
  EXPECT_EQ(lib.calc_i_bbAngleEta(1.3), 1);
  EXPECT_EQ(lib.calc_i_bbAngleTheta(6.4), 4);  // clamped
  EXPECT_EQ(lib.calc_i_bbAngleEta(-0.5), 0);
  const RNAConformer& c = lib.conformerList[3];
  ASSERT_EQ(c.getPointsPtr()->size(), 20u);
  EXPECT_NEAR_REL(c.points[0].x, 30.0, 1e-12);
  EXPECT_NEAR_REL(c.points[19].z, 89.0, 1e-12);
  // bins is indexed [theta][eta], holding pointers in file order.
  ASSERT_EQ(lib.bins[4][1].size(), 2u);
  EXPECT_EQ(lib.bins[4][1][0], &lib.conformerList[0]);  // file order
  EXPECT_EQ(lib.bins[4][1][1], &lib.conformerList[3]);

  Rng48 rng(0);
  for (int k = 0; k < 20; ++k) {
    // (1.4, 7.0) maps to the same class, eta bin 1 and theta clamped to 4, so either member may
    // come out.
    const RNAConformer* drawn = lib.getRandomConformer(1.4, 7.0, rng);
    EXPECT_TRUE(drawn == &lib.conformerList[0] || drawn == &lib.conformerList[3]);
  }
  const uint64_t before = rng.state();
  // 4.0 falls in bin 3 for eta, and row 3 of the table is all zero.
  EXPECT_EQ(lib.getRandomConformer(4.0, 4.0, rng), nullptr);  // empty class: no draw
  EXPECT_EQ(rng.state(), before);
}

TEST(RNAConformers_ReadAndStore, EachDrawTakesOneNumberOfTheStream) {
  TempDir dir;
  std::string content = "7\n";
  // Nine items and no angles: the old format.
  for (int i = 0; i < 7; ++i) content += dataLine(3, i);  // old format, 9 items
  std::string path = dir.file("C_conformers");
  writeFile(path, content);
  RNAConformers_ReadAndStore a(path.c_str(), 5, 5);
  RNAConformers_ReadAndStore b(path.c_str(), 5, 5);

  // Old format: one class for everything, fixed eta and theta.
  EXPECT_EQ(a.numberOfEtaBins, 1);
  EXPECT_EQ(a.numberOfThetaBins, 1);
  EXPECT_NEAR_REL(a.conformerList[0].bbAngleEta, 2.9, 1e-15);
  EXPECT_NEAR_REL(a.conformerList[0].bbAngleTheta, 3.7, 1e-15);

  const int64_t seeds[] = {0, 12345, -7};
  for (int64_t seed : seeds) {
    Rng48 ra(seed), rb(seed), reference(seed);
    for (int k = 0; k < 50; ++k) {
      // The reference maps one uniform draw to index floor(u · 7): each draw, with or without
      // angles, uses exactly one number.
      size_t expected = (size_t)(reference.uniform() * 7);
      const RNAConformer* drawn = (k % 2) ? a.getRandomConformer(ra) : a.getRandomConformer(-3.0, 99.0, ra);
      ASSERT_EQ(drawn, &a.conformerList[expected]) << "seed " << seed << " draw " << k;
      // A second library with its own stream yields the same indices.
      EXPECT_EQ(b.getRandomConformer(rb) - &b.conformerList[0], drawn - &a.conformerList[0]);
    }
  }
}

TEST(RNAConformers_ReadAndStore, EmptyLibraryDrawsNothing) {
  TempDir dir;
  std::string path = dir.file("U_conformers");
  // A count of 0; the following line is not read.
  writeFile(path, "0\nignored line\n");
  ::testing::internal::CaptureStderr();
  RNAConformers_ReadAndStore lib(path.c_str(), 5, 5);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("n_lines: 0\n"), std::string::npos);
  std::string zeros;
  for (int t = 0; t < 5; ++t) zeros += "    0     0     0     0     0 \n";
  EXPECT_NE(err.find(zeros + "DONE\n"), std::string::npos) << err;
  Rng48 rng(1);
  EXPECT_EQ(lib.getRandomConformer(rng), nullptr);
  EXPECT_EQ(lib.getRandomConformer(1.0, 1.0, rng), nullptr);
  // For seed 1 this is the srand48-style starting state, so neither call drew a number.
  EXPECT_EQ(rng.state(), (1u << 16) + 0x330Eu);
}

TEST(RNAConformers_ReadAndStore, DataLineWithoutItemsCountsButIsSkipped) {
  TempDir dir;
  std::string path = dir.file("G_conformers");
  const double angles[] = {3.0, 3.0};
  // The last line holds only blanks and no line end, hence no item at all.
  writeFile(path, "2\n" + dataLine(1, 1, angles) + "   ");
  RNAConformers_ReadAndStore lib(path.c_str(), 5, 5);
  EXPECT_EQ(lib.conformerList.size(), 1u);
}

struct BadFile {
  std::string content;
  std::string message;
};

TEST(RNAConformers_ReadAndStoreDeathTest, MalformedFilesStop) {
  TempDir dir;
  const std::string path = dir.file("bad_conformers");
  const double angles[] = {1.0, 2.0};
  // 2 + 59 = 61 items, one fewer than the 62 of the first two lines.
  std::string sixtyOne = "1.0 2.0";
  for (int i = 0; i < 59; ++i) sixtyOne += " 0.5";
  sixtyOne += "\n";
  // %P stands for the file path and is filled in before each check.
  const BadFile cases[] = {
      {"\n",
       "error converting first line of file %P into integer, which should be number of data lines to be "
       "read\n"},
      {"", "error reading file %P, in first line should be number of data lines to be read\n"},
      {"3 \n", "error reading file %P, in first line should be (only) number of data lines to be read\n"},
      {"x\n",
       "error converting first line of file %P into integer, which should be number of data lines to be "
       "read\n"},
      {"10\n" + dataLine(3, 0) + dataLine(3, 1) + dataLine(3, 2) + dataLine(3, 3) + dataLine(3, 4) +
           dataLine(3, 5) + dataLine(3, 6),
       "error reading file %P, too little data lines, expected nr data lines: 10, actual: 7\n"},
      {"2\n1 2 3 4 5 6 7 8 9 10\n",
       "improper format of data in conformers file %P\nproper line format is: valueEta valueTheta x1 y1 z1  "
       "... xn "
       "yn zn\nof old line format (wout Eta Theta): x1 y1 z1 ... xn yn zn\n"},
      // A blank before the line end adds an item: 9 numbers become 10 items.
      {"1\n1 2 3 4 5 6 7 8 9 \n", "improper format of data in conformers file %P\n"},
      {"3\n" + dataLine(20, 0, angles) + dataLine(20, 0, angles) + sixtyOne,
       "problem parsing file %P, data inconsistency, format of current data line 3 doesn't fit to first data "
       "line\n"},
      {"2\n" + dataLine(3, 0) + "1 2 3 4 5 6 7 8 9 \n",
       "problem parsing file %P, data inconsistency, format of current data line 2 doesn't fit to first data "
       "line\n"},
      {"1\n   ", "error reading file %P, first data line holds no items"},
      {"1\n" + dataLine(22, 0),
       "error reading file %P, first data line holds 66 items, at most 64 are allowed\n"},
  };
  // The trace shows the start of the file content for a failing case.
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    writeFile(path, c.content);
    std::string message = c.message;
    message.replace(message.find("%P"), 2, path);
    // regexLiteral makes EXPECT_EXIT match the message literally.
    EXPECT_EXIT(exitLikeAProgram([&] { RNAConformers_ReadAndStore lib(path.c_str(), 5, 5); }),
                ::testing::ExitedWithCode(1), regexLiteral(message));
  }
  EXPECT_EXIT(
      exitLikeAProgram([&] { RNAConformers_ReadAndStore lib(dir.file("none").c_str(), 5, 5); }),
      ::testing::ExitedWithCode(1),
      regexLiteral("error opening file " + dir.file("none") +
                   " in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, int, int)\n"));
  // Zero eta bins and negative theta bins are both refused.
  EXPECT_EXIT(
      exitLikeAProgram([&] { RNAConformers_ReadAndStore lib(path.c_str(), 0, 5); }),
      ::testing::ExitedWithCode(1),
      regexLiteral(
          "parameter nEtaBins <= 0 in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, "
          "int nEtaBins, int nThetaBins)\n"));
  EXPECT_EXIT(
      exitLikeAProgram([&] { RNAConformers_ReadAndStore lib(path.c_str(), 5, -1); }),
      ::testing::ExitedWithCode(1),
      regexLiteral(
          "parameter nThetaBins <= 0 in RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, "
          "int nEtaBins, int nThetaBins)\n"));
}

}  // namespace
