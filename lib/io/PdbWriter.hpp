#ifndef QUILLON_PDBWRITER_HPP
#define QUILLON_PDBWRITER_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureModel.hpp"
#include "io/Topology.hpp"

// Writes a PDB snapshot: "REMARK    E = <run energy>", "REMARK    E AS
// WRITTEN = <energy>" when known, the chain-end atoms (chainEndRemark), the
// atoms chain by chain (one-character chain identifiers, insertion codes,
// the element in columns 77-78), each chain closed by TER, then the CONECT
// records. coordinates holds one position (Å) per topology atom.
void writePdbSnapshot(const std::string& path, const SnapshotEnergy& energy, const Topology& topology,
                      const std::vector<Point3D>& coordinates, const std::vector<ChainEndAtom>& chainEnds);
// The text writePdbSnapshot writes (a page embeds it).
std::string pdbSnapshotText(const SnapshotEnergy& energy, const Topology& topology,
                            const std::vector<Point3D>& coordinates,
                            const std::vector<ChainEndAtom>& chainEnds);

// Writes the bonds list: one pair of 0-based atom indices per line.
void writeBondsFile(const std::string& path, const Topology& topology);

// The coordinate (Å) as a PDB field writes it ("%8.3f"); it is wider than
// the field's 8 columns when the value, rounded to three decimals, lies below
// -999.999 or from 10000 on.
std::string pdbCoordinateText(double value);
// Whether the coordinate is a finite number that its 8 columns hold.
bool fitsPdbCoordinate(double value);

// What of a structure model the fixed columns of PDB cannot hold (a
// coordinate below -999.999 or from 10000 on, once rounded to three
// decimals; a chain identifier of several characters; a residue number
// beyond -999..9999; an atom serial beyond -9999..99999; a residue name
// longer than 3 or an atom name longer than 4 characters), named with its
// chain, residue and atom; "" when everything fits.
std::string pdbColumnsExceeded(const StructureModel& model);

// Writes a structure model as PDB to an open file: its remarks as REMARK
// lines, ATOM (or HETATM) records chain by chain with the element in columns
// 77-78, TER after each chain, then END. Returns false when a write failed.
bool writeStructurePdb(FILE* file, const StructureModel& model);
// The same into the file at path, every write checked (see OutputFile). A
// model that PDB columns cannot hold (pdbColumnsExceeded) is refused before
// anything is written: write it as mmCIF (writeStructureMmcif).
void writeStructurePdb(const std::string& path, const StructureModel& model);

#endif
