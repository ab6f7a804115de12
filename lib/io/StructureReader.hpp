#ifndef QUILLON_STRUCTUREREADER_HPP
#define QUILLON_STRUCTUREREADER_HPP

#include <string>
#include <vector>

#include "io/StructureModel.hpp"

// How a structure file is read.
struct ReadOptions {
  int model = 1;  // the model to take from a file of several (1-based, in file order)
};

// What reading took from the file, for the preparation's summary.
struct ReadSummary {
  std::string format;        // "PDB" or "mmCIF", with " (gzip)" when compressed
  int modelsInFile = 0;
  int modelTaken = 0;        // 1-based
  // Residues with alternate locations, as "A 12" (chain, number and
  // insertion code), and the alternate location taken for each.
  std::vector<std::string> alternateLocations;
};

// Reads a PDB or mmCIF (PDBx) file, gzipped or not, into a structure model;
// the format is recognised from the content, not only from the extension.
// One model (options.model); one alternate location per residue (the one
// with the highest occupancy, then the first), never mixed atom by atom;
// chains under the author's identifiers, residues with their insertion
// codes, atoms with element, occupancy, B-factor and record type. The
// file's own list of modified residues goes to model.modifiedResidues.
// A file that cannot be read, holds no atoms or has no such model: Error
// naming the file and what to do.
StructureModel readStructureFile(const std::string& path, const ReadOptions& options = ReadOptions(),
                                 ReadSummary* summary = nullptr);

#endif
