#ifndef QUILLON_SCORE_HPP
#define QUILLON_SCORE_HPP

// Scores models without moving them: each file is read as -p reads it, set
// up with the configuration's weights and keys and the restraints of p, and
// its energy written as one row of a table.

#include <cstdio>
#include <string>
#include <vector>

#include "forcefield/ForceField.hpp"
#include "simulation/InputParam.hpp"

// Writes to out a tab-separated table: a header line, then per file its name,
// the total, the sum of the statistical terms, the sum of the restraint
// terms, and every term of the energy list (statistical ones first, then the
// restraints; a term a file's system lacks is left empty). A file that cannot
// be read or set up is named on standard error with its reason and gets no
// row; the others are still scored. Returns the number of such files.
int scoreModels(const InputParam& p, const std::vector<std::string>& files, ForceField& forceField, FILE* out);

// The total energy (kT) of the structure in file, set up as scoreModels sets
// up each model: the number its table gives for the file. The set-up's lines
// stay off standard error; an error of the file comes as Error.
double scoreFile(const InputParam& p, const std::string& file, ForceField& forceField);

#endif
