#ifndef QUILLON_MMCIFWRITER_HPP
#define QUILLON_MMCIFWRITER_HPP

#include <string>

#include "io/StructureModel.hpp"

// Writes a structure model as mmCIF (through gemmi): one entity and one label
// chain per chain, the residues with their numbers and insertion codes, the
// atoms with their serials, elements, occupancies and B-factors, every write
// checked (see OutputFile). mmCIF holds what PDB columns cannot: coordinates
// of any size, long chain identifiers, large residue and atom numbers.
void writeStructureMmcif(const std::string& path, const StructureModel& model);

#endif
