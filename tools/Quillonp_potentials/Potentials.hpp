// Shared types of the potential derivation: the structures as read, the
// weighted count tables and the writers of the loader formats.
#ifndef QUILLON_POTENTIALS_HPP
#define QUILLON_POTENTIALS_HPP

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/OutputFiles.hpp"

// ---------------------------------------------------------------------------
// Structures as read from the training files.

// One residue of an RNA chain; complete when P, C4', the glycosidic nitrogen,
// C2 and C4/C6 were all found (first alternate location).
struct RnaResidueRead {
  int baseType = -1;  // 0 A, 1 C, 2 G, 3 U; -1 not a standard nucleotide
  bool complete = false;
  bool hasP = false, hasO3 = false;
  Point3D P, C4, N, C2, C4C6, O3;
  // Every sugar-phosphate backbone atom (P, OP1, OP2, O5', C5', C4', O4',
  // C3', O3', C2', O2', C1'; build/AllAtom.hpp's order) was found.
  bool hasBackbone = false;
  std::array<Point3D, 12> backbone;
};

struct RnaChainRead {
  std::string chainId;
  double weight = 1.0;  // 1 / cluster size
  int clusterSize = 1;
  int cluster = -1;                      // cluster number of the chain table
  std::vector<RnaResidueRead> residues;  // polymer order
};

// One amino-acid residue: its C-alpha and its pseudo-atoms (centroids of the
// heavy-atom groups of the residue type); complete when every listed atom was
// found.
struct ProteinResidueRead {
  int residueType = -1;  // 0-19, -1 not one of the twenty
  bool complete = false;
  Point3D CA;
  std::vector<Point3D> psAtoms;  // pseudo-atom index order; [0] is the C-alpha
  std::vector<int> psAtomTypes;  // 0-63
};

struct ProteinChainRead {
  std::string chainId;
  std::vector<ProteinResidueRead> residues;
};

// One training file: its RNA chains (those listed in the chain table) and its
// protein chains.
struct StructureRead {
  std::string path;  // relative to the structures folder
  std::vector<RnaChainRead> rnaChains;
  std::vector<ProteinChainRead> proteinChains;
};

// The manifest: what was read, used and skipped, and why.
struct Manifest {
  std::vector<std::string> lines;
  void add(const std::string& line) { lines.push_back(line); }
};

// Reads one file (PDB or mmCIF, gzipped or not) with its listed RNA chains
// (chain id -> cluster) and all protein chains; returns false and a
// reason when the file cannot be read.
struct ChainListing {
  int cluster = -1;
  int clusterSize = 1;
};
bool readStructure(const std::string& folder, const std::string& relPath,
                   const std::map<std::string, ChainListing>& rnaChains, bool readProtein, StructureRead* out,
                   std::string* reason, Manifest* manifest);

// ---------------------------------------------------------------------------
// Weighted count tables.

// A regular axis: bins of width binWidth from lower; periodic axes wrap.
struct Axis {
  double lower = 0.0;
  double binWidth = 1.0;
  int bins = 1;
  bool periodic = false;
  int binOf(double c) const;  // -1 when outside and not periodic
  double center(int i) const { return lower + (i + 0.5) * binWidth; }
};

// Counts on 1, 2 or 3 axes, stored flat (last axis fastest).
struct CountTable {
  std::vector<Axis> axes;
  std::vector<double> counts;
  double total = 0.0;  // sum of the weights added (inside or not)

  CountTable() = default;
  explicit CountTable(const std::vector<Axis>& inAxes);
  size_t size() const { return counts.size(); }
  // Adds weight w at the point; false when outside the table.
  bool add(const double* coords, double w);
  // Gaussian smoothing with sigma in bins on every axis (periodic axes wrap;
  // elsewhere the kernel is renormalised to the cells inside).
  void smooth(double sigmaBins);
  double sum() const;
};

// Sippl's mixing of a per-type frequency table with the pooled one:
// f = f_pool/(1+m s) + m s f_type/(1+m s), with m the type's observations.
std::vector<double> sipplMix(const CountTable& type, const CountTable& pool, double sigma);

// ---------------------------------------------------------------------------
// Writers of the loader formats (fixed formats: same input, same bytes).

// 1-D: "minX maxX numberOfBins", then numberOfBins lines "x y".
bool write1D(const std::string& path, const Axis& axis, const std::vector<double>& values);
// 2-D: "minX maxX nX minY maxY nY", then "ix iy value" lines for the cells that
// are not zero at the printed precision.
bool write2D(const std::string& path, const Axis& ax, const Axis& ay, const std::vector<double>& values);
// 3-D: "minX maxX minY maxY minZ maxZ numberOfBins binWidth outOfGridValue",
// then "ix iy iz value" lines for the non-zero cells.
bool write3D(const std::string& path, const Axis& axis, const std::vector<double>& values,
             double outOfGridValue);

// "%.4f" of v with a negative zero printed as 0.0000.
std::string fmt4(double v);

// Progress on standard error.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// The statistics, accumulated file by file and written at the end.

class RnaStatistics;
class ProteinStatistics;
RnaStatistics* newRnaStatistics();
void rnaAddStructure(RnaStatistics* s, const StructureRead& st, Manifest* manifest);
// Writes data/rna and the protein-rna grids; false on a write error.
bool rnaWrite(RnaStatistics* s, const std::string& outDir, Manifest* manifest, std::string* readme);
void deleteRnaStatistics(RnaStatistics* s);

ProteinStatistics* newProteinStatistics();
void proteinAddStructure(ProteinStatistics* s, const StructureRead& st, Manifest* manifest);
bool proteinWrite(ProteinStatistics* s, const std::string& outDir, Manifest* manifest, std::string* readme);
void deleteProteinStatistics(ProteinStatistics* s);

// The backbone fragments of the all-atom reconstruction
// (data/rna/backbone_fragments.data), from one chain per cluster.
class FragmentStatistics;
FragmentStatistics* newFragmentStatistics();
void fragmentsAddStructure(FragmentStatistics* s, const StructureRead& st, Manifest* manifest);
bool fragmentsWrite(FragmentStatistics* s, const std::string& outDir, Manifest* manifest,
                    std::string* readme);
void deleteFragmentStatistics(FragmentStatistics* s);

#endif
