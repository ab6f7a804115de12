/*
 * Formats PDB text and writes it through OutputFile. A snapshot is built as one string by
 * pdbSnapshotText, then opened, written and closed. A structure model is first checked by
 * pdbColumnsExceeded, then printed by the FILE* overload into a memory stream, and the finished
 * text is written the same way. The bonds list goes line by line through OutputFile::print. Every
 * file ends with close(), the checked end; the destructor does not check.
 */
#include "io/PdbWriter.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Error.hpp"
#include "io/OutputFiles.hpp"

namespace {

// The atom name field (columns 13-16): names of up to three characters start
// in column 14, as the PDB format aligns one-letter elements.
const char* atomNameField(const std::string& name, char field[5]) {
  // Names shorter than four characters get a leading space ("CA" becomes " CA "), and
  // four-character names fill columns 13-16; the size of 5 leaves room for the terminating NUL.
  snprintf(field, 5, name.size() < 4 ? " %-3s" : "%-4s", name.c_str());
  return field;
}

}  // namespace

std::string pdbCoordinateText(double value) {
  // "%8.3f" of the largest double has 309 digits before the point, so 400 bytes hold any value in
  // full and the length test below sees its true width.
  char field[400];  // the widest double printed in full
  snprintf(field, sizeof(field), "%8.3f", value);
  return field;
}

// The isfinite test is needed because "nan" and "inf" pad to exactly 8 columns and would pass the
// width test.
bool fitsPdbCoordinate(double value) { return std::isfinite(value) && pdbCoordinateText(value).size() <= 8; }

// Returns the first item that does not fit, in chain, residue, atom order; a chain's identifier is
// checked before any of its residues.
std::string pdbColumnsExceeded(const StructureModel& model) {
  for (const ModelChain& chain : model.chains) {
    const std::string chainText = std::string("chain ") + chainName(chain);
    if (chain.id.size() > 1) return "chain identifier \"" + chain.id + "\"";
    for (const ModelResidue& r : chain.residues) {
      const std::string residueText = "residue " + residueNumberText(r) + " (" + r.name + ") of " + chainText;
      // -999 prints as "-999" in the 4 columns of %4d, while 10000 needs 5.
      if (r.number < -999 || r.number > 9999) return "residue number of " + residueText;
      if (r.name.size() > 3) return "residue name of " + residueText;
      for (const ModelAtom& a : r.atoms) {
        const std::string atomText = "atom " + a.name + " of " + residueText;
        if (a.serial < -9999 || a.serial > 99999)
          return "serial number " + std::to_string(a.serial) + " of " + atomText;
        if (a.name.size() > 4) return "name of " + atomText;
        const double xyz[3] = {a.position.x, a.position.y, a.position.z};
        for (int k = 0; k < 3; ++k)
          if (!fitsPdbCoordinate(xyz[k]))
            return std::string(1, "xyz"[k]) + " coordinate " + pdbCoordinateText(xyz[k]) + " of " + atomText;
      }
    }
  }
  return "";
}

std::string pdbSnapshotText(const SnapshotEnergy& energy, const Topology& topology,
                            const std::vector<Point3D>& coordinates,
                            const std::vector<ChainEndAtom>& chainEnds) {
  std::string text;
  char line[160];
  snprintf(line, sizeof(line), "REMARK    E = %lf\n", energy.run);
  text += line;
  // A NaN asWritten means the energy as written is unknown, so its remark is left out.
  if (!std::isnan(energy.asWritten)) {
    snprintf(line, sizeof(line), "REMARK    E AS WRITTEN = %lf\n", energy.asWritten);
    text += line;
  }
  for (const ChainEndAtom& atom : chainEnds) text += chainEndRemark(atom);
  size_t chain = 0;
  for (size_t k = 0; k < topology.atoms.size(); ++k) {
    const TopologyAtom& a = topology.atoms[k];
    const Point3D& p = coordinates[k];
    char name[5];
    // Coordinates beyond the columns widen the line: measured first.
    const char* const format = "ATOM  %5d %s %3s %c%4d%c   %8.3lf%8.3lf%8.3lf%6.2lf%6.2lf          %2s\n";
    // The first call only measures the line; an out-of-range coordinate makes it longer than 80
    // columns. The second call writes into the resized string, the extra byte holding snprintf's
    // NUL, which the later resize drops. Only the first character of the chain identifier is used.
    const int size = snprintf(nullptr, 0, format, a.serial, atomNameField(a.name, name),
                              a.residueName.c_str(), a.chainId.empty() ? ' ' : a.chainId[0], a.residueNumber,
                              a.insertionCode, p.x, p.y, p.z, a.occupancy, a.bfactor, a.element.c_str());
    const size_t at = text.size();
    text.resize(at + (size_t)size + 1);
    snprintf(&text[at], (size_t)size + 1, format, a.serial, name, a.residueName.c_str(),
             a.chainId.empty() ? ' ' : a.chainId[0], a.residueNumber, a.insertionCode, p.x, p.y, p.z,
             a.occupancy, a.bfactor, a.element.c_str());
    text.resize(at + (size_t)size);
    // An atom is followed by TER when a chainEnds entry equals k + 1. For example, chainEnds {3,
    // 5} puts TER after the third and fifth atoms. Equal entries each add a TER.
    while (chain < topology.chainEnds.size() && (size_t)topology.chainEnds[chain] == k + 1) {
      text += "TER\n";
      ++chain;
    }
  }
  for (const std::vector<int>& conect : topology.conects) {
    text += "CONECT";
    for (int serial : conect) {
      snprintf(line, sizeof(line), " %4d", serial);
      text += line;
    }
    text += "\n";
  }
  return text;
}

void writePdbSnapshot(const std::string& path, const SnapshotEnergy& energy, const Topology& topology,
                      const std::vector<Point3D>& coordinates, const std::vector<ChainEndAtom>& chainEnds) {
  const std::string text = pdbSnapshotText(energy, topology, coordinates, chainEnds);
  OutputFile file;
  file.open(path);
  file.write(text);
  file.close();
}

void writeBondsFile(const std::string& path, const Topology& topology) {
  OutputFile file;
  file.open(path);
  for (const auto& bond : topology.bonds) file.print("%d %d\n", bond.first, bond.second);
  file.close();
}

bool writeStructurePdb(FILE* file, const StructureModel& model) {
  // fprintf runs before "&& ok", so every line is still attempted after a failure, and ok stays
  // false once set.
  bool ok = true;
  for (const std::string& remark : model.remarks)
    ok = fprintf(file, "REMARK   %s\n", remark.c_str()) >= 0 && ok;
  for (const ModelChain& chain : model.chains) {
    for (const ModelResidue& r : chain.residues) {
      for (const ModelAtom& a : r.atoms) {
        char name[5];
        ok = fprintf(file, "%-6s%5d %s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                     a.hetero ? "HETATM" : "ATOM", a.serial, atomNameField(a.name, name), a.altLoc,
                     r.name.c_str(), chainLetter(chain), r.number, r.insertionCode, a.position.x,
                     a.position.y, a.position.z, a.occupancy, a.bfactor, a.element.c_str()) >= 0 &&
             ok;
      }
    }
    ok = fprintf(file, "TER\n") >= 0 && ok;
  }
  return fprintf(file, "END\n") >= 0 && ok;
}

void writeStructurePdb(const std::string& path, const StructureModel& model) {
  // Checked before open, so a refused model neither creates nor empties the file.
  const std::string exceeded = pdbColumnsExceeded(model);
  if (!exceeded.empty())
    fatal("cannot write %s as PDB: the %s does not fit the PDB columns; write the model as mmCIF\n",
          path.c_str(), exceeded.c_str());
  // Formatted in memory, then written as every output file is.
  char* text = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&text, &size);
  if (!memory) fatal("cannot format the model for %s: out of memory\n", path.c_str());
  const bool formatted = writeStructurePdb(memory, model);
  fclose(memory);
  // text and size are valid only after fclose, which also flushes the stream.
  const std::string content(text, size);
  free(text);
  // A failed fprintf into the memory stream can only mean it could not grow.
  if (!formatted) fatal("cannot format the model for %s: out of memory\n", path.c_str());
  OutputFile file;
  file.open(path);
  file.write(content);
  file.close();
}
