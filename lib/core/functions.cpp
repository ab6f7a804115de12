#include "core/functions.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Error.hpp"

int split_string(char* text, const char* delimiters, char** items, int max_n_items) {
  int count = 0;
  char* p = text;
  while (true) {
    // Skip the delimiters before the next item; none left means no item.
    p += strspn(p, delimiters);
    if (*p == '\0') break;
    char* item = p;
    p += strcspn(p, delimiters);
    bool atEnd = (*p == '\0');
    if (!atEnd) *p++ = '\0';
    if (count < max_n_items) items[count] = item;
    ++count;
    if (count >= max_n_items) {
      report(
          "too many items in output list from parsing in function split_string(char*,const "
          "char*,char**,int)\n");
      report("use function with increased parameter max_n_items, allocate more items\n");
    }
    if (atEnd) break;
  }
  return count;
}

double convert_string2double(const char* text, const char* file_name, int line_number) {
  double value = 0.0;
  // Not a number and infinity (also from an overflowing number) count as
  // unreadable.
  if (sscanf(text, "%lf", &value) != 1 || !std::isfinite(value)) {
    if (file_name)
      report("error conversion string into double, string %s, in line %d, file %s\n", text, line_number,
             file_name);
    else
      report("error conversion string into double, string %s\n", text);
    return 0.0;
  }
  return value;
}

std::string shownCharacter(char c) {
  char text[48];
  const unsigned code = (unsigned)(unsigned char)c;
  if (isprint((int)code))
    snprintf(text, sizeof(text), "'%c'", c);
  else if (c == '\r')
    snprintf(text, sizeof(text), "a carriage return (byte 0x%02X)", code);
  else if (c == '\n')
    snprintf(text, sizeof(text), "a line feed (byte 0x%02X)", code);
  else if (c == '\t')
    snprintf(text, sizeof(text), "a tab (byte 0x%02X)", code);
  else
    snprintf(text, sizeof(text), "byte 0x%02X", code);
  return text;
}

char* del_spaces(char* target, const char* source) {
  char* out = target;
  for (const char* in = source; *in; ++in)
    if (*in != ' ') *out++ = *in;
  *out = '\0';
  return target;
}

int read_matrix(double** matrix, const char* filename, int n_elems, int n_rows) {
  const int lineSize = 1025;
  const int maxItems = 128;
  std::vector<char> line(lineSize);
  std::vector<char*> items(maxItems);

  // Items beyond the item table are counted but not stored, so a row can hold
  // at most maxItems numbers.
  if (n_elems < 1 || n_elems > maxItems)
    fatal(
        "error: read_matrix(double **matrix, const char *filename, int n_elems) called with n_elems %d, it "
        "has to lie in 1..%d\n",
        n_elems, maxItems);

  FILE* file = fopen(filename, "r");
  if (!file)
    fatal(
        "error opening file: %s for reading in function: int read_matrix(double **matrix, const char "
        "*filename, int n_elems)\n",
        filename);
  // Closes the file on every way out, fatal() included when it throws.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, fclose);

  int lineNumber = 0;
  int row = 0;
  // At most 1023 characters per read: a longer physical line arrives in
  // pieces, and each piece is handled as a line of its own.
  while (fgets(line.data(), 1024, file)) {
    ++lineNumber;
    size_t len = strlen(line.data());
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    int count = split_string(line.data(), " ", items.data(), maxItems);
    if (count == 0) {
      report("warning: empty line (line nr: %d) in matrix: %s, skipping line, continue reading ...\n",
             lineNumber, filename);
      continue;
    }
    if (count != n_elems)
      fatal(
          "error: incorrect number of items in matrix %s line nr: %d, there should be %d items, actually "
          "there is: %d\n",
          filename, lineNumber, n_elems, count);
    // Lines beyond the caller's last row are not written past the matrix.
    if (row >= n_rows)
      fatal("error: too many rows in matrix %s line nr: %d, the matrix holds %d rows\n", filename, lineNumber,
            n_rows);
    for (int j = 0; j < n_elems; ++j) {
      if (sscanf(items[j], "%lf", &matrix[row][j]) != 1 || !std::isfinite(matrix[row][j]))
        fatal("error conversion of: %s into float\n", items[j]);
    }
    ++row;
  }
  // A directory opens for reading but cannot be read.
  if (ferror(file))
    fatal(
        "error opening file: %s for reading in function: int read_matrix(double **matrix, const char "
        "*filename, int n_elems)\n",
        filename);
  return 0;
}

namespace {

bool onlyBlanks(const char* text) {
  while (*text != '\0' && isspace((unsigned char)*text)) ++text;
  return *text == '\0';
}

}  // namespace

bool parseWholeInteger(const char* text, long long lo, long long hi, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  if (end != text && errno == 0 && onlyBlanks(end)) {
    if (v < lo || v > hi) return false;
    *value = v;
    return true;
  }
  // Scientific notation with an integral value.
  double d = 0.0;
  if (!parseWholeDouble(text, &d) || !std::isfinite(d) || d != std::floor(d)) return false;
  if (d < (double)lo || d > (double)hi || d >= 9.2e18 || d <= -9.2e18) return false;
  *value = (long long)d;
  return true;
}

bool parseWholeDouble(const char* text, double* value) {
  char* end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || !onlyBlanks(end)) return false;
  *value = v;
  return true;
}

double optionNumberAfter(int argc, char** argv, int* at, double low, double high, const char* what,
                         const char* usage) {
  const char* option = argv[*at];
  const char* given = *at + 1 < argc ? argv[*at + 1] : "";
  double value = 0.0;
  if (*at + 1 >= argc || !parseWholeDouble(given, &value) || !(value > low && value <= high))
    fatal("%s %s: give %s\n%s", option, given, what, usage);
  ++*at;
  return value;
}
