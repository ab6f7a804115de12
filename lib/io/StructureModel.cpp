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

std::vector<ChainSegment> chainSegments(const StructureModel& model, const int* chainIndices, int count,
                                        std::vector<int>* firstSegment) {
  std::vector<ChainSegment> segments;
  firstSegment->assign(1, 0);
  for (int i = 0; i < count; ++i) {
    const ModelChain& chain = model.chains[(size_t)chainIndices[i]];
    const int n = (int)chain.residues.size();
    int start = 0;
    for (int r = 1; r <= n; ++r) {
      if (r < n && !chain.residues[(size_t)r].breakBefore) continue;
      segments.push_back({&chain, start, r - start});
      start = r;
    }
    if (n == 0) segments.push_back({&chain, 0, 0});
    firstSegment->push_back((int)segments.size());
  }
  return segments;
}
