// RNA tables: bond and flat-angle profiles, the eta-theta map, the conformer
// libraries, the base-base, base-backbone and base excluded-volume grids, the
// pairing ellipsoids, and the grids of protein pseudo-atoms around phosphates.
// Every frame, middle point, local coordinate and torsion comes from the
// library's nucleotide, as the energy that reads the tables computes them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Potentials.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

namespace {

const char kBaseLetters[] = "ACGU";
const double kTwoPi = 6.283185307179586;

// Gates the energy applies (squared distances, Å²; height limit, Å).
const double kContactNN2 = 289.0;  // nitrogens, for any base-base contact
const double kContactMB2 = 225.0;  // middle points, for the contact table
// Base-base grid cells are non-zero only when every point of the cell lies
// within this MB-MB distance: the nitrogens of such a pair are then closer
// than 17 Å (MB lies at most 1.9 Å from its nitrogen), so the incremental
// update, which visits only pairs inside both gates, sees every pair the full
// sum scores.
const double kBaseBaseRadius = 13.0;
const double kEnergyNN2 = 225.0;  // nitrogens, for the base-backbone terms
const double kHeightLimit = 6.0;
// Squared MB cut-off per base type of the base-backbone terms: 9 Å for A, C and U, and 10 Å for G.
const double kBaseBackboneCut2[4] = {81.0, 81.0, 100.0, 81.0};
// Squared MB-MB cut-offs indexed 4 * ta + tb. They are 9.1 Å when both bases are A or G, 7.9 Å for
// A or G against C or U, 8.2 Å for C or U against A or G, and 7.0 Å when both are C or U.
const double kExVolCut2[16] = {82.81, 62.41, 82.81, 62.41, 67.24, 49.0, 67.24, 49.0,
                               82.81, 62.41, 82.81, 62.41, 67.24, 49.0, 67.24, 49.0};
// Phosphate shell of the RNA-protein term (squared, Å²).
const double kProteinInner2 = 13.0, kProteinOuter2 = 100.0;

// Derivation parameters.
const double kSippl = 1.0 / 50.0;
const double kSmoothBins = 1.0;
const double kGridBin = 1.0;           // Å
const double kBaseBaseCapPos = 2.0;    // kT
const double kBackboneCapPos = 2.0;    // kT
const double kExVolCap = 4.0;          // kT per atom lookup
const double kExVolRadius = 7.0;       // Å: repulsion only this close to MB
const double kProteinRnaCapPos = 2.0;  // kT
const double kEtaThetaCap = 8.0;       // kT
const double kAngleCap = 15.0;         // kT

struct Sample {
  double x, w;
};

// One usable nucleotide of a file.
struct NucleotideRef {
  Nucleotide_Base3Atoms* nt;
  int chain;  // index in the file's chain list
  int index;  // position in the chain's residue list
  double weight;
};

// Centred on zero; for example halfWidth 15 with 1 Å bins gives 30 bins from -15 Å, and halfWidth
// 10 gives 20 bins from -10 Å.
Axis gridAxis(double halfWidth, double bin) {
  Axis a;
  a.bins = (int)std::lround(2.0 * halfWidth / bin);
  a.binWidth = bin;
  a.lower = -0.5 * a.bins * bin;
  return a;
}

// Weighted median and 1.4826 x median absolute deviation of the samples.
void robustMeanSigma(std::vector<Sample> s, double* mu, double* sigma) {
  // Sorts in place and returns the first sample at which the cumulative weight reaches half the
  // total. For example x = {1, 2, 10} with equal weights gives 2. An empty list gives 0.
  auto wmedian = [](std::vector<Sample>& v) {
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
    double tot = 0.0;
    for (const Sample& e : v) tot += e.w;
    double acc = 0.0;
    for (const Sample& e : v) {
      acc += e.w;
      if (acc >= 0.5 * tot) return e.x;
    }
    return v.empty() ? 0.0 : v.back().x;
  };
  *mu = wmedian(s);
  for (Sample& e : s) e.x = std::fabs(e.x - *mu);
  *sigma = 1.4826 * wmedian(s);
  if (*sigma < 1e-3) *sigma = 1e-3;
}

// Returns 0 for an empty list or a zero total weight.
double weightedMean(const std::vector<Sample>& s) {
  double a = 0.0, w = 0.0;
  for (const Sample& e : s) {
    a += e.x * e.w;
    w += e.w;
  }
  return w > 0.0 ? a / w : 0.0;
}

}  // namespace

class RnaStatistics {
 public:
  std::vector<Sample> distPC, distCP, anglePCP, angleCPC;
  CountTable etaTheta;
  // baseBase is indexed 4 * ta + tb: MB of base tb in the frame of base ta. baseC4, baseP and
  // exVol are indexed by the base type whose frame they use.
  CountTable baseBase[16], baseC4[4], baseP[4], exVol[4];
  // One phosphate-frame grid per protein pseudo-atom type 0-63.
  CountTable proteinRna[64];
  std::vector<std::string> conformers[4];
  // Matched by cluster number, so once a chain of a cluster has given conformer lines, later
  // chains of that cluster give none.
  std::set<int> conformerClusters;  // clusters that gave their conformers
  // In-plane MB points (|y| < 2 Å, 3.5-8.5 Å from the origin) with their weights, per ordered type
  // pair; these feed the ellipsoid fit.
  std::vector<std::pair<Point3D, double>> pairPoints[16];
  double nucleotidesUsed = 0.0, weightUsed = 0.0;
  long nucleotidesSkipped = 0, chainSegments = 0;
  long proteinRnaObservations = 0;

  RnaStatistics() {
    Axis t;
    t.lower = 0.0;
    t.bins = 36;
    t.binWidth = kTwoPi / t.bins;
    t.periodic = true;
    etaTheta = CountTable({t, t});
    Axis bb = gridAxis(15.0, kGridBin), bk = gridAxis(10.0, kGridBin);
    for (auto& g : baseBase) g = CountTable({bb, bb, bb});
    for (int i = 0; i < 4; ++i) {
      baseC4[i] = CountTable({bk, bk, bk});
      baseP[i] = CountTable({bk, bk, bk});
      exVol[i] = CountTable({bk, bk, bk});
    }
    for (auto& g : proteinRna) g = CountTable({bk, bk, bk});
  }

  void addStructure(const StructureRead& st, Manifest* manifest);
  bool write(const std::string& outDir, Manifest* manifest, std::string* readme);

 private:
  void addPairs(const std::vector<NucleotideRef>& nts);
  void addProtein(const std::vector<NucleotideRef>& nts, const StructureRead& st);
};

// Two residues are linked when the O3' of the first lies within 2.0 Å of the
// P of the second (within 5.0 Å of C4' when the file has no O3').
static bool linked(const RnaResidueRead& a, const RnaResidueRead& b) {
  // Without a P on the second residue the two are never linked. Without an O3' the fallback needs
  // the first residue complete, since its C4' is only read then.
  if (!b.hasP) return false;
  if (a.hasO3) return a.O3.distance(b.P) < 2.0;
  return a.complete && a.C4.distance(b.P) < 5.0;
}

void RnaStatistics::addStructure(const StructureRead& st, Manifest* manifest) {
  // Nucleotide arrays: one per linked run of complete nucleotides, with a
  // dummy that carries the next residue's P when the run is linked to it.
  std::vector<std::unique_ptr<Nucleotide_Base3Atoms[]>> arrays;
  std::vector<NucleotideRef> nts;
  for (size_t c = 0; c < st.rnaChains.size(); ++c) {
    const RnaChainRead& chain = st.rnaChains[c];
    const std::vector<RnaResidueRead>& r = chain.residues;
    const int n = (int)r.size();
    bool representative = conformerClusters.count(chain.cluster) == 0;
    bool gaveConformers = false;
    int i = 0;
    // Splits the chain into runs. For example complete, complete, incomplete, complete with every
    // pair linked gives the runs 0-1 and 3, and the skipped count grows by one.
    while (i < n) {
      if (!r[i].complete) {
        ++nucleotidesSkipped;
        ++i;
        continue;
      }
      int j = i;
      while (j + 1 < n && r[j + 1].complete && linked(r[j], r[j + 1])) ++j;
      const int len = j - i + 1;
      // The run stopped while linked to j + 1, so that residue is incomplete but has a P, and the
      // P is carried by the extra element at index len.
      bool dummyP = j + 1 < n && linked(r[j], r[j + 1]);
      // len + 1 elements: the last one is the dummy that holds the following P, if any.
      std::unique_ptr<Nucleotide_Base3Atoms[]> arr(new Nucleotide_Base3Atoms[len + 1]);
      for (int k = 0; k < len; ++k) {
        const RnaResidueRead& res = r[i + k];
        Nucleotide_Base3Atoms& nt = arr[k];
        nt.baseType = res.baseType;
        nt.atomP.coords = res.P;
        nt.atomC4.coords = res.C4;
        nt.atomNitrogen.coords = res.N;
        nt.atomC2.coords = res.C2;
        nt.atomC4C6.coords = res.C4C6;
        nt.prev = k > 0 ? &arr[k - 1] : nullptr;
        // The last real nucleotide points at the dummy only when dummyP is true; otherwise its
        // next is null and it gives no bond samples.
        nt.next = (k + 1 < len || dummyP) ? &arr[k + 1] : nullptr;
      }
      // baseType -1 marks the dummy, which is never initialised or pushed to nts; a nucleotide
      // whose next has a negative type stops after the P-C4' samples.
      arr[len].baseType = -1;
      arr[len].prev = &arr[len - 1];
      if (dummyP) arr[len].atomP.coords = r[j + 1].P;
      for (int k = 0; k < len; ++k) arr[k].initialize();
      ++chainSegments;

      const double w = chain.weight;
      for (int k = 0; k < len; ++k) {
        Nucleotide_Base3Atoms& nt = arr[k];
        nts.push_back({&nt, (int)c, i + k, w});
        nucleotidesUsed += 1.0;
        weightUsed += w;
        // The bond vectors exist only for a nucleotide followed by a P (the
        // energy measures no bond of the others either).
        if (!nt.next) continue;
        // Each sample carries the chain weight, so a cluster of k chains adds k × 1/k, that is,
        // one unit in all.
        distPC.push_back({nt.vecPC.length(), w});
        distCP.push_back({nt.vecCP.length(), w});
        double cosPCP = nt.vecPC.dot(nt.vecCP) / (nt.vecPC.length() * nt.vecCP.length());
        // Records π minus the angle between the two bond vectors; for example vectors 60° apart
        // give 2.094 rad (120°).
        anglePCP.push_back({M_PI - fastArccos(cosPCP), w});
        if (nt.next->baseType < 0) continue;
        const Nucleotide_Base3Atoms* nx = nt.next;
        // The angle at the next P needs the next nucleotide's P-C4' vector,
        // which exists only when a P follows that nucleotide too.
        if (nx->next) {
          double cosCPC = nt.vecCP.dot(nx->vecPC) / (nt.vecCP.length() * nx->vecPC.length());
          angleCPC.push_back({M_PI - fastArccos(cosCPC), w});
        }
        // Eta, theta and the conformer lines need both a previous nucleotide and a real next one.
        if (!nt.prev) continue;
        const double eta = nt.calcAngleEta(), theta = nt.calcAngleTheta();
        const double et[2] = {eta, theta};
        etaTheta.add(et, w);
        if (representative) {
          char line[256];
          // Eleven numbers: eta and theta in radians, then the local x, y and z of the glycosidic
          // nitrogen, of C2 and of C4/C6.
          std::snprintf(line, sizeof line, "%.4f %.4f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f", eta,
                        theta, nt.nitrogenLocal.x, nt.nitrogenLocal.y, nt.nitrogenLocal.z, nt.C2Local.x,
                        nt.C2Local.y, nt.C2Local.z, nt.C4C6Local.x, nt.C4C6Local.y, nt.C4C6Local.z);
          conformers[nt.baseType].push_back(line);
          gaveConformers = true;
        }
      }
      arrays.push_back(std::move(arr));
      i = j + 1;
    }
    // Inserted only after the whole chain, so every run of this chain contributes lines, and later
    // chains of the cluster are no longer representative.
    if (gaveConformers) conformerClusters.insert(chain.cluster);
    if (gaveConformers)
      manifest->add("conformers\t" + st.path + "\t" + chain.chainId + "\tcluster " +
                    std::to_string(chain.cluster));
  }
  // Pairs are formed across all RNA chains of the file, which is why every run is collected in nts
  // first.
  addPairs(nts);
  if (!st.proteinChains.empty()) addProtein(nts, st);
}

// Visits ordered pairs, so each unordered pair is seen twice, once in each base's frame, and both
// frames get their entries.
void RnaStatistics::addPairs(const std::vector<NucleotideRef>& nts) {
  for (const NucleotideRef& ra : nts) {
    Nucleotide_Base3Atoms* a = ra.nt;
    if (!a->next) continue;  // no pairing frame
    const int ta = a->baseType;
    for (const NucleotideRef& rb : nts) {
      if (rb.nt == a) continue;
      Nucleotide_Base3Atoms* b = rb.nt;
      const int tb = b->baseType;
      const double nn2 = a->atomNitrogen.coords.squaredDistance(b->atomNitrogen.coords);
      if (nn2 >= kContactNN2) continue;
      // Within a chain the chain's weight; across chains the geometric mean, for example weights
      // 0.5 and 0.125 give 0.25.
      const double w = ra.chain == rb.chain ? ra.weight : std::sqrt(ra.weight * rb.weight);
      const double mb2 = a->atomMB.coords.squaredDistance(b->atomMB.coords);
      Point3D p;
      if (mb2 < kContactMB2) {
        a->transfPointToLocalUsingParVectors(&p, &b->atomMB.coords);
        const double xyz[3] = {p.x, p.y, p.z};
        // y is the height above the base plane in a's frame; only |y| < 6 Å is kept, matching the
        // height limit the energy applies.
        if (std::fabs(p.y) < kHeightLimit) {
          baseBase[4 * ta + tb].add(xyz, w);
          const double r = p.length();
          if (std::fabs(p.y) < 2.0 && r > 3.5 && r < 8.5) pairPoints[4 * ta + tb].push_back({p, w});
        }
        if (mb2 < kExVolCut2[4 * ta + tb]) {
          const Point3D* atoms[4] = {&b->atomMB.coords, &b->atomNitrogen.coords, &b->atomC2.coords,
                                     &b->atomC4C6.coords};
          for (const Point3D* q : atoms) {
            Point3D l;
            a->transfPointToLocalUsingParVectors(&l, q);
            const double lx[3] = {l.x, l.y, l.z};
            exVol[ta].add(lx, w);
          }
        }
      }
      if (nn2 >= kEnergyNN2) continue;
      // index is the raw position in the chain's residue list, so two nucleotides with a skipped
      // residue between them count as far in sequence.
      const bool farInSequence = ra.chain != rb.chain || std::abs(ra.index - rb.index) > 1;
      if (!farInSequence) continue;
      const Point3D* backbone[2] = {&b->atomC4.coords, &b->atomP.coords};
      for (int k = 0; k < 2; ++k) {
        // The cut-off is measured from a's MB in space, before the point is transformed into a's
        // frame.
        if (backbone[k]->squaredDistance(a->atomMB.coords) >= kBaseBackboneCut2[ta]) continue;
        Point3D l;
        a->transfPointToLocalUsingParVectors(&l, backbone[k]);
        if (std::fabs(l.y) >= kHeightLimit) continue;
        const double lx[3] = {l.x, l.y, l.z};
        (k == 0 ? baseC4[ta] : baseP[ta]).add(lx, w);
      }
    }
  }
}

// Only nucleotides with a predecessor have a phosphate frame. The 20 Å C-alpha test skips whole
// residues before their pseudo-atoms are measured.
void RnaStatistics::addProtein(const std::vector<NucleotideRef>& nts, const StructureRead& st) {
  for (const NucleotideRef& ra : nts) {
    Nucleotide_Base3Atoms* a = ra.nt;
    if (!a->prev) continue;  // no phosphate frame
    const Point3D& P = a->atomP.coords;
    for (const ProteinChainRead& pc : st.proteinChains)
      for (const ProteinResidueRead& res : pc.residues) {
        if (!res.complete) continue;
        if (res.CA.squaredDistance(P) > 400.0) continue;
        for (size_t k = 0; k < res.psAtoms.size(); ++k) {
          const double d2 = res.psAtoms[k].squaredDistance(P);
          // The shell is from √13 Å, about 3.61 Å, to 10 Å from the P, and write applies the same
          // shell as its region.
          if (d2 <= kProteinInner2 || d2 >= kProteinOuter2) continue;
          Point3D l = a->transfPointToLocalUsingPhosVectors(res.psAtoms[k]);
          const double lx[3] = {l.x, l.y, l.z};
          proteinRna[res.psAtomTypes[k]].add(lx, ra.weight);
          ++proteinRnaObservations;
        }
      }
  }
}

// ---------------------------------------------------------------------------
// Energies.

namespace {

// Inverse Boltzmann of a 1-D profile against a reference density ref(bin);
// bins outside the well-sampled run around the mode continue the profile with
// the Gaussian of the robust mean and width, so that the ends stay steep.
std::vector<double> profile1D(const std::vector<Sample>& s, const Axis& ax, const std::vector<double>& ref,
                              double mu, double sigma, double cap) {
  CountTable t({ax});
  for (const Sample& e : s) {
    const double x[1] = {e.x};
    t.add(x, e.w);
  }
  t.smooth(kSmoothBins);
  const double tot = t.sum();
  std::vector<double> e(ax.bins, 0.0);
  // The mode is the bin of the largest ratio of counts to reference, not of raw counts.
  int mode = 0;
  for (int i = 0; i < ax.bins; ++i)
    if (t.counts[i] / ref[i] > t.counts[mode] / ref[mode]) mode = i;
  const double peak = t.counts[mode] / ref[mode];
  // A bin is reliable at 0.2 % of the peak ratio or more, so inside the run energies stay at or
  // below -ln(0.002), about 6.2 kT.
  auto reliable = [&](int i) { return tot > 0.0 && t.counts[i] / ref[i] >= 2e-3 * peak; };
  int lo = mode, hi = mode;
  while (lo > 0 && reliable(lo - 1)) --lo;
  while (hi + 1 < ax.bins && reliable(hi + 1)) ++hi;
  // Energies are relative to the peak, so the mode bin gets exactly 0.
  for (int i = lo; i <= hi; ++i) e[i] = -std::log((t.counts[i] / ref[i]) / peak);
  auto gauss = [&](int i) { return 0.5 * sqr((ax.center(i) - mu) / sigma); };
  // Beyond the run each bin adds the rise of the Gaussian over the edge bin's value, never less
  // than zero. For example with sigma 0.1 and the edge 2 sigma from mu, a bin 3 sigma away adds
  // 4.5 - 2 = 2.5 kT.
  for (int i = lo - 1; i >= 0; --i) e[i] = e[lo] + std::max(0.0, gauss(i) - gauss(lo));
  for (int i = hi + 1; i < ax.bins; ++i) e[i] = e[hi] + std::max(0.0, gauss(i) - gauss(hi));
  // Distance profiles pass 1e9, so in practice only the angle profiles are capped.
  for (double& v : e) v = std::min(v, cap);
  return e;
}

// Energies of a 3-D count table against a uniform density over the cells
// whose centres lie in the region: E = -ln((f + pc) / f_ref), f mixed with the
// pool by Sippl's rule; positive values capped; cells outside the region 0.
template <class Region>
std::vector<double> uniformReference3D(CountTable type, CountTable pool, Region inRegion, double capPos,
                                       double* observations) {
  // The tables are taken by value, so the smoothing does not alter the accumulated counts.
  type.smooth(kSmoothBins);
  pool.smooth(kSmoothBins);
  *observations = type.sum();
  std::vector<double> f = sipplMix(type, pool, kSippl);
  const Axis& a = type.axes[0];
  const int n = a.bins;
  std::vector<char> in(f.size(), 0);
  double nIn = 0.0, fIn = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        // Flat index with the last axis fastest; axis 0 is used for all three dimensions, so the
        // grids are assumed cubic.
        size_t idx = ((size_t)i * n + j) * n + k;
        if (inRegion(Point3D(a.center(i), a.center(j), a.center(k)))) {
          in[idx] = 1;
          nIn += 1.0;
          fIn += f[idx];
        }
      }
  std::vector<double> e(f.size(), 0.0);
  if (fIn <= 0.0) return e;
  // f is renormalised to the region, and the reference is uniform over its nIn cells. For example
  // nIn = 1000 gives fRef = 0.001, and a cell holding 0.2 % of the region's weight gets -ln(2.01),
  // about -0.70 kT.
  const double fRef = 1.0 / nIn, pc = 0.01 * fRef;
  for (size_t idx = 0; idx < f.size(); ++idx) {
    if (!in[idx]) continue;
    // Only positive energies are capped; cells outside the region keep 0.
    e[idx] = std::min(capPos, -std::log((f[idx] / fIn + pc) / fRef));
  }
  return e;
}

// Repulsive-only grid: zero wherever atoms are seen at a tenth of the mean
// density near the base or more; -ln of the depletion, capped, elsewhere
// within kExVolRadius of the middle point.
std::vector<double> repulsive3D(CountTable type, CountTable pool) {
  type.smooth(kSmoothBins);
  pool.smooth(kSmoothBins);
  std::vector<double> f = sipplMix(type, pool, kSippl);
  const Axis& a = type.axes[0];
  const int n = a.bins;
  double nIn = 0.0, fIn = 0.0;
  auto inner = [&](int i, int j, int k) {
    return Point3D(a.center(i), a.center(j), a.center(k)).length() < kExVolRadius;
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        if (inner(i, j, k)) {
          nIn += 1.0;
          fIn += f[((size_t)i * n + j) * n + k];
        }
  std::vector<double> e(f.size(), 0.0);
  if (fIn <= 0.0) return e;
  const double fMean = fIn / nIn;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        if (!inner(i, j, k)) continue;
        size_t idx = ((size_t)i * n + j) * n + k;
        // Zero once f reaches about a tenth of the mean. For example f = 0.01 × mean gives
        // -ln(0.011/0.1), about 2.2 kT, and f = 0 gives about 4.6 kT, which is capped at 4.
        double v = -std::log((f[idx] + 1e-3 * fMean) / (0.1 * fMean));
        e[idx] = std::min(kExVolCap, std::max(0.0, v));
      }
  return e;
}

// Symmetric 3x3 helpers for the ellipsoid fit.
struct Mat3 {
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// Inverse by the adjugate over the determinant; a determinant below 1e-12 returns false and leaves
// inv as it was.
bool invert(const Mat3& a, Mat3* inv) {
  const double(*m)[3] = a.m;
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::fabs(det) < 1e-12) return false;
  inv->m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv->m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv->m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv->m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv->m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv->m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv->m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv->m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv->m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return true;
}

// Largest eigenvalue of a symmetric positive matrix by power iteration.
double largestEigenvalue(const Mat3& a) {
  // Starts from a fixed vector. After 100 steps lambda is the norm of A v for the unit vector v; a
  // zero image returns 0.
  double v[3] = {1.0, 0.7, 0.4}, lambda = 0.0;
  for (int it = 0; it < 100; ++it) {
    double u[3];
    for (int i = 0; i < 3; ++i) u[i] = a.m[i][0] * v[0] + a.m[i][1] * v[1] + a.m[i][2] * v[2];
    double nrm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (nrm <= 0.0) return 0.0;
    for (int i = 0; i < 3; ++i) v[i] = u[i] / nrm;
    lambda = nrm;
  }
  return lambda;
}

std::string fmtPoint(const Point3D& p) { return fmt4(p.x) + " " + fmt4(p.y) + " " + fmt4(p.z); }

}  // namespace

bool RnaStatistics::write(const std::string& outDir, Manifest* manifest, std::string* readme) {
  const std::string rna = outDir + "/rna/";
  char buf[4096];
  bool ok = true;

  // 1-D profiles.
  struct Prof {
    const char* file;
    std::vector<Sample>* s;
    bool angle;
  } profs[4] = {{"dist_PC.data.new_hist", &distPC, false},
                {"dist_CP.data.new_hist", &distCP, false},
                {"angle_PCP.data.new_hist", &anglePCP, true},
                {"angle_CPC.data.new_hist", &angleCPC, true}};
  *readme += "## RNA profiles (data/rna/*.data.new_hist)\n\n";
  *readme += "| file | counts | reference | bins | training mean |\n|---|---|---|---|---|\n";
  for (const Prof& p : profs) {
    double mu = 0.0, sigma = 1.0;
    robustMeanSigma(*p.s, &mu, &sigma);
    Axis ax;
    std::vector<double> ref;
    // 90 bins of 2° on [0, π]. The reference cos(lo) - cos(hi) is the sphere area of each bin,
    // floored at 1e-6 so the division in profile1D stays finite.
    if (p.angle) {
      ax.lower = 0.0;
      ax.bins = 90;
      ax.binWidth = M_PI / ax.bins;
      for (int i = 0; i < ax.bins; ++i)
        ref.push_back(std::max(
            1e-6, std::cos(ax.lower + i * ax.binWidth) - std::cos(ax.lower + (i + 1) * ax.binWidth)));
    } else {
      // Bin width is a quarter of the robust sigma rounded to 0.005, and at least 0.01. For
      // example sigma 0.09 gives 0.0225, which rounds to 0.025.
      ax.binWidth = std::max(0.01, std::round(sigma / 4.0 / 0.005) * 0.005);
      // The mu ± 6 sigma range is snapped outward to whole multiples of the bin width, so the bin
      // edges are round numbers.
      const double lo = std::floor((mu - 6.0 * sigma) / ax.binWidth) * ax.binWidth;
      const double hi = std::ceil((mu + 6.0 * sigma) / ax.binWidth) * ax.binWidth;
      ax.lower = lo;
      ax.bins = (int)std::lround((hi - lo) / ax.binWidth);
      for (int i = 0; i < ax.bins; ++i) ref.push_back(sqr(ax.center(i)));
    }
    std::vector<double> e = profile1D(*p.s, ax, ref, mu, sigma, p.angle ? kAngleCap : 1e9);
    ok = ok && write1D(rna + p.file, ax, e);
    const double mean = weightedMean(*p.s);
    std::snprintf(buf, sizeof buf, "| %s | %zu | %s | %d x %.4f from %.4f | %.4f %s |\n", p.file, p.s->size(),
                  p.angle ? "uniform on the sphere (sin theta)" : "uniform in space (r^2)", ax.bins,
                  ax.binWidth, ax.lower, p.angle ? mean * 180.0 / M_PI : mean, p.angle ? "deg" : "A");
    *readme += buf;
    std::snprintf(buf, sizeof buf, "profile\t%s\tobservations %zu\tmean %.4f\trobust sigma %.4f", p.file,
                  p.s->size(), mean, sigma);
    manifest->add(buf);
  }

  // Eta-theta map.
  {
    CountTable t = etaTheta;
    t.smooth(kSmoothBins);
    const double tot = t.sum();
    // Uniform reference over the 36 × 36 = 1296 cells.
    const double fRef = 1.0 / t.size();
    std::vector<double> e(t.size(), 0.0);
    for (size_t i = 0; i < e.size(); ++i)
      e[i] = tot > 0.0 ? std::min(kEtaThetaCap, -std::log((t.counts[i] / tot + 0.01 * fRef) / fRef)) : 0.0;
    ok = ok && write2D(rna + "eta_theta.data.new_hist", t.axes[0], t.axes[1], e);
    std::snprintf(
        buf, sizeof buf,
        "\n## eta_theta.data.new_hist\n\n(eta, theta) of every nucleotide with both neighbours, %.1f "
        "weighted observations, 36 x 36 bins of 10 deg on [0, 2pi)^2, periodic Gaussian smoothing of one "
        "bin, reference uniform on the torus, pseudo-count 1 %% of the uniform frequency, capped at %.1f "
        "kT. The simulator scales it by 0.4 when loading.\n",
        tot, kEtaThetaCap);
    *readme += buf;
  }

  // Conformer libraries.
  for (int t = 0; t < 4; ++t) {
    std::string path = rna + kBaseLetters[t] + "_conformers";
    OutputFile f;
    f.open(path);
    // Each file starts with its line count, followed by the lines in the order the structures were
    // added.
    f.print("%zu\n", conformers[t].size());
    for (const std::string& l : conformers[t]) f.write(l + "\n");
    f.close();
    std::snprintf(buf, sizeof buf, "conformers\t%c\t%zu lines", kBaseLetters[t], conformers[t].size());
    manifest->add(buf);
  }
  std::snprintf(
      buf, sizeof buf,
      "\n## A/C/G/U_conformers\n\nOne line per nucleotide with both neighbours, from one chain per "
      "cluster (%zu clusters): eta, theta, then N9/N1, C2, C6/C4 in the C4' local frame. Lines: A %zu, C "
      "%zu, G %zu, U %zu.\n",
      conformerClusters.size(), conformers[0].size(), conformers[1].size(), conformers[2].size(),
      conformers[3].size());
  *readme += buf;

  // 3-D grids and their list.
  std::string list;
  // Written after each base-base grid name in the list; the other grids are listed with no scale.
  const double baseBaseScale = 0.5;
  *readme += "\n## 3-D grids (histograms3D_3.list)\n\n";
  *readme += "| grid | counts | weighted observations | scale |\n|---|---|---|---|\n";
  CountTable pool16 = baseBase[0];
  for (int i = 1; i < 16; ++i)
    for (size_t c = 0; c < pool16.size(); ++c) pool16.counts[c] += baseBase[i].counts[c];
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      double obs = 0.0;
      // For example a centre 12 Å from MB reaches 12.87 Å and is kept, while one at 12.2 Å reaches
      // 13.07 Å and is left at 0.
      auto region = [](const Point3D& c) {
        // c is the cell centre: its farthest corner is sqrt(3)/2 bins further.
        const double far = c.length() + 0.5 * std::sqrt(3.0) * kGridBin;
        return far < kBaseBaseRadius && std::fabs(c.y) < kHeightLimit;
      };
      std::vector<double> e = uniformReference3D(baseBase[4 * x + y], pool16, region, kBaseBaseCapPos, &obs);
      std::string name = std::string(1, kBaseLetters[x]) + kBaseLetters[y] + "3.hist";
      ok = ok && write3D(rna + name, baseBase[0].axes[0], e, 0.0);
      std::snprintf(buf, sizeof buf, "rna/%s %.2f\n", name.c_str(), baseBaseScale);
      list += buf;
      std::snprintf(buf, sizeof buf,
                    "| %s | MB of %c in the base frame of %c, |h| < 6, cells within 13 A | %.1f | %.2f |\n",
                    name.c_str(), kBaseLetters[y], kBaseLetters[x], obs, baseBaseScale);
      *readme += buf;
    }
  CountTable poolC4 = baseC4[0], poolP = baseP[0], poolEx = exVol[0];
  for (int i = 1; i < 4; ++i)
    for (size_t c = 0; c < poolC4.size(); ++c) {
      poolC4.counts[c] += baseC4[i].counts[c];
      poolP.counts[c] += baseP[i].counts[c];
      poolEx.counts[c] += exVol[i].counts[c];
    }
  for (int x = 0; x < 4; ++x) {
    const double cut2 = kBaseBackboneCut2[x];
    auto region = [cut2](const Point3D& c) {
      return c.squaredLength() < cut2 && std::fabs(c.y) < kHeightLimit;
    };
    const char* kinds[2] = {"-C4_3.hist", "-P_3.hist"};
    for (int k = 0; k < 2; ++k) {
      double obs = 0.0;
      std::vector<double> e = uniformReference3D(k == 0 ? baseC4[x] : baseP[x], k == 0 ? poolC4 : poolP,
                                                 region, kBackboneCapPos, &obs);
      std::string name = std::string(1, kBaseLetters[x]) + kinds[k];
      ok = ok && write3D(rna + name, baseC4[0].axes[0], e, 0.0);
      std::snprintf(buf, sizeof buf, "rna/%s\n", name.c_str());
      list += buf;
      std::snprintf(buf, sizeof buf,
                    "| %s | %s of nucleotides more than one position away, in the frame of %c | %.1f | 1 |\n",
                    name.c_str(), k == 0 ? "C4'" : "P", kBaseLetters[x], obs);
      *readme += buf;
    }
  }
  for (int x = 0; x < 4; ++x) {
    std::vector<double> e = repulsive3D(exVol[x], poolEx);
    std::string name = std::string(1, kBaseLetters[x]) + "_3_exvol.hist";
    ok = ok && write3D(rna + name, exVol[0].axes[0], e, 0.0);
    std::snprintf(buf, sizeof buf, "rna/%s\n", name.c_str());
    list += buf;
    std::snprintf(buf, sizeof buf, "| %s | MB, N, C2, C4/C6 of bases near %c (repulsive only) | %.1f | 1 |\n",
                  name.c_str(), kBaseLetters[x], exVol[x].sum());
    *readme += buf;
  }
  {
    OutputFile f;
    f.open(rna + "histograms3D_3.list");
    f.write(list);
    f.close();
  }
  *readme +=
      "\nGrids are cubes of 1 A bins (30 bins from -15 A for base-base, 20 bins from -10 A otherwise), "
      "Gaussian "
      "smoothing of one bin, Sippl's mixing with the pooled grid (sigma 1/50), reference uniform density "
      "over the "
      "cells the energy can look up (inside the cut-off and below the 6 A height limit; for base-base, cells "
      "lying "
      "wholly within 13 A of MB, so that every scored pair is one the incremental update visits), "
      "pseudo-count 1 % of the "
      "uniform frequency, positive values capped at 2 kT. The excluded-volume grids are 0 where the partner "
      "atoms "
      "reach a tenth of the mean density within 7 A of MB, and -ln(depletion) capped at 4 kT elsewhere "
      "within 7 A.\n";

  // Pairing ellipsoids of the canonical pairs.
  {
    // Ordered type pairs by index 0 A, 1 C, 2 G, 3 U: AU, UA, GC, CG, GU, UG.
    const int pairs[6][2] = {{0, 3}, {3, 0}, {2, 1}, {1, 2}, {2, 3}, {3, 2}};
    std::string lines;
    *readme +=
        "\n## ellipsoids_for_SS_3.data\n\nFor AU, UA, GC, CG, GU, UG: a Gaussian fitted to the densest "
        "cluster of in-plane MB positions (|h| < 2, 3.5-8.5 A), trimmed at 2.5 sigma; rows are the "
        "inverse covariance (the quadratic form), weight the cluster's share of the pair type's contacts, "
        "outer cut-off 3 sigma along the widest axis, inner 0.\n\n";
    for (const auto& pr : pairs) {
      const auto& pts = pairPoints[4 * pr[0] + pr[1]];
      // A pair type with no in-plane points writes no line in the ellipsoid file.
      if (pts.empty()) continue;
      // Start at the densest 1 A cell.
      CountTable dens({gridAxis(10.0, kGridBin), gridAxis(10.0, kGridBin), gridAxis(10.0, kGridBin)});
      for (const auto& pw : pts) {
        const double x[3] = {pw.first.x, pw.first.y, pw.first.z};
        dens.add(x, pw.second);
      }
      dens.smooth(kSmoothBins);
      size_t best = 0;
      for (size_t c = 0; c < dens.size(); ++c)
        if (dens.counts[c] > dens.counts[best]) best = c;
      const int n = dens.axes[0].bins;
      // Decodes the flat index with the last axis fastest; for example n = 20 and best = 4321 give
      // cells 10, 16 and 1.
      Point3D center(dens.axes[0].center((int)(best / (n * n))), dens.axes[0].center((int)(best / n % n)),
                     dens.axes[0].center((int)(best % n)));
      Mat3 cov, inv;
      for (int d = 0; d < 3; ++d) cov.m[d][d] = 1.0;
      double wIn = 0.0;
      // The first pass keeps points within Mahalanobis distance 1.5 of the start (1.5 Å under the
      // identity), later passes within 2.5. The fit stops early when fewer than 10 points or no
      // weight remain, keeping the last centre and covariance.
      for (int it = 0; it < 10; ++it) {
        if (!invert(cov, &inv)) break;
        Point3D mean;
        wIn = 0.0;
        std::vector<std::pair<Point3D, double>> sel;
        for (const auto& pw : pts) {
          Point3D d = pw.first - center;
          const double v[3] = {d.x, d.y, d.z};
          double m2 = 0.0;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m2 += v[r] * inv.m[r][c] * v[c];
          if (m2 > (it == 0 ? 2.25 : 6.25)) continue;
          sel.push_back(pw);
          mean = mean + pw.first * pw.second;
          wIn += pw.second;
        }
        if (wIn <= 0.0 || sel.size() < 10) break;
        center = mean / wIn;
        Mat3 c2;
        for (const auto& pw : sel) {
          Point3D d = pw.first - center;
          const double v[3] = {d.x, d.y, d.z};
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) c2.m[r][c] += pw.second * v[r] * v[c] / wIn;
        }
        for (int d = 0; d < 3; ++d) c2.m[d][d] += 0.01;  // keeps the form definite
        cov = c2;
      }
      if (!invert(cov, &inv)) continue;
      // wIn is the weight of the last selection made, even when that pass ended the loop, divided
      // by the pair type's total base-base weight.
      const double share = wIn / baseBase[4 * pr[0] + pr[1]].sum();
      // Three standard deviations along the widest axis; for example a largest eigenvalue of 0.25
      // Å² gives 1.5 Å.
      const double outer = 3.0 * std::sqrt(largestEigenvalue(cov));
      std::string name = std::string("N_") + kBaseLetters[pr[0]] + kBaseLetters[pr[1]] + "_N";
      // Layout: name, share, centre, the three rows of the inverse covariance, the outer cut-off,
      // and an inner cut-off of 0.
      lines += name + " " + fmt4(share) + " " + fmtPoint(center) + " " +
               fmtPoint(Point3D(inv.m[0][0], inv.m[0][1], inv.m[0][2])) + " " +
               fmtPoint(Point3D(inv.m[1][0], inv.m[1][1], inv.m[1][2])) + " " +
               fmtPoint(Point3D(inv.m[2][0], inv.m[2][1], inv.m[2][2])) + " " + fmt4(outer) + " " +
               fmt4(0.0) + "\n";
      std::snprintf(buf, sizeof buf, "- %s: centre (%.2f, %.2f, %.2f) A, share %.3f, outer cut-off %.2f A\n",
                    name.c_str(), center.x, center.y, center.z, share, outer);
      *readme += buf;
    }
    OutputFile f;
    f.open(rna + "ellipsoids_for_SS_3.data");
    f.write(lines);
    f.close();
  }

  // RNA-protein grids.
  {
    CountTable pool = proteinRna[0];
    for (int t = 1; t < 64; ++t)
      for (size_t c = 0; c < pool.size(); ++c) pool.counts[c] += proteinRna[t].counts[c];
    // The same shell that addProtein gates on, so cells the shell excludes are written as 0.
    auto region = [](const Point3D& c) {
      const double r2 = c.squaredLength();
      return r2 > kProteinInner2 && r2 < kProteinOuter2;
    };
    for (int t = 0; t < 64; ++t) {
      double obs = 0.0;
      std::vector<double> e = uniformReference3D(proteinRna[t], pool, region, kProteinRnaCapPos, &obs);
      std::snprintf(buf, sizeof buf, "%s/protein-rna/P__psAtom%02d.grid3D", outDir.c_str(), t);
      ok = ok && write3D(buf, proteinRna[0].axes[0], e, 0.0);
      std::snprintf(buf, sizeof buf, "protein-rna\tpsAtom%02d\tweighted observations %.1f", t, obs);
      manifest->add(buf);
    }
    std::snprintf(
        buf, sizeof buf,
        "\n## protein-rna/P__psAtomNN.grid3D\n\nProtein pseudo-atoms of type NN in the phosphate frame "
        "of every nucleotide with a predecessor, between 3.61 A (the clash distance) and 10 A; %ld "
        "observations in all, weighted by the RNA chain's weight. 20 bins of 1 A from -10 A, Gaussian "
        "smoothing of one bin, Sippl's mixing with the pool of all 64 types, reference uniform density "
        "in the shell, pseudo-count 1 %%, positive values capped at 2 kT, 0 outside the shell and the "
        "grid.\n",
        proteinRnaObservations);
    *readme += buf;
  }

  std::snprintf(
      buf, sizeof buf,
      "rna totals\tnucleotides used %.0f\tweight %.2f\tincomplete residues skipped %ld\tlinked runs %ld",
      nucleotidesUsed, weightUsed, nucleotidesSkipped, chainSegments);
  manifest->add(buf);
  return ok;
}

RnaStatistics* newRnaStatistics() { return new RnaStatistics(); }
void rnaAddStructure(RnaStatistics* s, const StructureRead& st, Manifest* manifest) {
  s->addStructure(st, manifest);
}
bool rnaWrite(RnaStatistics* s, const std::string& outDir, Manifest* manifest, std::string* readme) {
  return s->write(outDir, manifest, readme);
}
void deleteRnaStatistics(RnaStatistics* s) { delete s; }
