#ifndef QUILLON_SNAPSHOT_HPP
#define QUILLON_SNAPSHOT_HPP

// Snapshots of a system, one structure per file, in PDB or mmCIF: PDB unless
// the output name asks for mmCIF or the system's identifiers do not fit PDB
// columns (chain identifiers of ribosomes, serials beyond 99999), as
// truncating them would merge chains or corrupt the records.

#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/Topology.hpp"

enum class SnapshotFormat { Pdb, Mmcif };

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

// Writes one snapshot: the energy (a REMARK in PDB, _quillon_snapshot.energy
// in mmCIF), the atoms with the chain identifiers, residue numbers and
// insertion codes they were read with, and the bonds of the model (CONECT
// records, _struct_conn rows). Stops the program when the file cannot be
// written.
void writeSnapshot(const std::string& path, SnapshotFormat format, double energy, const Topology& topology,
                   const std::vector<Point3D>& coordinates);

// The mmCIF form of writeSnapshot.
void writeMmcifSnapshot(const std::string& path, double energy, const Topology& topology,
                        const std::vector<Point3D>& coordinates);

#endif
