#ifndef QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP
#define QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP

// Quillonp_trafl_rmsd: the pieces of the program. The template is read and
// set up as the simulator reads its input (PDB or mmCIF, gzipped or not,
// prepared alike), so it fixes the order of the points of every trajectory
// frame as the run wrote them; the reference is read the same way and gives
// the beads (P, C4', N9|N1, C2, C6|C4) that each frame's RNA is superposed
// on; the trajectory is read by the library's TrajectoryReader. Every
// failure ends the program through fatal() or an Error.

#include <cstdio>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/StructureInput.hpp"

constexpr int N_BEADS_PER_NUCLEOTIDE = 5;

// One RNA chain of a structure as a trajectory frame lays it out.
struct RnaChainBeads {
  std::string chainId;
  int occurrence = 1;               // 1 for the first RNA chain with this identifier, 2 for a second one, ...
  std::vector<char> bases;          // base letter (A, C, G, U) of each nucleotide
  std::vector<std::string> residues;  // residue numbers from the file ("12", "12A"), for messages
  std::vector<int> firstPoints;     // index in a frame of each nucleotide's first bead
};

// A structure set up as the simulator sets it up, with the layout of its
// frames and its own bead positions.
struct FrameLayout {
  std::string source;  // the file, for messages
  int nPoints = 0;     // points per trajectory frame
  std::vector<RnaChainBeads> rnaChains;
  std::vector<Point3D> points;  // the structure's own coordinates, frame order

  int nucleotideCount() const;
};

// Reads a structure file and sets it up as the simulator would; kind
// ("template", "reference") names it in messages.
FrameLayout readFrameLayout(const char* kind, const char* path, const StructureInput& input);

// Indices within a template frame of the RNA beads, and the reference's beads
// in the same order: the n-th template RNA chain with an identifier is
// matched to the n-th reference RNA chain with it, nucleotides by position
// within the chain. Ends the program when the reference does not match.
void matchRnaBeads(const FrameLayout& templateLayout, const FrameLayout& reference, std::vector<int>* framePoints,
                   std::vector<Point3D>* referenceBeads);

// One output row.
struct RmsdRow {
  int frameNumber = 0;
  int replica = 0;
  double energy = 0.0;       // kT
  double temperature = 0.0;  // kT
  double rmsd = 0.0;         // Å
};

// Writes a self-contained SVG file: energy (top panel) and RMSD (bottom
// panel) against the frame number, one line per replica.
void writeRmsdPlot(const char* svgPath, const char* title, const std::vector<RmsdRow>& rows);

// Ends the program unless path names a readable regular file.
void checkReadableFile(const char* kind, const char* path);

#endif
