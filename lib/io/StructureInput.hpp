#ifndef QUILLON_STRUCTUREINPUT_HPP
#define QUILLON_STRUCTUREINPUT_HPP

#include <string>

#include "io/Preparation.hpp"
#include "io/StructureModel.hpp"
#include "io/StructureReader.hpp"

// How an input structure file is read and prepared.
struct StructureInput {
  ReadOptions read;
  PrepareOptions prepare;
};

// Reads a structure file (PDB or mmCIF, gzipped or not) and prepares it for
// the simulator, printing the preparation's summary on standard error: what
// the simulator's -p/-P and the converter's template go through. Errors of
// the file come as Error.
StructureModel loadStructure(const std::string& path, const StructureInput& input = StructureInput());

// For the tools that read a run's template: takes the option at argv[*at]
// when it is --model N (or --model=N) or --drop-incomplete, which read the
// structure as the simulator's options of the same names, and moves *at past
// its value; false for any other word. A model number that is not one ends
// the program.
bool readStructureOption(int argc, char** argv, int* at, StructureInput* input);

#endif
