// The builder's baseline on validate chains: how far a start model built from
// the true secondary structure lies from the experimental structure.
#include "Baseline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "TrainingStructures.hpp"
#include "build/StartModelBuilder.hpp"
#include "core/Superposition.hpp"

namespace {

// Chains outside 20-100 nucleotides are not measured.
const int kMinLength = 20, kMaxLength = 100;

// The largest set of pairs among partner that do not cross (every
// nucleotide in at most one pair), ties to the earlier pairs.
std::vector<std::pair<int, int>> nestedPairs(const std::vector<int>& partner) {
  const int n = (int)partner.size();
  // best[i][j]: most pairs within i..j (j < i: none).
  std::vector<std::vector<int>> best((size_t)n + 1, std::vector<int>((size_t)n + 1, 0));
  // at treats an empty range as zero pairs. The table is n+1 wide, so i+1 and k+1 reaching n stay
  // in range, and with n at 0 nothing is filled and no pair is returned.
  auto at = [&](int i, int j) { return i > j ? 0 : best[(size_t)i][(size_t)j]; };
  for (int i = n - 1; i >= 0; --i)
    for (int j = i; j < n; ++j) {
      int v = at(i + 1, j);
      // Only the lower end opens a pair, so a partner not above i, as for an unpaired nucleotide,
      // adds nothing.
      const int k = partner[(size_t)i];
      // E.g. with partner {3,2,1,0}, best[1][2] is 1 from pair 1-2, so best[0][3] = 1 + 1 + 0 = 2.
      if (k > i && k <= j) v = std::max(v, 1 + at(i + 1, k - 1) + at(k + 1, j));
      best[(size_t)i][(size_t)j] = v;
    }
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::pair<int, int>> stack = {{0, n - 1}};
  while (!stack.empty()) {
    const int i = stack.back().first, j = stack.back().second;
    stack.pop_back();
    if (i > j) continue;
    const int k = partner[(size_t)i];
    // The traceback takes pair (i, k) whenever it reaches the optimum, which gives ties to the
    // earlier pair. With partner {2,3,0,1}, the crossing pairs 0-2 and 1-3 both give 1, and 0-2 is
    // kept.
    if (k > i && k <= j && at(i, j) == 1 + at(i + 1, k - 1) + at(k + 1, j)) {
      pairs.push_back({i, k});
      stack.push_back({k + 1, j});
      // The inner range is popped first; the order in which pairs are found does not matter, since
      // they are sorted afterwards.
      stack.push_back({i + 1, k - 1});
    } else {
      stack.push_back({i + 1, j});
    }
  }
  // Pairs are sorted by their lower index.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Drops pairs that close a hairpin loop of fewer than 3 nucleotides, which
// the builder refuses, until none is left.
void dropShortHairpins(std::vector<std::pair<int, int>>* pairs) {
  // Each pass removes at most one pair and then starts over, because removing a pair can expose
  // the one around it. For example, pairs (3,6) and (4,5) first lose (4,5), a loop of 0, and then
  // (3,6), whose loop of 2 now closes the hairpin.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t k = 0; k < pairs->size() && !dropped; ++k) {
      const int i = (*pairs)[k].first, j = (*pairs)[k].second;
      bool inner = false;
      // A pair closes a hairpin when no pair starts strictly inside it.
      for (const auto& p : *pairs) inner = inner || (p.first > i && p.first < j);
      if (!inner && j - i - 1 < 3) {
        pairs->erase(pairs->begin() + (long)k);
        dropped = true;
      }
    }
  }
}

// RMSDs after superposition, over C4' alone and over every bead.
struct Deviation {
  double c4 = 0.0, all = 0.0;
};

// Residue k of the model's first chain is taken to match nucleotide k, and its atom b to bead b.
Deviation deviation(const StructureModel& model, const std::vector<TrainingNucleotide>& chain) {
  std::vector<Point3D> builtC4, trueC4, builtAll, trueAll;
  const std::vector<ModelResidue>& residues = model.chains[0].residues;
  for (size_t k = 0; k < chain.size(); ++k)
    for (int b = 0; b < N_BEADS; ++b) {
      // A nucleotide without P leaves that bead out of both lists, which keeps them paired point
      // for point.
      if (b == BEAD_P && !chain[k].hasP) continue;
      builtAll.push_back(residues[k].atoms[(size_t)b].position);
      trueAll.push_back(chain[k].beads[(size_t)b]);
      if (b == BEAD_C4) {
        builtC4.push_back(builtAll.back());
        trueC4.push_back(trueAll.back());
      }
    }
  return {superposedRmsd(builtC4, trueC4), superposedRmsd(builtAll, trueAll)};
}

// Sorts a copy. An even count averages the middle two, e.g. {1,2,3,4} gives 2.5, and an empty list
// gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.empty() ? 0.0 : (v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]));
}

double mean(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  // An empty list gives 0 rather than a division by zero.
  return v.empty() ? 0.0 : s / (double)v.size();
}

}  // namespace

int measureBaseline(const std::string& folder, const BuildTemplates& templates, bool validate) {
  const std::vector<TrainingChain> table = readTrainingChains(folder);
  // Validate clusters with a chain of the length range, in cluster order.
  std::map<int, std::vector<TrainingChain>> clusters;
  // With validate set, only chains not marked derive are kept, and the reverse otherwise; the map
  // orders the clusters by ascending number.
  for (const TrainingChain& c : table)
    if (c.derive != validate && c.length >= kMinLength && c.length <= kMaxLength)
      clusters[c.cluster].push_back(c);
  printf("# builder baseline on the %s clusters of %s with a chain of %d-%d nt%s\n",
         validate ? "validate" : "derive", folder.c_str(), kMinLength, kMaxLength,
         validate ? "" : " (in-sample: the templates come from them)");
  printf("# RMSD (A) after superposition of the model built from the chain's own nested canonical pairs\n");
  printf(
      "# (paired) and from no pairs (unpaired), over C4' and over all five beads; build time of the "
      "paired\n");
  printf("# model (ms)\n");
  printf("%-7s  %-28s %-5s %4s %5s  %8s %8s  %8s %8s  %7s\n", "cluster", "file", "chain", "nt", "pairs",
         "C4'", "all", "C4'(un)", "all(un)", "ms");
  std::vector<double> c4, all, c4Unpaired, allUnpaired, times;
  int skipped = 0;
  for (const auto& cluster : clusters) {
    bool done = false;
    std::string why;  // of the first chain, when none reads whole
    // The first chain of a cluster that reads whole is measured, and the rest of the cluster is
    // skipped.
    for (const TrainingChain& c : cluster.second) {
      TrainingStructure st = readTrainingStructure(folder + "/" + c.path, {c.chain});
      const std::vector<TrainingNucleotide>& chain = st.chains[c.chain];
      // An empty text means the chain passed; any message makes it skip.
      char text[160] = "";
      if ((int)chain.size() != c.length)
        snprintf(text, sizeof(text), "%s %s: %zu of %d nucleotides complete", c.path.c_str(), c.chain.c_str(),
                 chain.size(), c.length);
      // The scan stops at the first missing link.
      for (size_t k = 0; k + 1 < chain.size() && !text[0]; ++k)
        if (!chain[k].linkedToNext)
          snprintf(text, sizeof(text), "%s %s: no link %d-%d", c.path.c_str(), c.chain.c_str(),
                   chain[k].number, chain[k + 1].number);
      if (text[0]) {
        if (why.empty()) why = text;
        continue;
      }
      SecondaryStructure ss;
      ss.chains.push_back(ChainSequence{c.chain, ""});
      // baseType indexes the letters "ACGU".
      for (const TrainingNucleotide& n : chain) ss.chains[0].sequence += "ACGU"[n.baseType];
      std::vector<std::pair<int, int>> pairs = nestedPairs(pairPartners(chain, true));
      dropShortHairpins(&pairs);
      // Copied before any pair is added, so unpaired keeps the sequence and has no pairs.
      SecondaryStructure unpaired = ss;
      for (const auto& p : pairs) ss.pairs.push_back(BasePair{p.first, p.second, '('});
      // Only the paired build is timed.
      const auto start = std::chrono::steady_clock::now();
      const StructureModel model = buildStartModel(ss, templates);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const Deviation d = deviation(model, chain), u = deviation(buildStartModel(unpaired, templates), chain);
      printf("%-7d  %-28s %-5s %4zu %5zu  %8.2f %8.2f  %8.2f %8.2f  %7.1f\n", c.cluster, c.path.c_str(),
             c.chain.c_str(), chain.size(), pairs.size(), d.c4, d.all, u.c4, u.all, ms);
      c4.push_back(d.c4);
      all.push_back(d.all);
      c4Unpaired.push_back(u.c4);
      allUnpaired.push_back(u.all);
      times.push_back(ms);
      done = true;
      break;
    }
    if (!done) {
      printf("# cluster %d: no chain of %d-%d nt reads whole (first: %s)\n", cluster.first, kMinLength,
             kMaxLength, why.c_str());
      ++skipped;
    }
  }
  // The number of measured chains is the size of any of the result lists.
  printf("# %zu chains measured, %d clusters without a whole chain\n", c4.size(), skipped);
  printf("# mean   %50s %8.2f %8.2f  %8.2f %8.2f  %7.1f\n", "", mean(c4), mean(all), mean(c4Unpaired),
         mean(allUnpaired), mean(times));
  printf("# median %50s %8.2f %8.2f  %8.2f %8.2f  %7.1f\n", "", median(c4), median(all), median(c4Unpaired),
         median(allUnpaired), median(times));
  return 0;
}
