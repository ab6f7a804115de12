#ifndef QUILLON_FUNCTIONS_HPP
#define QUILLON_FUNCTIONS_HPP

// Text helpers shared by the readers of potential files and PDB records.

#include <string>

// Cuts text in place into items separated by any character of delimiters
// (empty items are skipped); stores up to max_n_items pointers into items and
// returns the count of all items found, warning once the table is full.
int split_string(char* text, const char* delimiters, char** items, int max_n_items);

// "%lf" conversion of one item; reports an unreadable item (with file name and
// line number when given) and returns 0.0.
double convert_string2double(const char* text, const char* file_name, int line_number);

// The whole of text (blanks around it allowed) as an integer within [lo, hi]:
// decimal digits with an optional sign, or a number in scientific notation
// whose value is integral ("1e6"); false for anything else ("12abc", "1.5",
// an empty text, a value out of range).
bool parseWholeInteger(const char* text, long long lo, long long hi, long long* value);

// The whole of text (blanks around it allowed) as a number (what strtod
// reads: "nan" and "inf" too); false when anything is left over.
bool parseWholeDouble(const char* text, double* value);

// The value after the command-line option argv[*at], a number in (low, high];
// moves *at past it. Otherwise ends with "OPTION VALUE: give WHAT" and the
// usage text.
double optionNumberAfter(int argc, char** argv, int* at, double low, double high, const char* what,
                         const char* usage);

// A character as a message shows it: quoted when printable ("'x'"), else by
// its code, named when it is a line end or a tab ("a carriage return (byte
// 0x0D)", "byte 0x01"), so that no control character reaches the terminal.
std::string shownCharacter(char c);

// Copies source into target without its blanks (code 32); returns target.
char* del_spaces(char* target, const char* source);

// Reads rows of n_elems numbers into matrix[row][col], row by row, at most
// n_rows rows; every failure ends the process. Returns 0.
int read_matrix(double** matrix, const char* filename, int n_elems, int n_rows);

#endif
