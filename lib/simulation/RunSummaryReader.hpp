#ifndef QUILLON_RUNSUMMARYREADER_HPP
#define QUILLON_RUNSUMMARYREADER_HPP

// Reads back the run summary that RunSummary::text() writes
// (docs/run-summary.md): the keys, the move and exchange counts, the levels
// and every replica's end of run, so that RunSummary::text() of what was read
// gives the same text again. The [lowest] and [hints] sections are derived
// from the rest and are recomputed rather than kept. Keys and sections this
// version does not know are skipped, so that a later version's summary still
// reads.

#include <string>

#include "simulation/RunSummary.hpp"

// Parses the text of a summary; path names it in messages. A first line that
// is not the summary's heading, a row with the wrong number of columns, a
// number that does not read, an unknown move kind or escape, or exchange rows
// whose levels do not join end the program with the file and the line.
RunSummary parseRunSummary(const std::string& text, const std::string& path);

// Reads and parses the file at path ("cannot open run summary ..." when it
// cannot be read).
RunSummary readRunSummary(const std::string& path);

#endif
