#include "io/PdbWriter.hpp"

#include <cstdio>

#include "core/Error.hpp"

namespace {

// The atom name field (columns 13-16): names of up to three characters start
// in column 14, as the PDB format aligns one-letter elements.
const char* atomNameField(const std::string& name, char field[5]) {
  snprintf(field, 5, name.size() < 4 ? " %-3s" : "%-4s", name.c_str());
  return field;
}

}  // namespace

void writePdbSnapshot(const std::string& path, double energy, const Topology& topology,
                      const std::vector<Point3D>& coordinates) {
  FILE* fp = fopen(path.c_str(), "w");
  if (!fp) fatal(" Error in opening output pdb file %s\n", path.c_str());
  if (fprintf(fp, "REMARK    E = %lf\n", energy) < 0) {
    fclose(fp);
    fatal("Error in writing to output pdb file %s\n", path.c_str());
  }
  size_t chain = 0;
  for (size_t k = 0; k < topology.atoms.size(); ++k) {
    const TopologyAtom& a = topology.atoms[k];
    const Point3D& p = coordinates[k];
    char name[5];
    if (fprintf(fp, "ATOM  %5d %s %3s %c%4d%c   %8.3lf%8.3lf%8.3lf%6.2lf%6.2lf          %2s\n", a.serial,
                atomNameField(a.name, name), a.residueName.c_str(), a.chainId.empty() ? ' ' : a.chainId[0],
                a.residueNumber, a.insertionCode, p.x, p.y, p.z, a.occupancy, a.bfactor, a.element.c_str()) < 0)
      report("Error in writing output to pdb file\n");
    while (chain < topology.chainEnds.size() && (size_t)topology.chainEnds[chain] == k + 1) {
      if (fprintf(fp, "TER\n") < 0) report("Error in writing output to pdb file\n");
      ++chain;
    }
  }
  for (const std::vector<int>& conect : topology.conects) {
    int rc = fprintf(fp, "CONECT");
    for (int serial : conect)
      if (rc >= 0) rc = fprintf(fp, " %4d", serial);
    if (rc < 0 || fprintf(fp, "\n") < 0) report("Error in writing output to pdb file\n");
  }
  fclose(fp);
}

void writeBondsFile(const std::string& path, const Topology& topology) {
  FILE* fp = fopen(path.c_str(), "w");
  if (!fp)
    fatal("void EntireStructure::createProflBondsFile(): Error in opening profl bonds file %s\n",
          path.c_str());
  for (const auto& bond : topology.bonds)
    if (fprintf(fp, "%d %d\n", bond.first, bond.second) < 0) report("Error in writing to profl bonds file\n");
  if (fclose(fp) != 0)
    report("void EntireStructure::createProflBondsFile(): Error in closing file %s\n", path.c_str());
}

bool writeStructurePdb(FILE* file, const StructureModel& model) {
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
