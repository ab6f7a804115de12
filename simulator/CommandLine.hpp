#ifndef QUILLON_COMMANDLINE_HPP
#define QUILLON_COMMANDLINE_HPP

#include "simulation/InputParam.hpp"
#include "simulation/RankGroup.hpp"

// Prints the usage text on standard error and ends the process with status 1.
[[noreturn]] void showHelp();

// Shows the usage text when c is '-': an option's argument must be a word of
// its own that does not begin with '-'.
void testParam(char c);

// Turns the command line into the run-parameter record; any misuse prints the
// usage text, a number that cannot be converted its own message (exit 1).
// Text fields of the record point into argv.
InputParam parseCommandLine(int argc, char** argv);

// Parses the command line and runs one driver: simulated annealing for fewer
// than two replicas, replica exchange otherwise: on threads and over the
// processes of ranks (MPI) when -j is given or there are several processes,
// in one stream shared by the replicas in turn otherwise.
void runQuillon(int argc, char** argv);
void runQuillon(int argc, char** argv, RankGroup& ranks);

#endif
