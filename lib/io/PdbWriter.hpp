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

// Writes the bonds list: one pair of 0-based atom indices per line.
void writeBondsFile(const std::string& path, const Topology& topology);

// Writes a structure model as PDB to an open file: its remarks as REMARK
// lines, ATOM (or HETATM) records chain by chain with the element in columns
// 77-78, TER after each chain, then END. Returns false when a write failed.
bool writeStructurePdb(FILE* file, const StructureModel& model);
// The same into the file at path, every write checked (see OutputFile).
void writeStructurePdb(const std::string& path, const StructureModel& model);

#endif
