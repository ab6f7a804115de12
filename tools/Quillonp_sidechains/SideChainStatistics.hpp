// The side-chain statistics of Quillonp_sidechains: the positions of the
// side-chain heavy atoms of complete residues in their backbone frame,
// summed per residue type, and the C++ source of their means.
#ifndef QUILLON_SIDECHAINSTATISTICS_HPP
#define QUILLON_SIDECHAINSTATISTICS_HPP

#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"
#include "io/StructureModel.hpp"

// Why a residue of one of the twenty types was not counted.
enum class Exclusion { Hetero, AlternateLocations, Incomplete, Backbone, Count };

struct SideChainStatistics {
  // Per residue type: the residues counted, and per listed atom but CA (in
  // the order of v_AtomNames_psAtomInds) the sums of its local position and
  // of its squared length (Å, Å^2).
  int residues[N_RES_TYPES] = {};
  std::vector<Point3D> sums[N_RES_TYPES];
  std::vector<double> squaredSums[N_RES_TYPES];
  int excluded[(int)Exclusion::Count] = {};  // residues of the twenty types, by reason
  std::vector<std::string> filesRead;        // relative to the folder, in reading order
  std::vector<std::string> filesSkipped;     // "name: reason"

  SideChainStatistics();
  // Counts the residues of a model whose name is one of the twenty types, no
  // atom of which is HETATM or at an alternate location, that hold N, C and
  // every atom v_AtomNames_psAtomInds lists, each once, with a plausible
  // backbone (N-CA and CA-C bonds within BOND_RANGE).
  void addModel(const StructureModel& model);
};

// N-CA and CA-C lengths (Å) outside which a residue's backbone is taken for
// an error of the file and the residue is not counted.
constexpr double MIN_BACKBONE_BOND = 1.2, MAX_BACKBONE_BOND = 1.8;

// The C++ source of lib/forcefield/SideChainGeometry.cpp: a header comment
// naming the command, the folder, the files and the residue counts, then
// the tables of SideChainGeometry.hpp. The same statistics give the same
// bytes.
std::string sideChainSource(const SideChainStatistics& statistics, const std::string& command,
                            const std::string& folder);

#endif
