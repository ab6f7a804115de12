#ifndef QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP
#define QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP

// Quillonp_trafl_rmsd: the pieces of the program. The template PDB fixes the
// order of the points of every trajectory frame (chains in file order; five
// beads per nucleotide: P, C4', N9|N1, C2, C6|C4; a protein residue's
// pseudo-atoms); the reference PDB gives the beads that each frame's RNA is
// superposed on; the trajectory is read by the library's TrajectoryReader.
// Every failure ends the program through fatal().

#include <cstdio>
#include <string>
#include <vector>

#include "core/Point3D.hpp"

constexpr int N_BEADS_PER_NUCLEOTIDE = 5;

// One chain of the template as it appears in the trajectory.
struct TemplateChain {
  char chainId = ' ';
  int occurrence = 1;       // 1 for the first chain with this identifier, 2 for a second one, ...
  bool isRna = false;       // else protein
  int firstPoint = 0;       // index of the chain's first point in a frame
  int nPoints = 0;          // points the chain contributes to a frame
  std::vector<char> bases;  // RNA: base letter (A, C, G, U) of each nucleotide
  std::vector<int> resSeq;  // residue numbers from the file, for messages
};

struct TemplateLayout {
  std::vector<TemplateChain> chains;
  int nPoints = 0;       // points per trajectory frame
  int nNucleotides = 0;  // RNA nucleotides over all chains
};

// Reads the template with the library's PDB reader and lays out its chains.
TemplateLayout readTemplateLayout(const char* templatePath);

// The five beads of every RNA nucleotide of the reference, in the order of
// the template's RNA nucleotides; chains are matched by identifier (the n-th
// template chain with an identifier to the n-th reference chain with it that
// holds nucleotides), nucleotides by position within the chain. Ends the
// program when the reference does not match the template.
std::vector<Point3D> readReferenceBeads(const char* referencePath, const char* templatePath,
                                        const TemplateLayout& layout);

// Indices within a frame of the RNA beads, in the order of readReferenceBeads.
std::vector<int> rnaPointIndices(const TemplateLayout& layout);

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
