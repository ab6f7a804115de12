// The backbone fragment library of the all-atom reconstruction: every
// nucleotide with both neighbours linked (one chain per cluster) gives its
// sugar-phosphate backbone and its match points in the frame of its P, C4'
// and C1' (build/AllAtom.hpp); the fragments are clustered greedily on the
// match points, and each cluster is written as the member nearest its mean.
#include <algorithm>
#include <cmath>
#include <set>

#include "Potentials.hpp"
#include "build/AllAtom.hpp"

namespace {

// Two fragments are one cluster when their match points, in the fragment
// frame, are within this root-mean-square distance.
constexpr double kClusterRadius = 0.45;  // Å
// A cluster of fewer members is not written (a conformation seen once may
// be an error of its structure).
constexpr int kMinMembers = 2;
constexpr double kLinkGate = 2.0;  // Å, O3'-P of linked nucleotides

double matchDistance2(const BackboneFragment& a, const BackboneFragment& b) {
  double sum = 0.0;
  for (int k = 0; k < N_MATCH_POINTS; ++k) sum += a.match[(size_t)k].squaredDistance(b.match[(size_t)k]);
  return sum / N_MATCH_POINTS;
}

bool linked(const RnaResidueRead& a, const RnaResidueRead& b) {
  return a.hasO3 && b.hasP && a.O3.distance(b.P) < kLinkGate;
}

}  // namespace

class FragmentStatistics {
 public:
  std::set<int> clusters;  // clusters whose fragments were taken
  std::vector<BackboneFragment> fragments;

  void addStructure(const StructureRead& st, Manifest* manifest) {
    for (const RnaChainRead& chain : st.rnaChains) {
      if (chain.cluster >= 0 && clusters.count(chain.cluster)) continue;
      const size_t before = fragments.size();
      const std::vector<RnaResidueRead>& r = chain.residues;
      for (size_t i = 1; i + 1 < r.size(); ++i) {
        const RnaResidueRead &a = r[i - 1], &b = r[i], &c = r[i + 1];
        if (!a.complete || !b.complete || !c.complete || !b.hasBackbone || !linked(a, b) || !linked(b, c))
          continue;
        BackboneFragment f;
        if (makeBackboneFragment({a.C4, b.P, b.C4, b.backbone[11], b.N, c.P}, b.backbone, 1.0, &f))
          fragments.push_back(f);
      }
      if (fragments.size() == before) continue;
      clusters.insert(chain.cluster);
      manifest->add("fragments\t" + st.path + "\t" + chain.chainId + "\tcluster " +
                    std::to_string(chain.cluster) + "\tnucleotides " +
                    std::to_string(fragments.size() - before));
    }
  }

  bool write(const std::string& outDir, Manifest* manifest, std::string* readme) {
    // Greedy clusters in input order: a fragment joins the first leader
    // within the radius, or leads a cluster of its own.
    const double radius2 = kClusterRadius * kClusterRadius;
    std::vector<size_t> leaders;
    std::vector<std::vector<size_t>> members;
    for (size_t i = 0; i < fragments.size(); ++i) {
      size_t k = 0;
      while (k < leaders.size() && matchDistance2(fragments[i], fragments[leaders[k]]) > radius2) ++k;
      if (k == leaders.size()) {
        leaders.push_back(i);
        members.emplace_back();
      }
      members[k].push_back(i);
    }
    // Each cluster of enough members: the member nearest the mean of its
    // match points, weighted by the cluster's size; the largest first.
    std::vector<std::pair<size_t, size_t>> kept;  // (cluster, member written)
    for (size_t k = 0; k < leaders.size(); ++k) {
      if ((int)members[k].size() < kMinMembers) continue;
      BackboneFragment mean;
      for (size_t m : members[k])
        for (int p = 0; p < N_MATCH_POINTS; ++p)
          mean.match[(size_t)p] =
              mean.match[(size_t)p] + fragments[m].match[(size_t)p] / (double)members[k].size();
      size_t best = members[k][0];
      for (size_t m : members[k])
        if (matchDistance2(fragments[m], mean) < matchDistance2(fragments[best], mean)) best = m;
      kept.emplace_back(k, best);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const auto& x, const auto& y) {
      return members[x.first].size() > members[y.first].size();
    });
    BackboneFragmentLibrary library;
    for (const auto& k : kept) {
      library.fragments.push_back(fragments[k.second]);
      library.fragments.back().weight = (double)members[k.first].size();
    }
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "Sugar-phosphate backbone fragments of the all-atom reconstruction (build/AllAtom.hpp).\n"
        "%zu nucleotides with both neighbours linked (O3'-P < %.1f A), one chain per cluster;\n"
        "greedy clusters of match-point RMS %.2f A; %zu clusters, %zu of %d members or more written.\n"
        "Per fragment: its weight (members), then C4'(i-1), P, C4', C1', N9/N1, P(i+1) and the\n"
        "atoms P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' O2' C1' in the frame of P, C4', C1' (A).",
        fragments.size(), kLinkGate, kClusterRadius, leaders.size(), library.fragments.size(), kMinMembers);
    OutputFile f;
    f.open(outDir + "/" + kBackboneFragmentsFile);
    f.write(formatBackboneFragments(library, buf));
    f.close();
    std::snprintf(buf, sizeof buf, "fragments\t%zu nucleotides\t%zu clusters\t%zu written", fragments.size(),
                  leaders.size(), library.fragments.size());
    manifest->add(buf);
    std::snprintf(buf, sizeof buf,
                  "\n## backbone_fragments.data\n\nThe sugar-phosphate backbones the all-atom reconstruction "
                  "(`Quillonp_trafl2pdbs ... AA`) places on the beads: %zu nucleotides with both neighbours "
                  "linked, one chain per cluster, clustered greedily on their match points (RMS %.2f A); the "
                  "%zu clusters of %d members or more, each as its member nearest the cluster's mean.\n",
                  fragments.size(), kClusterRadius, library.fragments.size(), kMinMembers);
    *readme += buf;
    return true;
  }
};

FragmentStatistics* newFragmentStatistics() { return new FragmentStatistics(); }
void fragmentsAddStructure(FragmentStatistics* s, const StructureRead& st, Manifest* manifest) {
  s->addStructure(st, manifest);
}
bool fragmentsWrite(FragmentStatistics* s, const std::string& outDir, Manifest* manifest,
                    std::string* readme) {
  return s->write(outDir, manifest, readme);
}
void deleteFragmentStatistics(FragmentStatistics* s) { delete s; }
