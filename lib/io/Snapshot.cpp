/*
 * Picks the format of a snapshot series, names its files, sends each write to the PDB or mmCIF
 * writer, and converts chain-end atoms to and from one fixed-column REMARK line.
 * chooseSnapshotFormat uses pdbColumnsExceeded for its test. chainEndRemark and readChainEndRemark
 * share kChainEndPrefix and one column layout, so a line one writes the other reads back.
 */
#include "io/Snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Error.hpp"
#include "io/PdbWriter.hpp"

const char* snapshotExtension(SnapshotFormat format) { return format == SnapshotFormat::Mmcif ? ".cif" : ".pdb"; }

// Atoms are checked in topology order, and the first one that does not fit gives the answer. The
// limits are the PDB widths: a one-character chain, four columns of residue number (-999..9999)
// and five of serial (-9999..99999).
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
  // The name must be longer than ".cif", so "run.cif" becomes "run" and gives mmCIF without
  // checking the topology. A name that is just ".cif" is left as it is.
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
  // The width is the digit count of count, and never less than 2: a count of 7 gives "-01".."-07",
  // and 150 gives "-001".."-150". A count of 0 gives an empty list.
  const int width = std::max(2, (int)std::to_string(count).size());
  std::vector<std::string> names;
  char number[32];
  for (size_t k = 1; k <= count; ++k) {
    snprintf(number, sizeof(number), "-%0*zu", width, k);
    names.push_back(base + number + snapshotExtension(format));
  }
  return names;
}

void writeSnapshot(const std::string& path, SnapshotFormat format, const SnapshotEnergy& energy,
                   const Topology& topology, const std::vector<Point3D>& coordinates,
                   const std::vector<ChainEndAtom>& chainEnds) {
  if (format == SnapshotFormat::Mmcif)
    writeMmcifSnapshot(path, energy, topology, coordinates, chainEnds);
  else
    writePdbSnapshot(path, energy, topology, coordinates, chainEnds);
}

const char* const kChainEndCategory = "_quillon_chain_end.";

namespace {
const char kChainEndPrefix[] = "REMARK    CHAIN END ";  // columns 1-20
}  // namespace

std::string chainEndRemark(const ChainEndAtom& atom) {
  const Point3D& p = atom.position;
  char line[96];
  // Only the chain's first character fits column 21, and an empty chain is written as a blank,
  // which readChainEndRemark turns back into an empty identifier.
  snprintf(line, sizeof(line), "%s%c%4d%c %-3s%8.3f%8.3f%8.3f\n", kChainEndPrefix,
           atom.chainId.empty() ? ' ' : atom.chainId[0], atom.residueNumber, atom.insertionCode,
           atom.name.c_str(), p.x, p.y, p.z);
  return line;
}

bool readChainEndRemark(const std::string& line, const std::string& path, int lineNumber, ChainEndAtom* atom) {
  // The length without the terminating null: 20 characters, columns 1-20.
  const size_t prefix = sizeof(kChainEndPrefix) - 1;
  if (line.compare(0, prefix, kChainEndPrefix) != 0) return false;
  auto refuse = [&]() {
    fatal(
        "structure file %s, line %d: this chain-end REMARK cannot be read (chain in column 21, residue "
        "number in 22-25, insertion code in 26, atom P, C4' or CA in 28-30, x, y and z in 31-54); correct "
        "or remove the line\n",
        path.c_str(), lineNumber);
  };
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Column 54 ends z, so a shorter line cannot hold all three coordinates.
  if (text.size() < 54) refuse();
  char* stop = nullptr;
  // Columns 22-25. Blanks before the number (skipped by strtol) and after it are allowed, so "
  // 12" reads as 12, while any other character refuses the line.
  const std::string number = text.substr(21, 4);
  const long residue = strtol(number.c_str(), &stop, 10);
  while (*stop == ' ') ++stop;
  if (stop == number.c_str() || *stop != '\0') refuse();
  std::string name = text.substr(27, 3);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name != "P" && name != "C4'" && name != "CA") refuse();
  double xyz[3];
  for (int k = 0; k < 3; ++k) {
    // Fields at offsets 30, 38 and 46 are columns 31-38, 39-46 and 47-54. isfinite refuses the
    // "nan" and "inf" that strtod accepts.
    const std::string field = text.substr(30 + 8 * (size_t)k, 8);
    xyz[k] = strtod(field.c_str(), &stop);
    if (stop == field.c_str() || !std::isfinite(xyz[k])) refuse();
    while (*stop == ' ') ++stop;
    if (*stop != '\0') refuse();
  }
  atom->chainId = text[20] == ' ' ? std::string() : std::string(1, text[20]);
  atom->residueNumber = (int)residue;
  atom->insertionCode = text[25];
  atom->name = name;
  atom->position = Point3D(xyz[0], xyz[1], xyz[2]);
  return true;
}
