#include "io/StructureModel.hpp"

#include <cstring>

int ModelResidue::countAtoms(const char* names, const ModelAtom** first) const {
  if (first) *first = nullptr;
  int count = 0;
  const size_t total = strlen(names);
  for (const ModelAtom& atom : atoms) {
    bool match = false;
    for (size_t start = 0; start <= total && !match;) {
      const char* bar = strchr(names + start, '|');
      const size_t end = bar ? (size_t)(bar - names) : total;
      match = end > start && atom.roleName().compare(0, std::string::npos, names + start, end - start) == 0;
      start = end + 1;
    }
    if (!match) continue;
    if (count == 0 && first) *first = &atom;
    ++count;
  }
  return count;
}

int StructureModel::atomCount() const {
  int n = 0;
  for (const ModelChain& c : chains)
    for (const ModelResidue& r : c.residues) n += (int)r.atoms.size();
  return n;
}

std::string residueNumberText(const ModelResidue& residue) {
  std::string text = std::to_string(residue.number);
  if (residue.insertionCode != ' ' && residue.insertionCode != '\0') text += residue.insertionCode;
  return text;
}
