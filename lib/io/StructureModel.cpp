/*
 * Implements the queries and checks on a read structure. These are role-based atom counting,
 * number text for messages, two geometry checks that end the program with the file, chain, residue
 * and atom named, and the split of chains into unbroken segments.
 */
#include "io/StructureModel.hpp"

#include <cmath>
#include <cstring>

#include "core/Error.hpp"

int ModelResidue::countAtoms(const char* names, const ModelAtom** first) const {
  if (first) *first = nullptr;
  int count = 0;
  const size_t total = strlen(names);
  for (const ModelAtom& atom : atoms) {
    bool match = false;
    // Each '|'-separated alternative is compared whole with the role. For "C4'|C4*", [0,3) gives
    // "C4'" and start becomes 4, then no bar remains, so end is 7 and "C4*" is tried. Because
    // start may equal total, a trailing empty alternative is visited, but end > start keeps it
    // from matching.
    for (size_t start = 0; start <= total && !match;) {
      const char* bar = strchr(names + start, '|');
      const size_t end = bar ? (size_t)(bar - names) : total;
      match = end > start && atom.roleName().compare(0, std::string::npos, names + start, end - start) == 0;
      start = end + 1;
    }
    if (!match) continue;
    // *first points into atoms and is valid only until that vector is changed.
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
  // Both ' ' and '\0' mean no insertion code: 12 with 'A' gives "12A", with ' ' gives "12".
  if (residue.insertionCode != ' ' && residue.insertionCode != '\0') text += residue.insertionCode;
  return text;
}

namespace {

const char* sourceName(const StructureModel& model) {
  return model.source.empty() ? "the start structure" : model.source.c_str();
}

}  // namespace

void refuseAtomsBeyondReach(const StructureModel& model) {
  for (const ModelChain& chain : model.chains)
    for (const ModelResidue& r : chain.residues)
      for (const ModelAtom& a : r.atoms)
        for (double v : {a.position.x, a.position.y, a.position.z})
          if (!(std::fabs(v) <= MAX_COORDINATE))
            fatal(
                "%s: chain %s, residue %s (%s), atom %s: the coordinate %g A lies beyond +-%g A, where no "
                "molecule is; correct the atom's coordinates\n",
                sourceName(model), chainName(chain), residueNumberText(r).c_str(), r.name.c_str(),
                a.name.c_str(), v, MAX_COORDINATE);
}

void refuseDegenerateGeometry(const StructureModel& model) {
  refuseAtomsBeyondReach(model);
  for (const ModelChain& chain : model.chains)
    for (const ModelResidue& r : chain.residues)
      for (size_t i = 0; i < r.atoms.size(); ++i)
        for (size_t j = i + 1; j < r.atoms.size(); ++j) {
          // Only atoms of one residue are compared, each pair once.
          const double d = (r.atoms[i].position - r.atoms[j].position).length();
          if (d < MIN_ATOM_SEPARATION)
            fatal(
                "%s: chain %s, residue %s (%s): the atoms %s and %s lie at one point (%.3f A apart); a start "
                "structure needs the atoms of each residue apart\n",
                sourceName(model), chainName(chain), residueNumberText(r).c_str(), r.name.c_str(),
                r.atoms[i].name.c_str(), r.atoms[j].name.c_str(), d);
        }
}

const ModelAtom* ModelResidue::endAtom(const char* atomName) const {
  for (const ModelAtom& a : endAtoms)
    if (a.name == atomName) return &a;
  return nullptr;
}

std::vector<ChainSegment> chainSegments(const StructureModel& model, const int* chainIndices, int count,
                                        std::vector<int>* firstSegment) {
  std::vector<ChainSegment> segments;
  // The list starts as [0], and each chain then appends the running segment count. Chains of 2 and
  // 1 segments give [0, 2, 3], so chain i spans [firstSegment[i], firstSegment[i+1]).
  firstSegment->assign(1, 0);
  for (int i = 0; i < count; ++i) {
    const ModelChain& chain = model.chains[(size_t)chainIndices[i]];
    const int n = (int)chain.residues.size();
    int start = 0;
    // r runs up to n so that r == n closes the last segment. With n = 5 and a break before residue
    // 3, this gives {0,3} and {3,2}. A break flag on residue 0 is never read.
    for (int r = 1; r <= n; ++r) {
      if (r < n && !chain.residues[(size_t)r].breakBefore) continue;
      // The segment keeps a pointer into model.chains, valid only while that vector is not
      // reallocated.
      segments.push_back({&chain, start, r - start});
      start = r;
    }
    // An empty chain runs no loop step, so it gets its own empty segment and keeps one entry in
    // firstSegment.
    if (n == 0) segments.push_back({&chain, 0, 0});
    firstSegment->push_back((int)segments.size());
  }
  return segments;
}
