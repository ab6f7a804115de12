#ifndef QUILLON_FUNCTIONS_HPP
#define QUILLON_FUNCTIONS_HPP

// Text helpers shared by the readers of potential files and PDB records.

// Cuts text in place into items separated by any character of delimiters
// (empty items are skipped); stores up to max_n_items pointers into items and
// returns the count of all items found, warning once the table is full.
int split_string(char* text, const char* delimiters, char** items, int max_n_items);

// "%lf" conversion of one item; reports an unreadable item (with file name and
// line number when given) and returns 0.0.
double convert_string2double(const char* text, const char* file_name, int line_number);

// Copies source into target without its blanks (code 32); returns target.
char* del_spaces(char* target, const char* source);

// Reads rows of n_elems numbers into matrix[row][col], row by row, at most
// n_rows rows; every failure ends the process. Returns 0.
int read_matrix(double** matrix, const char* filename, int n_elems, int n_rows);

#endif
