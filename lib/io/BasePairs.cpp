// Canonical base pairs from hydrogen-bond distances, and their dot-bracket.
#include "io/BasePairs.hpp"

#include <algorithm>
#include <cstring>

namespace {

struct Candidate {
  int first, second;
  double meanBond;  // Å
};

const ModelAtom* byRole(const ModelResidue& residue, const char* name) {
  const ModelAtom* atom = nullptr;
  residue.countAtoms(name, &atom);
  return atom;
}

// The hydrogen bonds of a canonical pair: atoms of the first residue (G or
// A) and of the second, and how many of them must be made.
struct PairRule {
  char first, second;
  const char* bonds[3][2];
  int count;
  int needed;
};

const PairRule v_pairRules[] = {
    {'G', 'C', {{"N1", "N3"}, {"N2", "O2"}, {"O6", "N4"}}, 3, 2},
    {'A', 'U', {{"N1", "N3"}, {"N6", "O4"}, {"", ""}}, 2, 2},
    {'G', 'U', {{"N1", "O2"}, {"O6", "N3"}, {"", ""}}, 2, 2},
};

// The mean length of the bonds made when residues a and b (parents pa, pb)
// pair canonically; negative when they do not.
double canonicalBonds(const ModelResidue& a, char pa, const ModelResidue& b, char pb) {
  for (const PairRule& rule : v_pairRules) {
    const ModelResidue* x = nullptr;
    const ModelResidue* y = nullptr;
    if (pa == rule.first && pb == rule.second) {
      x = &a;
      y = &b;
    } else if (pb == rule.first && pa == rule.second) {
      x = &b;
      y = &a;
    } else {
      continue;
    }
    int made = 0;
    double sum = 0.0;
    for (int k = 0; k < rule.count; ++k) {
      const ModelAtom* u = byRole(*x, rule.bonds[k][0]);
      const ModelAtom* v = byRole(*y, rule.bonds[k][1]);
      if (!u || !v) continue;
      const double d = u->position.distance(v->position);
      if (d <= MAX_HBOND) {
        ++made;
        sum += d;
      }
    }
    return made >= rule.needed ? sum / made : -1.0;
  }
  return -1.0;
}

bool crosses(const BasePair& p, const BasePair& q) {
  return (p.first < q.first && q.first < p.second && p.second < q.second) ||
         (q.first < p.first && p.first < q.second && q.second < p.second);
}

}  // namespace

std::vector<ChainSequence> rnaChainSequences(const StructureModel& model) {
  std::vector<ChainSequence> chains;
  for (const ModelChain& chain : model.chains) {
    ChainSequence c{chain.id, ""};
    for (const ModelResidue& residue : chain.residues) {
      const std::string& name = residue.standard();
      if (name.size() != 1 || !std::strchr("ACGU", name[0])) {
        c.sequence.clear();
        break;
      }
      c.sequence += name;
    }
    if (!c.sequence.empty()) chains.push_back(c);
  }
  return chains;
}

std::vector<BasePair> canonicalPairs(const StructureModel& model) {
  // The nucleotides of the RNA chains in order, with their parents.
  std::vector<const ModelResidue*> residues;
  std::string parents;
  std::vector<int> chainOf;
  for (const ModelChain& chain : model.chains) {
    std::vector<const ModelResidue*> own;
    std::string letters;
    bool rna = !chain.residues.empty();
    for (const ModelResidue& residue : chain.residues) {
      const std::string& name = residue.standard();
      if (name.size() != 1 || !std::strchr("ACGU", name[0])) {
        rna = false;
        break;
      }
      own.push_back(&residue);
      letters += name;
    }
    if (!rna) continue;
    residues.insert(residues.end(), own.begin(), own.end());
    parents += letters;
    chainOf.insert(chainOf.end(), own.size(), (int)(chainOf.empty() ? 0 : chainOf.back() + 1));
  }

  // Candidates: pairs whose glycosidic nitrogens are near enough to pair
  // (about 9 Å in a Watson-Crick pair).
  std::vector<Candidate> candidates;
  const int n = (int)residues.size();
  std::vector<const ModelAtom*> glycosidic(n);
  for (int i = 0; i < n; ++i)
    glycosidic[i] = byRole(*residues[i], parents[i] == 'A' || parents[i] == 'G' ? "N9" : "N1");
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // Within a chain a hairpin loop holds at least three nucleotides.
      if (chainOf[i] == chainOf[j] && j - i < 4) continue;
      if (!glycosidic[i] || !glycosidic[j] ||
          glycosidic[i]->position.distance(glycosidic[j]->position) > 12.0)
        continue;
      // The sugars as far apart as in a Watson-Crick pair (C1'-C1' 10.5 A):
      // a Hoogsteen or sugar-edge pair of the same bases brings them closer.
      const ModelAtom* ci = byRole(*residues[i], "C1'|C1*");
      const ModelAtom* cj = byRole(*residues[j], "C1'|C1*");
      if (ci && cj) {
        const double d = ci->position.distance(cj->position);
        if (d < MIN_C1_C1 || d > MAX_C1_C1) continue;
      }
      const double bonds = canonicalBonds(*residues[i], parents[i], *residues[j], parents[j]);
      if (bonds > 0.0) candidates.push_back(Candidate{i, j, bonds});
    }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.meanBond < b.meanBond; });
  std::vector<bool> taken(n, false);
  std::vector<BasePair> pairs;
  for (const Candidate& c : candidates) {
    if (taken[c.first] || taken[c.second]) continue;
    taken[c.first] = taken[c.second] = true;
    pairs.push_back(BasePair{c.first, c.second, '('});
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const BasePair& a, const BasePair& b) { return a.first < b.first; });

  // Bracket kinds.
  static const char kinds[] = "([{<";
  std::vector<BasePair> kept;
  for (BasePair p : pairs) {
    for (const char* kind = kinds; *kind; ++kind) {
      bool free = true;
      for (const BasePair& q : kept)
        if (q.bracket == *kind && crosses(p, q)) {
          free = false;
          break;
        }
      if (free) {
        p.bracket = *kind;
        kept.push_back(p);
        break;
      }
    }
  }
  return kept;
}

std::string dotBracketOf(const std::vector<BasePair>& pairs, const std::vector<ChainSequence>& chains) {
  std::string text;
  for (const ChainSequence& chain : chains) text += std::string(chain.sequence.size(), '.');
  for (const BasePair& p : pairs) {
    const char* open = std::strchr("([{<", p.bracket);
    text[(size_t)p.first] = p.bracket;
    text[(size_t)p.second] = ")]}>"[open ? open - "([{<" : 0];
  }
  std::string joined;
  size_t at = 0;
  for (size_t c = 0; c < chains.size(); ++c) {
    if (c > 0) joined += '&';
    joined += text.substr(at, chains[c].sequence.size());
    at += chains[c].sequence.size();
  }
  return joined;
}
