// Ellipsoid file: item checks, name format and the chains of equal names.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"

namespace {

// Builds one 16-item data line: the name, the weight, a centre of (1, 2, 3), an identity matrix in
// nine numbers, an outer cut-off of 5.0 and an inner cut-off of 2.0.
std::string line(const std::string& name, double weight = 1.0) {
  return name + " " + std::to_string(weight) + " 1 2 3 1 0 0 0 1 0 0 0 1 5.0 2.0\n";
}

TEST(Ellipsoids_ReadAndStore, ReadsFieldsAndLinksEqualNamesInFileOrder) {
  TempDir dir;
  std::string content;
  for (int l = 1; l <= 9; ++l) content += (l % 4 == 1) ? line("W_CG_W", l) : line("N_AU_N", l);
  // A trailing empty line and a whitespace-only line must not add items: the count stays 9.
  content += "\n   \n";
  std::string path = dir.file("e.data");
  writeFile(path, content);
  Ellipsoids_ReadAndStore store(path.c_str());
  ASSERT_EQ(store.count, 9);

  const EllipsoidGauss3D* e = store.getEllipsoidPtrByName("W_CG_W");
  ASSERT_NE(e, nullptr);
  // Each further item with the same name gets the next bit (1, 2, 4), and next follows the order
  // of the lines in the file.
  const int bits[] = {1, 2, 4};
  const double weights[] = {1, 5, 9};  // lines 1, 5 and 9
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->identBit, bits[k]);
    EXPECT_NEAR_REL(e->weight, weights[k], 1e-12);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);

  const EllipsoidGauss3D* a = store.getEllipsoidPtrByName("N_AU_N");
  EXPECT_EQ(a, store.items[1]);
  EXPECT_STREQ(a->name, "N_AU_N");
  EXPECT_NEAR_REL(a->center.z, 3.0, 1e-12);
  EXPECT_NEAR_REL(a->row2.y, 1.0, 1e-12);
  EXPECT_NEAR_REL(a->outerCutOff, 5.0, 1e-12);
  // The squared cut-offs come from the line's values: 5.0^2 = 25 and 2.0^2 = 4.
  EXPECT_NEAR_REL(a->outerCutOff2, 25.0, 1e-12);
  EXPECT_NEAR_REL(a->innerCutOff2, 4.0, 1e-12);
  // A prefix of a stored name does not match.
  EXPECT_EQ(store.getEllipsoidPtrByName("N_AU"), nullptr);
}

TEST(Ellipsoids_ReadAndStore, SkipsLinesOfOtherLengthWithAWarning) {
  TempDir dir;
  std::string path = dir.file("e.data");
  // The middle line has only 15 items; it is reported by its line number, 2, and skipped, so 2
  // items are left.
  writeFile(path, line("N_GC_N") + "N_GC_N 1 1 2 3 1 0 0 0 1 0 0 0 1 5.0\n" + line("N_GC_N"));
  ::testing::internal::CaptureStderr();
  Ellipsoids_ReadAndStore store(path.c_str());
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "warning: line 2 in file " + path +
          " looks strange, should be 16 items separated by spaces, at the beginnig name, and then 15 floats "
          "in one (each) line\n");
  EXPECT_EQ(store.count, 2);
}

TEST(Ellipsoids_ReadAndStore, EmptyFileGivesAnEmptyStore) {
  TempDir dir;
  std::string path = dir.file("e.data");
  writeFile(path, "");
  Ellipsoids_ReadAndStore store(path.c_str());
  EXPECT_EQ(store.count, 0);
  EXPECT_EQ(store.getEllipsoidPtrByName("N_GC_N"), nullptr);
}

TEST(Ellipsoids_ReadAndStore, ThirtyTwoOfOneNameLoad) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 32; ++i) content += line("5_AA_3");
  std::string path = dir.file("e.data");
  writeFile(path, content);
  Ellipsoids_ReadAndStore store(path.c_str());
  ASSERT_EQ(store.count, 32);
  // The 32nd item with one name gets bit 31, compared here as an int.
  EXPECT_EQ(store.items[31]->identBit, (int)(1u << 31));
  EXPECT_EQ(store.items[30]->next, store.items[31]);
}

TEST(Ellipsoids_ReadAndStoreDeathTest, BadFilesStop) {
  TempDir dir;
  std::string path = dir.file("e.data");

  std::string many;
  // 33 items with one name need more than 32 bits, so loading exits with code 1.
  for (int i = 0; i < 33; ++i) many += line("3_UA_5");
  writeFile(path, many);
  EXPECT_EXIT(
      exitLikeAProgram([&] { Ellipsoids_ReadAndStore store(path.c_str()); }), ::testing::ExitedWithCode(1),
      regexLiteral(
          "too many ellipsoids to be linked in Ellipsoids_ReadAndStore::Ellipsoids_ReadAndStore(const "
          "char*)\ncurrent version allows for MAX 32 ellipsoids (detected by same names)\n"));

  // Rejected because of an underscore in the wrong place, a first part two characters long, and a
  // hyphen in place of an underscore.
  const char* badNames[] = {"W_CGW_", "WW_CG_W", "W-CG_W"};
  for (const char* name : badNames) {
    writeFile(path, line("N_GC_N") + line(name));
    EXPECT_EXIT(exitLikeAProgram([&] { Ellipsoids_ReadAndStore store(path.c_str()); }),
                ::testing::ExitedWithCode(1),
                regexLiteral(std::string("incorrect format of ellipsoid name: ") + name + " in line 2 file " +
                             path + ", should be in form i.e. W_CG_W, 5_AA_3, 3_UA_5 ...\n"))
        << name;
  }

  EXPECT_EXIT(exitLikeAProgram([&] { Ellipsoids_ReadAndStore store(dir.file("none").c_str()); }),
              ::testing::ExitedWithCode(1), regexLiteral("error opening file " + dir.file("none") + "\n"));

  EllipsoidGauss3D e("N_GC_N", 1, Point3D(), Point3D(), Point3D(), Point3D(), 1, 1);
  EXPECT_EXIT(
      exitLikeAProgram([&] { e.set_identBit(33); }), ::testing::ExitedWithCode(1),
      regexLiteral(
          "incorrect use of function void EllipsoidGauss3D::set_identBit(int), argument BitToSet can vary "
          "from 1 to 32 (but is: 33), it indicates bit to be set\n"));
  // set_identBit takes only 1 to 32, so 0 is refused just as 33 is.
  EXPECT_EXIT(exitLikeAProgram([&] { e.set_identBit(0); }), ::testing::ExitedWithCode(1),
              regexLiteral("(but is: 0)"));
}

}  // namespace
