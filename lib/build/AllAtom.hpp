#ifndef QUILLON_ALLATOM_HPP
#define QUILLON_ALLATOM_HPP

// All-atom reconstruction of a coarse-grained model: every heavy atom of each
// nucleotide from its five beads (P, C4', the glycosidic N, C2 and C4/C6) and
// those of its neighbours, and the backbone and side-chain heavy atoms of each
// amino acid from its C-alpha and side-chain pseudo-atoms.
//
// A nucleotide's base is the standard base superposed on its three base beads
// (least squares). Its sugar-phosphate backbone is the fragment of a library
// of nucleotide backbones seen in experimental structures that fits its beads
// best: each fragment holds, besides its twelve backbone atoms, the points it
// is matched on, C4' of the nucleotide before, P, C4', C1' and the glycosidic
// N of its own, and P of the nucleotide after. The chosen fragment is moved
// onto the beads by the superposition of those points; a short relaxation
// then brings the bonds and valence angles (the O3'-P link between
// nucleotides too) to their ideal values, keeps the ribose's stereocentres
// on a D-ribose's hand and pushes apart atoms that clash, keeping P and C4'
// on their beads and the base on its place.
//
// An amino acid's N, C and O come from a standard trans peptide unit laid
// between consecutive C-alphas; its side chain is the mean side chain of its
// type (forcefield/SideChainGeometry.hpp) in the frame of N, CA and C, turned
// about CA so that the centroids of its atom groups fit the pseudo-atoms,
// then relaxed to ideal bonds and angles with the nucleotides.

#include <array>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "forcefield/DataDir.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureModel.hpp"
#include "io/Topology.hpp"

// One residue of a coarse-grained model: its identity and its beads.
struct CoarseResidue {
  std::string chainId;
  int number = 0;
  char insertionCode = ' ';
  std::string name;    // as written ("G", "PSU", "ALA")
  std::string parent;  // the standard residue it stands for ("A", "C", "G", "U" or an amino acid)
  std::vector<std::string> beadNames;  // "P", "C4'", "N9", "C2", "C6"; "CA", "CB", "ARG2"
  std::vector<Point3D> beads;          // Å, one per name
  // RNA: the nucleotide's P is written. A 5' end that the input had without
  // phosphate (its P rebuilt by the preparation) is written without one.
  bool phosphate = true;

  // The bead of that name, or null.
  const Point3D* bead(const char* beadName) const;
};

// The residues of a coarse-grained frame: the topology's atoms grouped by
// chain, residue number, insertion code and residue name, in order, with
// one coordinate per topology atom. The parent is the residue name (the
// caller sets it for a modified residue); a P of serial 0 is one the
// preparation rebuilt, so that residue gets phosphate = false.
std::vector<CoarseResidue> coarseResidues(const Topology& topology, const std::vector<Point3D>& coordinates);
// The residues of a model of beads (the builder's start models): each
// residue's atoms as its beads, its standard name as name and parent.
std::vector<CoarseResidue> coarseResidues(const StructureModel& model);

// The points a backbone fragment is matched on, in this order.
enum FragmentMatchPoint {
  MATCH_C4_BEFORE,
  MATCH_P,
  MATCH_C4,
  MATCH_C1,
  MATCH_N,
  MATCH_P_AFTER,
  N_MATCH_POINTS
};
// The backbone atoms of a fragment: P, OP1, OP2, O5', C5', C4', O4', C3',
// O3', C2', O2', C1' (io/BaseRebuild.hpp's standard order).
constexpr int N_BACKBONE_ATOMS = 12;

// One nucleotide backbone, in the frame of its P, C4' and C1' (origin C4',
// x towards P, C1' in the x-y plane at y > 0).
struct BackboneFragment {
  double weight = 0.0;  // the (weighted) number of nucleotides it stands for
  std::array<Point3D, N_MATCH_POINTS> match;
  std::array<Point3D, N_BACKBONE_ATOMS> atoms;
};

struct BackboneFragmentLibrary {
  std::vector<BackboneFragment> fragments;
};

// The names of the backbone atoms, in fragment order.
extern const char* const kBackboneAtomNames[N_BACKBONE_ATOMS];

// The library's file in the data directory.
extern const char* const kBackboneFragmentsFile;  // "rna/backbone_fragments.data"

// A library of one fragment: the standard A-form nucleotide (bond lengths,
// angles and torsions of io/BaseRebuild.hpp's standard backbone), with the
// neighbours' P and C4' where an A-form chain puts them. Used when no
// library file is given.
BackboneFragmentLibrary standardFragmentLibrary();

// The fragment of a nucleotide seen in a structure: its backbone atoms (in
// fragment order) and its match points, moved into the fragment frame.
// False when P, C4' and C1' span no frame.
bool makeBackboneFragment(const std::array<Point3D, N_MATCH_POINTS>& match,
                          const std::array<Point3D, N_BACKBONE_ATOMS>& atoms, double weight,
                          BackboneFragment* fragment);

// The text form of a library: comment lines ("# ...", the header given),
// then a line "fragments N", then one line per fragment: its weight and the
// 18 points (match points, then atoms), x y z each, %.3f. The same library
// gives the same bytes.
std::string formatBackboneFragments(const BackboneFragmentLibrary& library, const std::string& header);
// Reads that form; an Error names the file and the line of any fault.
BackboneFragmentLibrary readBackboneFragments(const std::string& path);

struct AllAtomOptions {
  // The backbone fragments; null: standardFragmentLibrary().
  const BackboneFragmentLibrary* fragments = nullptr;
  // The relaxation of bonds, angles, stereocentres and clashes after the
  // placement (nucleotides and amino-acid side chains).
  bool relax = true;
  int relaxationSweeps = 300;
};

// The heavy atoms of every residue, as a structure model: one chain per
// chain identifier in order of appearance, each residue with its name,
// number and insertion code, atoms numbered from 1 in output order. RNA
// residues take their parent's atoms (A 22, G 23, C 20, U 20 with the
// phosphate); amino acids N, CA, C, O and their side chain. Consecutive
// nucleotides of a chain are linked when C4'(i)-P(i+1) is within 5 Å,
// amino acids when CA-CA is within 4.2 Å. A residue of an unknown parent or
// without its beads is written with its beads as they are.
StructureModel rebuildAllAtom(const std::vector<CoarseResidue>& residues,
                              const AllAtomOptions& options = AllAtomOptions());

// Rebuilds the frames of one system: the data directory's fragment library
// (the standard A-form nucleotide when it has none, said on standard error)
// and the standard residue each residue of the system's model stands for, so
// that a modified nucleotide is rebuilt as its parent.
class AllAtomRebuilder {
 public:
  AllAtomRebuilder() = default;
  AllAtomRebuilder(const StructureModel& model, const DataDir& data);

  // The all-atom model of a frame of the system (one coordinate per
  // topology atom).
  StructureModel rebuild(const Topology& topology, const std::vector<Point3D>& coordinates) const;

 private:
  BackboneFragmentLibrary fragments_;
  std::vector<std::pair<std::string, std::string>> parents_;  // residue key -> standard name, sorted
};

// Where an all-atom model of a snapshot goes: path (named for format) as it
// is, or, for a PDB snapshot whose all-atom model PDB columns cannot hold
// (atom serials beyond 99999), the same name ending in .cif (said on
// standard error).
std::string allAtomSnapshotPath(const std::string& path, SnapshotFormat format, const StructureModel& model);
// Writes the model with "REMARK    E = <energy>" first, as mmCIF when path
// ends in .cif, else as PDB.
void writeAllAtomSnapshot(const std::string& path, double energy, StructureModel model);

// Geometry of an all-atom RNA model, for the checks of a rebuilt structure:
// the bonds of every nucleotide (the O3'-P links too) and how far each is
// from its ideal length, the chirality of the ribose's C1', C3' and C4' (the
// sign of the improper O4'-C1'-C2'-N, C4'-C3'-C2'-O3', O4'-C4'-C3'-C5'
// against the standard A-form nucleotide's), and the inter-residue
// heavy-atom pairs closer than clashDistance that are not bonded.
struct AllAtomGeometry {
  int nucleotides = 0;
  int heavyAtoms = 0;  // of the nucleotides
  int bonds = 0;
  int bondsNearIdeal = 0;           // within 0.1 Å of ideal
  double worstBondDeviation = 0.0;  // Å
  int clashes = 0;                  // inter-residue pairs closer than clashDistance
  double closestContact = 0.0;      // Å, the closest non-bonded inter-residue pair
  int links = 0;                    // O3'-P links measured
  double longestLink = 0.0;         // Å
  // Stereocentres of the riboses (C1', C3', C4') checked, and those whose
  // improper has the other sign than in a D-ribose (a mirrored centre).
  int stereocentres = 0;
  int wrongChirality = 0;
};
AllAtomGeometry measureAllAtomGeometry(const StructureModel& model, double clashDistance = 2.0);

#endif
