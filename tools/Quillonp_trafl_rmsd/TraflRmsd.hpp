#ifndef QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP
#define QUILLON_TRAFL_RMSD_TRAFLRMSD_HPP

// Quillonp_trafl_rmsd: the pieces of the program. The template PDB fixes the
// order of the points of every trajectory frame (chains in file order; five
// beads per nucleotide: P, C4', N9|N1, C2, C6|C4; a protein residue's
// pseudo-atoms); the reference PDB gives the beads that each frame's RNA is
// superposed on. Every failure ends the program through fatal().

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

// One frame of a trajectory.
struct TraflFrame {
  int position = 0;             // 1, 2, ... in the order of the file
  int frameNumber = 0;          // first column of the header
  int replica = 0;              // second column
  double energy = 0.0;          // fourth column, kT (the two energy columns are equal)
  double temperature = 0.0;     // fifth column, kT
  std::vector<Point3D> points;  // Å
};

// Reads a trajectory frame by frame. Lines before the first header (a line
// of exactly five items) are skipped; within a frame, lines of zero or one
// item are skipped and every other line adds coordinates, three numbers per
// point, until the next header or the end of the file.
class TraflReader {
 public:
  explicit TraflReader(const char* path);
  ~TraflReader();
  TraflReader(const TraflReader&) = delete;
  TraflReader& operator=(const TraflReader&) = delete;
  // Fills frame with the next frame; false at the end of the file.
  bool nextFrame(TraflFrame* frame);

 private:
  bool readLine();  // next line into items_; false at the end of the file
  void parseHeader(TraflFrame* frame);

  std::string path_;
  FILE* file_ = nullptr;
  char* line_ = nullptr;
  size_t capacity_ = 0;
  int lineNumber_ = 0;
  int framesRead_ = 0;
  bool haveHeader_ = false;  // items_ holds the header of the next frame
  std::vector<char*> items_;
};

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
