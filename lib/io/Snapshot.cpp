#include "io/Snapshot.hpp"

#include <algorithm>
#include <cstdio>

#include "core/Error.hpp"
#include "io/PdbWriter.hpp"

const char* snapshotExtension(SnapshotFormat format) { return format == SnapshotFormat::Mmcif ? ".cif" : ".pdb"; }

std::string pdbColumnsExceeded(const Topology& topology) {
  for (const TopologyAtom& a : topology.atoms) {
    if (a.chainId.size() > 1) return "chain identifier \"" + a.chainId + "\"";
    if (a.residueNumber < -999 || a.residueNumber > 9999)
      return "residue number " + std::to_string(a.residueNumber) + " of chain " + a.chainId;
    if (a.serial < -9999 || a.serial > 99999) return "atom serial number " + std::to_string(a.serial);
  }
  return "";
}

SnapshotFormat chooseSnapshotFormat(std::string* outputName, const Topology& topology) {
  const std::string cif = ".cif";
  const std::string& name = *outputName;
  if (name.size() > cif.size() && name.compare(name.size() - cif.size(), cif.size(), cif) == 0) {
    outputName->resize(name.size() - cif.size());
    return SnapshotFormat::Mmcif;
  }
  const std::string exceeded = pdbColumnsExceeded(topology);
  if (exceeded.empty()) return SnapshotFormat::Pdb;
  report("the %s does not fit the PDB format: snapshots are written as mmCIF (%s-NNNNNN.cif)\n", exceeded.c_str(),
         outputName->c_str());
  return SnapshotFormat::Mmcif;
}

std::vector<std::string> snapshotSeries(const std::string& base, size_t count, SnapshotFormat format) {
  const int width = std::max(2, (int)std::to_string(count).size());
  std::vector<std::string> names;
  char number[32];
  for (size_t k = 1; k <= count; ++k) {
    snprintf(number, sizeof(number), "-%0*zu", width, k);
    names.push_back(base + number + snapshotExtension(format));
  }
  return names;
}

void writeSnapshot(const std::string& path, SnapshotFormat format, double energy, const Topology& topology,
                   const std::vector<Point3D>& coordinates) {
  if (format == SnapshotFormat::Mmcif)
    writeMmcifSnapshot(path, energy, topology, coordinates);
  else
    writePdbSnapshot(path, energy, topology, coordinates);
}
