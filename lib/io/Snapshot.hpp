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

// An atom that the system moves and counts in the energy at the end of a
// chain segment, but that belongs to no residue of the file: the phosphate
// and C4' after an RNA segment's last nucleotide (the last nucleotide's frame
// reads that phosphate), the C-alphas before a protein segment's first
// residue and after its last (the end residues' frames read them). A
// snapshot records each beside the residue it adjoins (a segment has at
// least three residues, so its first and last differ) for a reader to put
// back: the structure as written then gives the run's energy, up to the
// rounding of the coordinates.
struct ChainEndAtom {
  std::string chainId;  // of the residue it adjoins
  int residueNumber = 0;
  char insertionCode = ' ';
  std::string name;   // "P", "C4'" or "CA"
  Point3D position;   // Å
};

// The PDB form of a chain-end atom, one REMARK line with the atom in the
// columns of an ATOM record: "REMARK    CHAIN END " (columns 1-20), the
// residue's chain (21), number (22-25) and insertion code (26), the atom name
// in 28-30, x, y and z in 31-54 as %8.3f.
std::string chainEndRemark(const ChainEndAtom& atom);
// Reads a line written by chainEndRemark into *atom; false when the line is
// no such REMARK. A line that starts like one but cannot be read is refused
// with its file and line.
bool readChainEndRemark(const std::string& line, const std::string& path, int lineNumber, ChainEndAtom* atom);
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

// The names of a numbered series of count snapshots: base-01.pdb,
// base-02.pdb, ... with as many digits as count needs (two at least).
std::vector<std::string> snapshotSeries(const std::string& base, size_t count, SnapshotFormat format);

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
                   const std::vector<ChainEndAtom>& chainEnds);

// The mmCIF form of writeSnapshot.
void writeMmcifSnapshot(const std::string& path, const SnapshotEnergy& energy, const Topology& topology,
                        const std::vector<Point3D>& coordinates, const std::vector<ChainEndAtom>& chainEnds);

#endif
