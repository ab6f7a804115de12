// Text helpers: splitting, number conversion, blank removal and matrix files.
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/functions.hpp"

namespace {

// This is the full text split_string prints each time the item table fills, so tests can count its
// copies and compare the total length of stderr.
const std::string kTooMany =
    "too many items in output list from parsing in function split_string(char*,const char*,char**,int)\n"
    "use function with increased parameter max_n_items, allocate more items\n";

// The search resumes one character after each match, so overlapping occurrences are counted too.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A matrix of rows x cols doubles preset to a marker value.
struct Matrix {
  std::vector<std::vector<double>> cells;
  // rows holds one pointer per row of cells, giving the double** form read_matrix takes. cells is
  // never resized after construction, so the pointers stay valid.
  std::vector<double*> rows;
  // The -99 marker shows which cells read_matrix left untouched.
  Matrix(int nRows, int nCols) : cells(nRows, std::vector<double>(nCols, -99.0)) {
    for (auto& r : cells) rows.push_back(r.data());
  }
};

}  // namespace

TEST(SplitStringTest, ItemsWithoutEmptyOnes) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> items;
  };
  // Runs of delimiters give no empty items, and only the listed characters split. A line feed
  // therefore stays attached to the last item, or becomes an item of its own after a blank.
  const Case cases[] = {
      {"  a  b ", " ", {"a", "b"}},
      {"", " ", {}},
      {"    ", " ", {}},
      {"./data/rna/AA3.hist", "/", {".", "data", "rna", "AA3.hist"}},
      {"1.0 2.5\n", " ", {"1.0", "2.5\n"}},  // the line feed is no delimiter
      {"x \n", " ", {"x", "\n"}},
      {"a,b;;c", ",;", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    char* items[8];
    testing::internal::CaptureStderr();
    // split_string needs a writable buffer, so the string's own storage is passed, not a literal.
    int n = split_string(&text[0], c.delimiters, items, 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(n, (int)c.items.size()) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(items[i], c.items[i]) << c.text;
  }
}

TEST(SplitStringTest, FullTableWarnsAndKeepsCounting) {
  struct Case {
    const char* text;
    int stored;
    int returned;
    int warnings;
  };
  // A warning comes from the item that fills the last slot and from each item after it, while the
  // count keeps growing. For room 3, "a b c" warns once and returns 3; "a b c d e" warns three
  // times and returns 5.
  const Case cases[] = {{"a b c", 3, 3, 1}, {"a b c d e", 3, 5, 3}, {"a b", 2, 2, 0}};
  for (const Case& c : cases) {
    std::string text = c.text;
    // The fourth slot stays null unless split_string writes past the size of 3 it was given.
    char* items[4] = {nullptr, nullptr, nullptr, nullptr};  // room for 3, one guard
    testing::internal::CaptureStderr();
    int n = split_string(&text[0], " ", items, 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, c.returned) << c.text;
    EXPECT_EQ(countOf(err, kTooMany), c.warnings) << c.text;
    EXPECT_EQ(err.size(), kTooMany.size() * c.warnings);
    EXPECT_EQ(items[3], nullptr) << "wrote past the table";
    // The stored items are the single letters at positions 0, 2 and 4 of the text.
    for (int i = 0; i < c.stored; ++i) EXPECT_EQ(items[i], std::string(1, c.text[2 * i]));
  }
}

// Reading the first split's items after a second split checks that split_string keeps no state
// between calls.
TEST(SplitStringTest, TwoSplitsInterleave) {
  std::string first = "a b", second = "x y z";
  char* items1[4];
  char* items2[4];
  EXPECT_EQ(split_string(&first[0], " ", items1, 4), 2);
  EXPECT_EQ(split_string(&second[0], " ", items2, 4), 3);
  EXPECT_STREQ(items1[1], "b");
  EXPECT_STREQ(items2[2], "z");
}

TEST(DelSpacesTest, RemovesBlanksOnly) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // Only spaces are removed and a tab survives. The target is filled with 'z' first, so a missing
  // terminator would show in the comparison.
  const Case cases[] = {{" C4'", "C4'"}, {"N 1 ", "N1"}, {"a\tb", "a\tb"}, {"", ""}, {"    ", ""}};
  for (const Case& c : cases) {
    char target[16];
    memset(target, 'z', sizeof(target));
    EXPECT_EQ(del_spaces(target, c.source), target);
    EXPECT_STREQ(target, c.expected);
  }
}

TEST(ConvertStringTest, NumbersAndReports) {
  testing::internal::CaptureStderr();
  // Trailing text after a number (a line feed, "x") is accepted without a report. A report comes
  // only when no number is read, and it adds line and file only when a file name is given.
  EXPECT_NEAR_REL(convert_string2double("1.25\n", "f.hist", 3), 1.25, 1e-15);
  EXPECT_NEAR_REL(convert_string2double("  -3e2x", nullptr, 0), -300.0, 1e-15);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  convert_string2double("abc", "table.hist", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error conversion string into double, string abc, in line 7, file table.hist\n");
  testing::internal::CaptureStderr();
  convert_string2double("--", nullptr, 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error conversion string into double, string --\n");
}

TEST(ReadMatrixTest, RowsBlankLinesAndTrailingSpaces) {
  TempDir dir;
  std::string path = dir.file("m.txt");
  writeFile(path, "1 2 3 \n\n   \n4.5 -5 6e1\n");
  Matrix m(3, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_matrix(m.rows.data(), path.c_str(), 3, 3), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning: empty line (line nr: 2) in matrix: " + path +
                     ", skipping line, continue reading ...\n"
                     "warning: empty line (line nr: 3) in matrix: " +
                     path + ", skipping line, continue reading ...\n");
  // Exact decimal values: 1e-15 relative.
  EXPECT_NEAR_REL(m.cells[0][2], 3.0, 1e-15);
  EXPECT_NEAR_REL(m.cells[1][0], 4.5, 1e-15);
  EXPECT_NEAR_REL(m.cells[1][1], -5.0, 1e-15);
  EXPECT_NEAR_REL(m.cells[1][2], 60.0, 1e-15);
  EXPECT_EQ(m.cells[2][0], -99.0);  // no line for it: left as the caller set it
}

// read_matrix takes the item count per row and then the row count, here 3 and 2. Each failure must
// end the process with status 1.
TEST(ReadMatrixDeathTest, Failures) {
  TempDir dir;
  std::string shortRow = dir.file("short.txt");
  writeFile(shortRow, "1 2 3\n1 2\n");
  std::string badNumber = dir.file("bad.txt");
  writeFile(badNumber, "1 x 3\n");
  std::string tooLong = dir.file("long.txt");
  // Three accepted lines for a matrix of two rows: the third line must be refused before anything
  // is stored for it.
  writeFile(tooLong, "1 2 3\n4 5 6\n7 8 9\n");
  Matrix m(2, 3);

  EXPECT_EXIT(exitLikeAProgram([&] { read_matrix(m.rows.data(), shortRow.c_str(), 3, 2); }),
              testing::ExitedWithCode(1),
              "error: incorrect number of items in matrix .*short.txt line nr: 2, there should be 3 items, "
              "actually there is: 2\n");
  EXPECT_EXIT(exitLikeAProgram([&] { read_matrix(m.rows.data(), badNumber.c_str(), 3, 2); }),
              testing::ExitedWithCode(1), "error conversion of: x into float\n");
  EXPECT_EXIT(
      exitLikeAProgram([&] { read_matrix(m.rows.data(), dir.file("none.txt").c_str(), 3, 2); }),
      testing::ExitedWithCode(1),
      "error opening file: .*none.txt for reading in function: int read_matrix\\(double \\*\\*matrix, "
      "const char \\*filename, int n_elems\\)\n");
  // More accepted lines than the matrix has rows: refused, never written past it.
  EXPECT_EXIT(exitLikeAProgram([&] { read_matrix(m.rows.data(), tooLong.c_str(), 3, 2); }),
              testing::ExitedWithCode(1), "too many rows in matrix .*long.txt line nr: 3");
}
