#ifndef QUILLON_SNAPSHOT_HPP
#define QUILLON_SNAPSHOT_HPP

// Snapshots of a system, one structure per file, in PDB or mmCIF: PDB unless
// the output name asks for mmCIF or the system's identifiers do not fit PDB
// columns (chain identifiers of ribosomes, serials beyond 99999), as
// truncating them would merge chains or corrupt the records.

#include <cmath>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/Topology.hpp"

enum class SnapshotFormat { Pdb, Mmcif };

// The phosphate and C4' that follow the last nucleotide of an RNA chain
// segment. They belong to no residue of the file, but the system moves them
// and counts them in the energy (the last nucleotide's frame reads that
// phosphate), so a snapshot records them after the residue they follow for
// a reader to put back: the structure as written then gives the energy of
// the run, up to the rounding of the coordinates.
struct ChainEndAtoms {
  std::string chainId;  // of the residue they follow
  int residueNumber = 0;
  char insertionCode = ' ';
  Point3D phosphate, c4;  // Å
};

// The PDB form of one chain-end atom, one REMARK line with the atom in the
// columns of an ATOM record: "REMARK    CHAIN END " (columns 1-20), the
// residue's chain (21), number (22-25) and insertion code (26), the atom name
// in 28-30 ("P" or "C4'"), x, y and z in 31-54 as %8.3f.
std::string chainEndRemark(const ChainEndAtoms& end, bool phosphate);
// Reads a line written by chainEndRemark into *end (the phosphate or the C4'
// as the line names it, and *phosphate says which); false when the line is no
// such REMARK. A line that starts like one but cannot be read is refused with
// its file and line.
bool readChainEndRemark(const std::string& line, const std::string& path, int lineNumber, ChainEndAtoms* end,
                        bool* phosphate);
// The mmCIF category of the chain-end atoms: one row per atom, with the
// columns auth_asym_id, auth_seq_id, pdbx_PDB_ins_code, atom_id, Cartn_x,
// Cartn_y, Cartn_z.
extern const char* const kChainEndCategory;

// The extension of a snapshot file: ".pdb" or ".cif".
const char* snapshotExtension(SnapshotFormat format);

// What of the topology PDB columns cannot hold ("chain identifier \"AB\""),
// or "" when everything fits.
std::string pdbColumnsExceeded(const Topology& topology);

// The format of the snapshots of an output: mmCIF when *outputName ends in
// ".cif" (removed from it) or when the topology does not fit PDB columns
// (said on standard error), PDB otherwise.
SnapshotFormat chooseSnapshotFormat(std::string* outputName, const Topology& topology);

// The energies a snapshot records (kT): the run's own for the structure it
// shows, and, when known (not NaN), the energy of the structure exactly as
// written, its coordinates rounded to the file's precision: the number a
// score of the file gives.
struct SnapshotEnergy {
  double run = 0.0;
  double asWritten = std::nan("");
};

// Writes one snapshot: the energies ("REMARK    E = <run>" and "REMARK    E AS
// WRITTEN = <asWritten>" in PDB, _quillon_snapshot.energy and
// _quillon_snapshot.energy_as_written in mmCIF), the chain-end atoms (REMARK
// lines, rows of kChainEndCategory), the atoms with the chain identifiers,
// residue numbers and insertion codes they were read with, and the bonds of
// the model (CONECT records, _struct_conn rows). Stops the program when the
// file cannot be written.
void writeSnapshot(const std::string& path, SnapshotFormat format, const SnapshotEnergy& energy,
                   const Topology& topology, const std::vector<Point3D>& coordinates,
                   const std::vector<ChainEndAtoms>& chainEnds);

// The mmCIF form of writeSnapshot.
void writeMmcifSnapshot(const std::string& path, const SnapshotEnergy& energy, const Topology& topology,
                        const std::vector<Point3D>& coordinates, const std::vector<ChainEndAtoms>& chainEnds);

#endif
