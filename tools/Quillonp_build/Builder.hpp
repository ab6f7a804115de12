#ifndef QUILLON_BUILD_BUILDER_HPP
#define QUILLON_BUILD_BUILDER_HPP

#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/StructureModel.hpp"

// Bead order of a coarse-grained nucleotide.
enum BeadIndex { BEAD_P = 0, BEAD_C4 = 1, BEAD_N = 2, BEAD_C2 = 3, BEAD_C4C6 = 4, N_BEADS = 5 };

// Geometry of an ideal A-form stem, averaged over stacked canonical base pairs
// of experimental structures.
//
// A base pair (a, b), a on the strand read 5'->3' with the stack, has a frame:
// origin o = (C4'(a) + C4'(b)) / 2, x = norm(C4'(b) - C4'(a)), y = the part of
// (MB(a) + MB(b)) / 2 - o orthogonal to x, normalised, z = x cross y.
struct AFormTemplate {
  // The next pair's frame in this pair's frame: rows of the rotation, and the
  // shift of the origin (Å).
  Point3D stepRotation[3];
  Point3D stepShift;
  // Bead positions (Å) in the pair frame by side (0: strand a, 1: strand b) and base type (A C G U).
  Point3D sideBeads[2][4][N_BEADS];
  // Glycosidic N, C2, C4/C6 in a nucleotide's own local frame (Å), by base type.
  Point3D localBase[4][3];
  int numberOfSteps = 0;
};

// Reads a template file; ends the process with a message when it is not one.
AFormTemplate readTemplate(const std::string& path);
// Writes a template file (deterministic text).
void writeTemplate(const std::string& path, const AFormTemplate& t, const std::string& origin);

// A built model: one entry per nucleotide, chain by chain.
struct BuiltNucleotide {
  char chainId;
  int resSeq;
  int baseType;  // 0 A, 1 C, 2 G, 3 U
  Point3D beads[N_BEADS];
};

// Checks the sequence and dot-bracket (one hairpin, or a duplex given as two
// strands separated by '&') and builds the model; every problem ends the
// process with a message.
std::vector<BuiltNucleotide> buildModel(const AFormTemplate& t, const std::string& sequence,
                                        const std::string& dotBracket);

// The built nucleotides as a structure model: five named atoms per
// nucleotide, one chain per strand, atoms numbered from 1.
StructureModel toStructureModel(const std::vector<BuiltNucleotide>& model);

// Writes the model as PDB ATOM records with TER after each chain and END.
void writeModelPdb(const std::string& path, const std::vector<BuiltNucleotide>& model);

// Derives the template from every PDB/mmCIF file (gzipped or not) of a folder.
AFormTemplate deriveTemplate(const std::string& folder, const std::string& chainsTable, std::string* origin);

#endif
